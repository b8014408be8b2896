// The research form: what to scan (an idea, a web address or the user's own keywords), in
// which languages, and the start of the scan.
import { useNavigate } from "@solidjs/router";
import { For, Show, createEffect, createSignal, on } from "solid-js";
import toast from "solid-toast";
import { Button, FormField, LANGUAGES, MultiSelect, Select, Slider, TextInput } from "../../components";
import { ChevronDownIcon, GlobeIcon, SearchIcon, WarningIcon } from "../../components/icons";
import { useI18n } from "../../i18n";
import { errorText, invoke } from "../../shell";
import { chromeFound } from "../../stores/browser";
import { currentProjectId, loadProjects, projects, setCurrentProjectId } from "../../stores/projects";
import { scanSession } from "../../stores/scanSession";
import { getCachedSettings, loadSettings } from "../../stores/settings";
import { parseKeywordList, type ScanPrefill } from "./logic";
import { startScan, type ScanMode } from "./startScan";

const MODES: { id: ScanMode; label: string }[] = [
  { id: "idea", label: "App Idea" },
  { id: "url", label: "URL / Existing Text" },
  { id: "keywords", label: "Custom Keywords" },
];

const MODE_LABEL_KEY: Record<ScanMode, string> = {
  idea: "research.describeIdea",
  url: "research.enterUrl",
  keywords: "research.enterKeywords",
};

const LANGUAGE_OPTIONS = LANGUAGES.map((l) => ({ value: l.code, label: l.name }));

