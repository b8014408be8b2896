import { useNavigate } from "@solidjs/router";
import { For, Match, Show, Switch, createSignal } from "solid-js";
import { Portal } from "solid-js/web";
import { Button } from "../components/Button";
import { CloudIcon, CpuIcon, GlobeIcon } from "../components/icons";
import { useI18n } from "../i18n";
import { LOCAL_AI_BASE_URL, saveSettings } from "../stores/settings";
import { markOnboarded } from "./onboarding";

const STEPS = [
  { title: "onboarding.stepResearchTitle", body: "onboarding.stepResearchDescription", tone: "bg-accent-bg text-accent" },
  { title: "onboarding.stepListingsTitle", body: "onboarding.stepListingsDescription", tone: "bg-link-bg text-link" },
  { title: "onboarding.stepScreenshotsTitle", body: "onboarding.stepScreenshotsDescription", tone: "bg-violet-bg text-violet" },
];

/** The first-run dialog: welcome, how it works, and connecting an AI model. */
export default function OnboardingDialog(props: { open: boolean; onClose: () => void }) {
  const { t } = useI18n();
  const navigate = useNavigate();
  const [step, setStep] = createSignal(1);
  const [saving, setSaving] = createSignal(false);

  const finish = () => {
    markOnboarded();
    props.onClose();
  };

  const chooseLocal = async () => {
    setSaving(true);
    await saveSettings({
      apiBaseUrl: LOCAL_AI_BASE_URL,
      apiKey: "",
      modelName: "gemma3:4b",
      providerType: "ollama",
      chromePath: "",
      headless: true,
      cliAuthEnabled: true,
      competitorCacheDays: 7,
    });
    setSaving(false);
    finish();
  };

  const chooseCloud = () => {
    finish();
    navigate("/settings");
  };

  return (
    <Show when={props.open}>
      <Portal>
        <div class="fixed inset-0 z-[90] flex items-center justify-center bg-black/60 p-4 backdrop-blur-sm animate-fade-in">
          <div
            role="dialog"
            aria-modal="true"
            data-onboarding-step={step()}
            class="w-full max-w-lg rounded-2xl border border-edge bg-surface-card p-8 shadow-2xl"
          >
            <Switch>
              <Match when={step() === 1}>
                <div class="text-center">
                  <div class="mx-auto mb-6 flex h-16 w-16 items-center justify-center rounded-2xl bg-gradient-to-br from-emerald-500 to-emerald-800 text-white shadow-lg">
                    <GlobeIcon size={32} />
                  </div>
                  <h2 class="text-2xl font-bold text-fg">{t("onboarding.welcome")}</h2>
                  <p class="mx-auto mt-3 max-w-sm text-sm leading-relaxed text-fg-hint">{t("onboarding.welcomeDescription")}</p>
                  <Button size="lg" class="mt-8" onClick={() => setStep(2)}>
                    {t("onboarding.getStarted")}
                  </Button>
                </div>
              </Match>
              <Match when={step() === 2}>
                <h2 class="text-xl font-bold text-fg">{t("onboarding.howItWorks")}</h2>
                <p class="mt-1 text-sm text-fg-hint">{t("onboarding.howItWorksSubtitle")}</p>
                <ol class="mt-6 space-y-4">
                  <For each={STEPS}>
                    {(s, i) => (
                      <li class="flex gap-4">
                        <span class={`flex h-8 w-8 shrink-0 items-center justify-center rounded-full text-sm font-bold ${s.tone}`}>
                          {i() + 1}
                        </span>
                        <div>
                          <div class="text-sm font-semibold text-fg">{t(s.title)}</div>
                          <p class="mt-0.5 text-sm leading-relaxed text-fg-hint">{t(s.body)}</p>
                        </div>
                      </li>
                    )}
                  </For>
                </ol>
                <div class="mt-8 flex justify-between">
                  <Button variant="ghost" onClick={() => setStep(1)}>
                    {t("common.back")}
                  </Button>
                  <Button onClick={() => setStep(3)}>{t("common.next")}</Button>
                </div>
              </Match>
              <Match when={step() === 3}>
                <h2 class="text-xl font-bold text-fg">{t("onboarding.connectAiModel")}</h2>
                <p class="mt-1 text-sm text-fg-hint">{t("onboarding.connectAiModelDescription")}</p>
                <div class="mt-6 space-y-3">
                  <button
                    type="button"
                    disabled={saving()}
                    onClick={chooseLocal}
                    class="flex w-full items-start gap-4 rounded-xl border border-accent/40 bg-accent-bg p-4 text-left transition-colors hover:border-accent"
                  >
                    <span class="mt-0.5 text-accent">
                      <CpuIcon size={22} />
                    </span>
                    <span class="flex-1">
                      <span class="flex items-center gap-2 text-sm font-semibold text-fg">
                        {t("onboarding.localAi")}
                        <span class="rounded-full bg-accent px-2 py-0.5 text-[10px] font-semibold uppercase tracking-wide text-white dark:text-black">
                          {t("onboarding.recommended")}
                        </span>
                      </span>
                      <span class="mt-1 block text-sm text-fg-hint">{t("onboarding.localAiDescription")}</span>
                    </span>
                  </button>
                  <button
                    type="button"
                    onClick={chooseCloud}
                    class="flex w-full items-start gap-4 rounded-xl border border-edge bg-surface-input p-4 text-left transition-colors hover:border-edge-hover"
                  >
                    <span class="mt-0.5 text-link">
                      <CloudIcon size={22} />
                    </span>
                    <span class="flex-1">
                      <span class="block text-sm font-semibold text-fg">{t("onboarding.cloudApi")}</span>
                      <span class="mt-1 block text-sm text-fg-hint">{t("onboarding.cloudApiDescription")}</span>
                    </span>
                  </button>
                </div>
                <div class="mt-8 flex justify-between">
                  <Button variant="ghost" onClick={() => setStep(2)}>
                    {t("common.back")}
                  </Button>
                  <Button variant="secondary" onClick={finish}>
                    {t("common.skipForNow")}
                  </Button>
                </div>
              </Match>
            </Switch>
          </div>
        </div>
      </Portal>
    </Show>
  );
}
