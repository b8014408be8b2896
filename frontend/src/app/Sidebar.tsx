import { useLocation, useNavigate } from "@solidjs/router";
import { createSignal, For, Show, type JSX } from "solid-js";
import { useI18n } from "../i18n";
import { scanSession } from "../stores/scanSession";
import logoUrl from "../assets/logo.svg";
import {
  ChartIcon,
  ChevronsLeftIcon,
  DocumentIcon,
  ImageIcon,
  SearchIcon,
  SettingsIcon,
  UsersIcon,
} from "../components/icons";
import { BOTTOM_NAV, MAIN_NAV, isNavActive, readSidebarCollapsed, writeSidebarCollapsed, type NavItem } from "./navigation";

const ICONS: Record<NavItem["icon"], () => JSX.Element> = {
  search: () => <SearchIcon />,
  chart: () => <ChartIcon />,
  users: () => <UsersIcon />,
  document: () => <DocumentIcon />,
  image: () => <ImageIcon />,
  settings: () => <SettingsIcon />,
};

export default function Sidebar() {
  const { t } = useI18n();
  const location = useLocation();
  const navigate = useNavigate();
  const [collapsed, setCollapsed] = createSignal(readSidebarCollapsed());

  const toggle = () => {
    const next = !collapsed();
    setCollapsed(next);
    writeSidebarCollapsed(next);
  };

  const statusDot = () => {
    const s = scanSession.status();
    if (s === "running") return "bg-amber-400 animate-pulse";
    if (s === "error") return "bg-red-500";
    return null;
  };

  const Item = (props: { item: NavItem }) => {
    const active = () => isNavActive(props.item.path, location.pathname);
    const label = () => t(props.item.labelKey);
    return (
      <button
        type="button"
        aria-label={label()}
        aria-current={active() ? "page" : undefined}
        data-nav={props.item.path}
        onClick={() => navigate(props.item.path)}
        class={`group relative flex h-9 w-full items-center gap-3 rounded-lg text-sm transition-colors ${
          collapsed() ? "justify-center px-0" : "px-3"
        } ${active() ? "bg-accent-bg font-medium text-accent" : "text-fg-muted hover:bg-surface-hover hover:text-fg"}`}
      >
        <span class="relative flex shrink-0 items-center">
          {ICONS[props.item.icon]()}
          <Show when={props.item.path === "/" && statusDot()}>
            {(dot) => (
              <span
                data-scan-status={scanSession.status()}
                class={`absolute -right-1 -top-1 h-2 w-2 rounded-full ring-2 ring-surface-card ${dot()}`}
              />
            )}
          </Show>
        </span>
        <Show when={!collapsed()}>
          <span class="truncate">{label()}</span>
        </Show>
        <Show when={collapsed()}>
          <span class="pointer-events-none absolute left-full z-50 ml-3 whitespace-nowrap rounded-md border border-edge bg-surface-card px-2 py-1 text-xs text-fg opacity-0 shadow-lg transition-opacity group-hover:opacity-100">
            {label()}
          </span>
        </Show>
      </button>
    );
  };

  return (
    <nav
      aria-label="Main"
      class="flex h-full shrink-0 flex-col border-r border-edge bg-surface-card transition-[width] duration-200"
      style={{ width: collapsed() ? "3.5rem" : "14rem" }}
    >
      <div class={`flex h-16 shrink-0 items-center gap-3 ${collapsed() ? "justify-center px-0" : "px-4"}`}>
        <img src={logoUrl} alt="Kavrel" width="32" height="32" class="h-8 w-8 shrink-0 rounded-lg" />
        <Show when={!collapsed()}>
          <div class="min-w-0 leading-tight">
            <div class="truncate text-[15px] font-bold text-fg">{t("app.title")}</div>
            <div class="truncate font-mono text-[11px] text-fg-hint">{t("app.subtitle")}</div>
          </div>
        </Show>
      </div>
      <div class={`flex flex-1 flex-col gap-1 overflow-y-auto scrollbar-none py-2 ${collapsed() ? "px-2" : "px-3"}`}>
        <For each={MAIN_NAV}>{(item) => <Item item={item} />}</For>
      </div>
      <div class={`flex flex-col gap-1 border-t border-edge-subtle py-3 ${collapsed() ? "px-2" : "px-3"}`}>
        <For each={BOTTOM_NAV}>{(item) => <Item item={item} />}</For>
        <button
          type="button"
          onClick={toggle}
          aria-label={collapsed() ? t("nav.expandSidebar") : t("nav.collapseSidebar")}
          class={`flex h-9 w-full items-center gap-3 rounded-lg text-sm text-fg-hint transition-colors hover:bg-surface-hover hover:text-fg ${
            collapsed() ? "justify-center" : "px-3"
          }`}
        >
          <ChevronsLeftIcon class={`shrink-0 transition-transform duration-200 ${collapsed() ? "rotate-180" : ""}`} />
          <Show when={!collapsed()}>
            <span>{t("nav.collapse")}</span>
          </Show>
        </button>
      </div>
    </nav>
  );
}