export function ScanForm(props: { prefill: ScanPrefill | null }) {
  const { t } = useI18n();
  const navigate = useNavigate();
  const [expanded, setExpanded] = createSignal(false);
  const [mode, setMode] = createSignal<ScanMode>("idea");
  const [ideaText, setIdeaText] = createSignal("");
  const [languages, setLanguages] = createSignal<string[]>(["en"]);
  const [maxKeywords, setMaxKeywords] = createSignal(10);
  const [keywordsText, setKeywordsText] = createSignal("");
  const [aiConfigured, setAiConfigured] = createSignal(true);
  const [newProjectOpen, setNewProjectOpen] = createSignal(false);
  const [newProjectName, setNewProjectName] = createSignal("");
  const [creatingProject, setCreatingProject] = createSignal(false);

  const keywordCount = () => parseKeywordList(keywordsText()).length;

  // Every opening looks at the settings again: the user may have just configured the AI.
  createEffect(
    on(expanded, (open) => {
      if (!open) return;
      setAiConfigured(getCachedSettings().apiBaseUrl !== "");
      void loadSettings().then((s) => setAiConfigured(s.apiBaseUrl !== ""));
    }),
  );

  createEffect(
    on(
      () => props.prefill,
      (prefill) => {
        if (!prefill) return;
        if (prefill.customKeywords && prefill.customKeywords.length > 0) {
          setMode("keywords");
          setKeywordsText(prefill.customKeywords.join("\n"));
        } else {
          setMode("idea");
          setIdeaText(prefill.idea);
        }
        setLanguages([...prefill.languages]);
        setExpanded(true);
      },
    ),
  );

  const createProject = async () => {
    const name = newProjectName().trim();
    if (name === "" || creatingProject()) return;
    setCreatingProject(true);
    try {
      const id = await invoke<number>("cmd_create_project", { name, description: "" });
      await loadProjects(true);
      setCurrentProjectId(id);
      setNewProjectName("");
      setNewProjectOpen(false);
    } catch (e) {
      toast.error(`Failed to create project: ${errorText(e)}`);
    } finally {
      setCreatingProject(false);
    }
  };

  const start = () =>
    void startScan(
      {
        mode: mode(),
        ideaText: ideaText(),
        keywordsText: keywordsText(),
        languages: languages(),
        maxKeywords: maxKeywords(),
        projectId: currentProjectId(),
      },
      { t, navigate },
    );

  return (
    <section data-scan-form data-expanded={expanded() ? "true" : "false"} class="overflow-hidden rounded-2xl border border-edge bg-surface-card shadow-sm">
      <button
        type="button"
        aria-expanded={expanded()}
        data-scan-form-toggle
        onClick={() => setExpanded(!expanded())}
        class="flex w-full items-center gap-4 px-6 py-5 text-left transition-colors hover:bg-surface-hover/60"
      >
        <span class="flex h-10 w-10 shrink-0 items-center justify-center rounded-xl bg-gradient-to-br from-emerald-500 to-teal-500 text-white shadow-sm">
          <SearchIcon size={20} />
        </span>
        <span class="min-w-0 flex-1">
          <span class="block text-base font-semibold text-fg">Start Scan</span>
          <span class="block text-sm text-fg-hint">Start a new scan to find keyword gaps across languages.</span>
        </span>
        <Show when={scanSession.running()}>
          <span class="flex items-center gap-2 rounded-full bg-warn-bg px-2.5 py-1 text-xs font-medium text-warn">
            <span class="h-1.5 w-1.5 animate-pulse rounded-full bg-amber-500" />
            {t("research.scanning")}
          </span>
        </Show>
        <ChevronDownIcon size={18} class={`shrink-0 text-fg-hint transition-transform ${expanded() ? "rotate-180" : ""}`} />
      </button>

      <Show when={expanded()}>
        <div class="flex flex-col gap-5 border-t border-edge-subtle px-6 pb-6 pt-5 animate-fade-in">
          <Show when={!aiConfigured()}>
            <Notice text={t("research.settingsWarning")} action={t("common.goToSettings")} onAction={() => navigate("/settings")} />
          </Show>
          <Show when={!chromeFound()}>
            <Notice text={t("research.chromeWarning")} action={t("nav.settings")} onAction={() => navigate("/settings")} />
          </Show>

          <FormField
            label={t("research.project")}
            action={
              <button type="button" class="font-medium text-accent hover:underline" onClick={() => setNewProjectOpen(!newProjectOpen())}>
                {newProjectOpen() ? t("common.cancel") : `+ ${t("projects.newProject")}`}
              </button>
            }
          >
            <Select
              value={currentProjectId()}
              options={projects().map((p) => ({ value: p.id, label: p.name }))}
              onChange={(v) => setCurrentProjectId(Number(v))}
            />
            <Show when={newProjectOpen()}>
              <div class="flex gap-2 animate-fade-in">
                <TextInput
                  value={newProjectName()}
                  onInput={setNewProjectName}
                  placeholder={t("projects.namePlaceholder")}
                  autofocus
                  onKeyDown={(e) => {
                    if (e.key === "Enter") void createProject();
                    if (e.key === "Escape") setNewProjectOpen(false);
                  }}
                />
                <Button
                  variant="secondary"
                  disabled={newProjectName().trim() === "" || creatingProject()}
                  loading={creatingProject()}
                  onClick={() => void createProject()}
                >
                  {t("common.add")}
                </Button>
              </div>
            </Show>
          </FormField>

          <div class="flex flex-col gap-2">
            <div class="flex flex-wrap items-center justify-between gap-2">
              <span class="text-xs font-medium text-fg-tertiary">{t(MODE_LABEL_KEY[mode()])}</span>
              <div role="radiogroup" class="flex rounded-lg border border-edge bg-surface-hover/60 p-0.5">
                <For each={MODES}>
                  {(m) => (
                    <button
                      type="button"
                      role="radio"
                      aria-checked={mode() === m.id}
                      data-mode={m.id}
                      onClick={() => setMode(m.id)}
                      class={`rounded-md px-3 py-1 text-xs font-medium transition-colors ${
                        mode() === m.id ? "bg-surface-card text-fg shadow-sm" : "text-fg-hint hover:text-fg"
                      }`}
                    >
                      {m.label}
                    </button>
                  )}
                </For>
              </div>
            </div>
            <Show when={mode() === "idea"}>
              <TextInput multiline rows={3} value={ideaText()} onInput={setIdeaText} placeholder={t("research.ideaPlaceholder")} />
            </Show>
            <Show when={mode() === "url"}>
              <TextInput value={ideaText()} onInput={setIdeaText} placeholder={t("research.urlPlaceholder")} />
            </Show>
            <Show when={mode() === "keywords"}>
              <TextInput
                multiline
                rows={3}
                value={keywordsText()}
                onInput={setKeywordsText}
                placeholder={"meditation timer\nsleep sounds\nfocus music"}
                class="font-mono"
              />
              <span class="text-right font-mono text-[11px] text-fg-faint">{keywordCount()} / 50</span>
            </Show>
          </div>

          <div class="grid gap-5 md:grid-cols-2">
            <FormField label={t("research.targetLanguages")}>
              <div data-languages>
                <MultiSelect options={LANGUAGE_OPTIONS} selected={languages()} onChange={setLanguages} />
              </div>
            </FormField>
            <FormField label={`${t("research.maxKeywords")} (${maxKeywords()})`}>
              <Slider value={maxKeywords()} onChange={setMaxKeywords} min={1} max={20} showEnds class="h-9" />
            </FormField>
          </div>

          <div data-start-scan>
          <Button
            full
            size="lg"
            disabled={scanSession.running()}
            loading={scanSession.running()}
            icon={<GlobeIcon size={16} />}
            onClick={start}
          >
            {scanSession.running() ? t("research.scanning") : t("research.startScan")}
          </Button>
          </div>
        </div>
      </Show>
    </section>
  );
}

function Notice(props: { text: string; action: string; onAction: () => void }) {
  return (
    <div class="flex items-center gap-3 rounded-xl border border-warn/30 bg-warn-bg px-4 py-3 text-sm text-warn">
      <WarningIcon size={18} class="shrink-0" />
      <span class="min-w-0 flex-1">{props.text}</span>
      <Button size="sm" variant="warning" onClick={() => props.onAction()}>
        {props.action}
      </Button>
    </div>
  );
}
