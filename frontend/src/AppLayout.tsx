import { For, type ParentProps } from "solid-js";
import { A } from "@solidjs/router";

const NAV = [
  { href: "/", label: "Research", end: true },
  { href: "/insights", label: "Insights" },
  { href: "/competitors", label: "Competitors" },
  { href: "/listings", label: "Listings" },
  { href: "/screenshots", label: "Screenshots" },
  { href: "/settings", label: "Settings" },
];

/** The application's frame: navigation column and the routed page. */
export default function AppLayout(props: ParentProps) {
  return (
    <div class="flex h-full flex-col bg-surface text-fg">
      <div class="flex min-h-0 flex-1">
        <nav class="flex w-56 shrink-0 flex-col gap-1 border-r border-edge bg-surface-card p-3" aria-label="Main">
          <div class="mb-4 px-2 py-1 font-bold">Kavrel</div>
          <For each={NAV}>
            {(item) => (
            <A
              href={item.href}
              end={item.end}
              class="rounded-md px-3 py-2 text-sm text-fg-muted hover:bg-surface-hover"
              activeClass="bg-accent-bg text-accent font-medium"
            >
              {item.label}
            </A>
            )}
          </For>
        </nav>
        <main id="main-content" role="main" class="min-w-0 flex-1 overflow-y-auto">
          {props.children}
        </main>
      </div>
    </div>
  );
}
