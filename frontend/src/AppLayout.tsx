import { useNavigate } from "@solidjs/router";
import { createSignal, onCleanup, onMount, type ParentProps } from "solid-js";
import { Toaster } from "solid-toast";
import { I18nProvider } from "./i18n";
import { listen, type UnlistenFn } from "./shell";
import { loadTheme, resolvedTheme } from "./stores/theme";
import { loadSettings } from "./stores/settings";
import { subscribeScanEvents } from "./stores/scanSession";
import { loadProjects } from "./stores/projects";
import { detectBrowser } from "./stores/browser";
import { PageErrorBoundary } from "./components/PageErrorBoundary";
import Sidebar from "./app/Sidebar";
import ShortcutsOverlay from "./app/ShortcutsOverlay";
import OnboardingDialog from "./app/OnboardingDialog";
import UpdateBanner from "./app/UpdateBanner";
import { needsOnboarding } from "./app/onboarding";
import { announcePageRestore } from "./app/pageRestore";

const TOAST_THEME = {
  dark: { background: "#171717", color: "#e5e5e5", border: "1px solid #262626" },
  light: { background: "#ffffff", color: "#171717", border: "1px solid #e5e5e5" },
};

/** The application's frame and its start-up sequence. */
export default function AppLayout(props: ParentProps) {
  const navigate = useNavigate();
  const [onboarding, setOnboarding] = createSignal(false);
  let stopTray: UnlistenFn | undefined;
  let disposed = false;

  onMount(async () => {
    await loadTheme();
    await loadSettings();
    if (needsOnboarding()) setOnboarding(true);
    subscribeScanEvents();
    void loadProjects();
    void detectBrowser();
    try {
      const stop = await listen<string>("tray-navigate", (e) => {
        if (typeof e.payload === "string" && e.payload.startsWith("/")) navigate(e.payload);
      });
      if (disposed) stop();
      else stopTray = stop;
    } catch {
      // Without the listener the tray still shows the window; the page just stays put.
    }
    announcePageRestore();
    document.documentElement.dataset.appReady = "true";
  });

  onCleanup(() => {
    disposed = true;
    stopTray?.();
  });

  return (
    <I18nProvider>
      <div class="flex h-full flex-col bg-surface text-fg">
        <a
          href="#main-content"
          class="sr-only focus:not-sr-only focus:fixed focus:left-3 focus:top-3 focus:z-[200] focus:rounded-md focus:bg-surface-card focus:px-3 focus:py-2 focus:text-sm focus:shadow-lg"
        >
          Skip to content
        </a>
        <UpdateBanner />
        <div class="flex min-h-0 flex-1">
          <Sidebar />
          <div class="flex min-w-0 flex-1 flex-col">
            <main id="main-content" role="main" class="min-h-0 flex-1 overflow-y-auto">
              <PageErrorBoundary>{props.children}</PageErrorBoundary>
            </main>
          </div>
        </div>
        <OnboardingDialog open={onboarding()} onClose={() => setOnboarding(false)} />
        <ShortcutsOverlay />
        <Toaster
          position="bottom-right"
          toastOptions={{
            get style() {
              return { ...TOAST_THEME[resolvedTheme()], "font-size": "0.875rem" };
            },
            // solid-toast already keeps success toasts 2 s and error toasts 4 s.
          }}
        />
      </div>
    </I18nProvider>
  );
}
