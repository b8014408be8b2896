// Left column, third: theme, interface language and the update check.
import { For, Match, Switch, createSignal } from "solid-js";
import toast from "solid-toast";
import { Button, Select } from "../../components";
import { CheckIcon, GlobeIcon, WarningIcon } from "../../components/icons";
import { LOCALES, LOCALE_NAMES, format, useI18n } from "../../i18n";
import type { UpdateInfo } from "../../shell";
import { setTheme, themeSetting, type ThemeSetting } from "../../stores/theme";
import { Card, PaletteIcon, RefreshIcon, Section } from "./ui";

const THEMES: { value: ThemeSetting; key: string }[] = [
  { value: "light", key: "settings.themeLight" },
  { value: "dark", key: "settings.themeDark" },
  { value: "system", key: "settings.themeSystem" },
];

export type UpdateState = "idle" | "checking" | "available" | "up-to-date" | "error" | "installing";

// The updater calls load on first use, like the update banner's.
const updater = () => import("../../app/updateClient");

function UpdatesCard() {
  const { t } = useI18n();
  const [state, setState] = createSignal<UpdateState>("idle");
  const [found, setFound] = createSignal<UpdateInfo | null>(null);

  const check = async () => {
    setState("checking");
    try {
      const update = await (await updater()).checkForUpdate();
      if (update) {
        setFound(update);
        setState("available");
        toast.success(format(t("settings.updateAvailable"), update.version));
      } else {
        setState("up-to-date");
        toast.success(t("settings.updateLatestVersion"));
      }
    } catch {
      setState("error");
      toast.error(t("settings.updateCheckFailed"));
    }
  };

  const install = async () => {
    const update = found();
    if (!update) return;
    setState("installing");
    try {
      await (await updater()).downloadAndInstallUpdate(update);
    } catch {
      setState("error");
      toast.error(t("settings.updateInstallFailed"));
    }
  };

  const versionText = () => {
    switch (state()) {
      case "up-to-date":
        return t("settings.versionLatest");
      case "available":
        return format(t("settings.versionAvailable"), found()?.version ?? "");
      case "error":
        return t("settings.versionCheckError");
      default:
        return t("settings.versionCurrent");
    }
  };

  return (
    <Card id="updates" icon={<RefreshIcon size={18} />} tint="info" title={t("settings.appUpdates")} description={t("settings.appUpdatesDescription")}>
      <div class="flex items-center justify-between gap-4 rounded-xl border border-edge-subtle bg-surface px-4 py-3">
        <div class="min-w-0">
          <div class="text-xs font-medium text-fg-hint">{t("settings.version")}</div>
          <div data-update-state={state()} class="mt-0.5 flex items-center gap-1.5 text-sm font-medium text-fg-secondary">
            <Switch>
              <Match when={state() === "up-to-date"}>
                <CheckIcon size={14} class="text-green" />
              </Match>
              <Match when={state() === "error"}>
                <WarningIcon size={14} class="text-warn" />
              </Match>
            </Switch>
            {versionText()}
          </div>
        </div>
        <div data-action="check-updates">
          <Switch
            fallback={
              <Button variant="secondary" size="sm" loading={state() === "checking"} onClick={() => void check()}>
                {state() === "checking" ? t("settings.checking") : t("settings.checkForUpdates")}
              </Button>
            }
          >
            <Match when={state() === "available" || state() === "installing"}>
              <Button size="sm" loading={state() === "installing"} onClick={() => void install()}>
                {state() === "installing" ? t("settings.installing") : t("settings.installUpdate")}
              </Button>
            </Match>
          </Switch>
        </div>
      </div>
    </Card>
  );
}

export function PreferencesSection() {
  const { t, locale, setLocale } = useI18n();
  return (
    <Section id="preferences" label={t("settings.sectionPreferences")}>
      <Card id="appearance" icon={<PaletteIcon size={18} />} tint="warn" title={t("settings.appearance")} description={t("settings.appearanceDescription")}>
        <div class="flex flex-wrap items-center justify-between gap-3">
          <span class="text-sm font-medium text-fg-secondary">{t("settings.theme")}</span>
          <div class="inline-flex rounded-lg border border-edge bg-surface p-1" role="radiogroup" aria-label={t("settings.theme")}>
            <For each={THEMES}>
              {(theme) => (
                <button
                  type="button"
                  role="radio"
                  aria-checked={themeSetting() === theme.value}
                  data-theme-option={theme.value}
                  onClick={() => void setTheme(theme.value)}
                  class={`rounded-md px-4 py-1.5 text-sm transition-colors ${
                    themeSetting() === theme.value ? "bg-surface-card font-medium text-fg shadow-sm ring-1 ring-edge" : "text-fg-hint hover:text-fg"
                  }`}
                >
                  {t(theme.key)}
                </button>
              )}
            </For>
          </div>
        </div>
        <p class="text-[11px] text-fg-hint">{t("settings.themeNote")}</p>
      </Card>

      <Card id="language" icon={<GlobeIcon size={18} />} tint="link" title={t("settings.language")} description={t("settings.languageDescription")}>
        <div class="flex flex-wrap items-center justify-between gap-3">
          <span class="text-sm font-medium text-fg-secondary">{t("settings.displayLanguage")}</span>
          <div class="w-52" data-locale-select>
            <Select value={locale()} options={LOCALES.map((l) => ({ value: l, label: LOCALE_NAMES[l] }))} onChange={setLocale} />
          </div>
        </div>
        <p class="text-[11px] text-fg-hint">{t("settings.languageChangeNote")}</p>
      </Card>

      <UpdatesCard />
    </Section>
  );
}
