// Right column, third: log files, the scrape cache, AI token use, backups and projects.
import { For, Show, createEffect, createSignal, on, onMount, untrack } from "solid-js";
import toast from "solid-toast";
import { Button, ConfirmDialog, FormField, IconButton, TextInput, downloadFile } from "../../components";
import { ChartIcon, ChevronDownIcon } from "../../components/icons";
import { format, useI18n } from "../../i18n";
import { errorText, invoke } from "../../shell";
import { loadProjects, projects } from "../../stores/projects";
import type { SettingsFormApi } from "./form";
import {
  compactTokens,
  exportFileName,
  formatBytes,
  kilobytes,
  operationLabel,
  parseCacheDays,
  usageShare,
  type AiUsageReport,
} from "./logic";
import { Card, DatabaseIcon, DownloadIcon, FileIcon, FolderIcon, PencilIcon, PlusIcon, Section, TrashIcon, UploadIcon } from "./ui";

function LogsCard() {
  const { t } = useI18n();
  const [size, setSize] = createSignal("...");
  const [exporting, setExporting] = createSignal(false);
  const [clearing, setClearing] = createSignal(false);

  const loadSize = async () => {
    try {
      const bytes = await invoke<number>("cmd_get_logs_size");
      setSize(typeof bytes === "number" ? formatBytes(bytes) : "unknown");
    } catch {
      setSize("unknown");
    }
  };
  onMount(() => void loadSize());

  const exportLogs = async () => {
    setExporting(true);
    try {
      const text = await invoke<string>("cmd_export_logs");
      if (typeof text !== "string" || text.trim() === "") {
        toast(t("settings.noLogsToExport"));
        return;
      }
      await downloadFile(text, exportFileName("kavrel-logs", "txt"), "text/plain");
      toast.success(t("settings.logsExported"));
    } catch (e) {
      toast.error(`Failed to export logs: ${errorText(e)}`);
    } finally {
      setExporting(false);
    }
  };

  const clearLogs = async () => {
    setClearing(true);
    try {
      const removed = await invoke<number>("cmd_clear_logs");
      toast.success(format(t("settings.clearedLogs"), kilobytes(typeof removed === "number" ? removed : 0)));
      await loadSize();
    } catch (e) {
      toast.error(`Failed to clear logs: ${errorText(e)}`);
    } finally {
      setClearing(false);
    }
  };

  return (
    <Card id="logs" icon={<FileIcon size={18} />} tint="neutral" title={t("settings.diagnosticLogs")} description={t("settings.diagnosticLogsDescription")}>
      <div class="flex flex-wrap items-center justify-between gap-3">
        <div>
          <div class="text-sm font-medium text-fg-secondary">{t("settings.logFiles")}</div>
          <div data-logs-size class="mt-0.5 text-xs text-fg-hint">
            {format(t("settings.currentSize"), size())}
          </div>
        </div>
        <div class="flex items-center gap-2">
          <div data-action="export-logs">
            <Button variant="secondary" size="sm" icon={<DownloadIcon size={13} />} loading={exporting()} onClick={() => void exportLogs()}>
              {exporting() ? t("settings.exporting") : t("settings.exportLogs")}
            </Button>
          </div>
          <div data-action="clear-logs">
            <Button variant="danger" size="sm" icon={<TrashIcon size={13} />} loading={clearing()} onClick={() => void clearLogs()}>
              {clearing() ? t("settings.clearing") : t("settings.clearLogs")}
            </Button>
          </div>
        </div>
      </div>
    </Card>
  );
}

function CacheCard(props: { api: SettingsFormApi }) {
  const { t } = useI18n();
  const [count, setCount] = createSignal(0);
  const [confirm, setConfirm] = createSignal(false);
  const [clearing, setClearing] = createSignal(false);
  // The field keeps what is typed ("-", "") while the form holds the number it stands for.
  const [daysText, setDaysText] = createSignal(String(untrack(() => props.api.form.competitorCacheDays)));
  createEffect(
    on(
      () => props.api.loaded(),
      (loaded) => {
      if (loaded) setDaysText(String(props.api.form.competitorCacheDays));
    }),
  );

  onMount(async () => {
    try {
      const n = await invoke<number>("cmd_cache_size");
      if (typeof n === "number") setCount(n);
    } catch {
      // Stays 0.
    }
  });

  const clear = async () => {
    setConfirm(false);
    setClearing(true);
    try {
      const removed = await invoke<number>("cmd_clear_cache");
      toast.success(format(t("settings.clearedCachedEntries"), typeof removed === "number" ? removed : 0));
      setCount(0);
    } catch (e) {
      toast.error(`Failed to clear cache: ${errorText(e)}`);
    } finally {
      setClearing(false);
    }
  };

  return (
    <Card id="cache" icon={<DatabaseIcon size={18} />} tint="warn" title={t("settings.scrapeCache")} description={t("confirm.clearCacheMessage")}>
      <div class="flex flex-wrap items-center justify-between gap-3">
        <div>
          <div class="text-sm font-medium text-fg-secondary">{t("settings.cachedEntries")}</div>
          <div data-cache-count class="mt-0.5 text-xs text-fg-hint">
            {format(t("settings.keywordsCached"), count())}
          </div>
        </div>
        <div data-action="clear-cache">
          <Button variant="danger" size="sm" icon={<TrashIcon size={13} />} loading={clearing()} disabled={count() === 0} onClick={() => setConfirm(true)}>
            {clearing() ? t("settings.clearing") : t("settings.clearCache")}
          </Button>
        </div>
      </div>
      <div class="border-t border-edge-subtle pt-4">
        <FormField label={t("settings.competitorCacheDays")}>
          <div class="flex items-center gap-3">
            <div class="w-24" data-field="competitorCacheDays">
              <TextInput
                type="number"
                value={daysText()}
                class="font-mono"
                onInput={(v) => {
                  setDaysText(v);
                  props.api.setForm("competitorCacheDays", parseCacheDays(v));
                }}
                onChange={() => setDaysText(String(props.api.form.competitorCacheDays))}
              />
            </div>
            <p class="text-[11px] leading-relaxed text-fg-hint">{t("settings.competitorCacheDaysHint")}</p>
          </div>
        </FormField>
      </div>
      <ConfirmDialog
        isOpen={confirm()}
        title={t("confirm.clearCacheTitle")}
        message={t("confirm.clearCacheMessage")}
        confirmLabel={t("settings.clearCache")}
        onConfirm={() => void clear()}
        onCancel={() => setConfirm(false)}
      />
    </Card>
  );
}

function UsageCard() {
  const { t } = useI18n();
  const [open, setOpen] = createSignal(false);
  const [loading, setLoading] = createSignal(false);
  const [report, setReport] = createSignal<AiUsageReport | null>(null);

  const toggle = async () => {
    const next = !open();
    setOpen(next);
    if (!next || report() !== null || loading()) return;
    setLoading(true);
    try {
      const r = await invoke<AiUsageReport>("cmd_get_ai_usage", { days: 30 });
      if (r && typeof r === "object") setReport({ total_tokens: r.total_tokens ?? 0, summary: r.summary ?? [], daily: r.daily ?? [] });
    } catch (e) {
      // The next opening tries again.
      console.warn("AI usage could not be loaded:", errorText(e));
    } finally {
      setLoading(false);
    }
  };

  const largest = (rows: { total_tokens: number }[]) => rows.reduce((m, r) => Math.max(m, r.total_tokens), 0);

  return (
    <div data-settings-card="ai-usage" class="overflow-hidden rounded-2xl border border-edge bg-surface-card shadow-[0_1px_2px_rgba(0,0,0,0.04)]">
      <button
        type="button"
        data-action="toggle-usage"
        aria-expanded={open()}
        class="flex w-full items-start gap-3 p-5 text-left transition-colors hover:bg-surface-hover/40"
        onClick={() => void toggle()}
      >
        <div class="flex h-9 w-9 shrink-0 items-center justify-center rounded-xl bg-accent-bg text-accent">
          <ChartIcon size={18} />
        </div>
        <div class="min-w-0 flex-1">
          <div class="text-[15px] font-semibold leading-tight text-fg">{t("settings.aiUsageTitle")}</div>
          <p class="mt-1 text-xs text-fg-hint">{t("settings.aiUsageDescription")}</p>
        </div>
        <ChevronDownIcon size={18} class={`mt-1 shrink-0 text-fg-hint transition-transform ${open() ? "rotate-180" : ""}`} />
      </button>
      <Show when={open()}>
        <div data-usage-panel class="border-t border-edge-subtle px-5 pb-5 pt-4 animate-fade-in">
          <Show when={!loading()} fallback={<p class="text-xs text-fg-hint">{t("settings.aiUsageLoading")}</p>}>
            <Show when={report()}>
              {(r) => (
                <div class="space-y-5">
                  <div class="flex items-baseline gap-2">
                    <span data-usage-total class="font-mono text-2xl font-semibold tracking-tight text-fg">
                      {compactTokens(r().total_tokens)}
                    </span>
                    <span class="text-xs text-fg-hint">{t("settings.aiUsageLast30")}</span>
                  </div>
                  <Show when={r().summary.length > 0} fallback={<p class="text-xs text-fg-hint">{t("settings.aiUsageEmpty")}</p>}>
                    <div>
                      <div class="mb-2 text-[11px] font-semibold uppercase tracking-wide text-fg-faint">{t("settings.aiUsageByOperation")}</div>
                      <div class="space-y-1.5">
                        <For each={r().summary}>
                          {(row) => (
                            <div data-usage-operation={row.operation} class="relative overflow-hidden rounded-lg bg-surface px-3 py-2">
                              <div class="absolute inset-y-0 left-0 bg-accent-bg" style={{ width: `${usageShare(row.total_tokens, largest(r().summary))}%` }} />
                              <div class="relative flex items-center justify-between gap-3 text-xs">
                                <span class="truncate text-fg-secondary">{operationLabel(row.operation)}</span>
                                <span class="shrink-0 font-mono text-fg">
                                  {compactTokens(row.total_tokens)}{" "}
                                  <span class="text-fg-hint">({format(t("settings.aiUsageCalls"), row.call_count)})</span>
                                </span>
                              </div>
                            </div>
                          )}
                        </For>
                      </div>
                    </div>
                    <Show when={r().daily.length > 0}>
                      <div>
                        <div class="mb-2 text-[11px] font-semibold uppercase tracking-wide text-fg-faint">{t("settings.aiUsageDailyUsage")}</div>
                        <div class="divide-y divide-edge-subtle rounded-lg border border-edge-subtle">
                          <For each={r().daily}>
                            {(day) => (
                              <div data-usage-day={day.date} class="flex items-center justify-between px-3 py-1.5 text-xs">
                                <span class="font-mono text-fg-tertiary">{day.date}</span>
                                <span class="font-mono text-fg">
                                  {compactTokens(day.total_tokens)} <span class="text-fg-hint">({day.call_count})</span>
                                </span>
                              </div>
                            )}
                          </For>
                        </div>
                      </div>
                    </Show>
                  </Show>
                </div>
              )}
            </Show>
          </Show>
        </div>
      </Show>
    </div>
  );
}

function BackupCard() {
  const { t } = useI18n();
  const [exporting, setExporting] = createSignal(false);
  const [importing, setImporting] = createSignal(false);
  const [file, setFile] = createSignal<File | null>(null);
  let input: HTMLInputElement | undefined;

  const exportAll = async () => {
    setExporting(true);
    try {
      const text = await invoke<string>("cmd_export_all_data");
      await downloadFile(typeof text === "string" ? text : JSON.stringify(text, null, 2), exportFileName("kavrel-backup", "json"), "application/json");
      toast.success(t("settings.dataExported"));
    } catch (e) {
      toast.error(`Export failed: ${errorText(e)}`);
    } finally {
      setExporting(false);
    }
  };

  const importChosen = async () => {
    const chosen = file();
    setFile(null);
    if (!chosen) return;
    setImporting(true);
    try {
      const message = await invoke<string>("cmd_import_data", { jsonData: await chosen.text() });
      toast.success(typeof message === "string" ? message : t("settings.importData"));
      void loadProjects(true);
    } catch (e) {
      toast.error(`Import failed: ${errorText(e)}`);
    } finally {
      setImporting(false);
    }
  };

  return (
    <Card id="backup" icon={<DownloadIcon size={18} />} tint="link" title={t("settings.dataBackup")} description={t("settings.dataBackupDescription")}>
      <div class="flex flex-wrap items-center justify-between gap-3">
        <div class="min-w-0">
          <div class="text-sm font-medium text-fg-secondary">{t("settings.backupRestore")}</div>
          <div class="mt-0.5 text-xs text-fg-hint">{t("settings.backupRestoreDescription")}</div>
        </div>
        <div class="flex items-center gap-2">
          <div data-action="export-data">
            <Button variant="secondary" size="sm" icon={<DownloadIcon size={13} />} loading={exporting()} onClick={() => void exportAll()}>
              {t("settings.exportData")}
            </Button>
          </div>
          <input
            ref={input}
            type="file"
            accept=".json"
            class="hidden"
            data-file-input="import"
            onChange={(e) => {
              const chosen = e.currentTarget.files?.[0] ?? null;
              e.currentTarget.value = "";
              setFile(chosen);
            }}
          />
          <div data-action="import-data">
            <Button variant="secondary" size="sm" icon={<UploadIcon size={13} />} loading={importing()} onClick={() => input?.click()}>
              {t("settings.importData")}
            </Button>
          </div>
        </div>
      </div>
      <ConfirmDialog
        isOpen={file() !== null}
        title={t("confirm.importTitle")}
        message={t("confirm.importMessage")}
        confirmLabel={t("settings.importData")}
        destructive={false}
        onConfirm={() => void importChosen()}
        onCancel={() => setFile(null)}
      />
    </Card>
  );
}

function ProjectsCard() {
  const { t } = useI18n();
  const [name, setName] = createSignal("");
  const [creating, setCreating] = createSignal(false);
  const [editing, setEditing] = createSignal<{ id: number; name: string } | null>(null);
  const [confirmDelete, setConfirmDelete] = createSignal<number | null>(null);

  onMount(() => void loadProjects());

  const create = async () => {
    const trimmed = name().trim();
    if (trimmed === "") {
      toast.error(t("settings.projectNameRequired"));
      return;
    }
    setCreating(true);
    try {
      await invoke("cmd_create_project", { name: trimmed, description: "" });
      toast.success(t("settings.projectCreated"));
      setName("");
      await loadProjects(true);
    } catch (e) {
      toast.error(`Failed to create project: ${errorText(e)}`);
    } finally {
      setCreating(false);
    }
  };

  const saveEdit = async () => {
    const current = editing();
    if (!current) return;
    const trimmed = current.name.trim();
    if (trimmed === "") {
      toast.error(t("settings.projectNameRequired"));
      return;
    }
    try {
      await invoke("cmd_update_project", { id: current.id, name: trimmed, description: "" });
      toast.success(t("settings.projectUpdated"));
      setEditing(null);
      await loadProjects(true);
    } catch (e) {
      toast.error(`Failed to update: ${errorText(e)}`);
    }
  };

  const remove = async (id: number) => {
    try {
      await invoke("cmd_delete_project", { id });
      toast.success(t("settings.projectDeleted"));
      setConfirmDelete(null);
      await loadProjects(true);
    } catch (e) {
      toast.error(`Failed to delete: ${errorText(e)}`);
    }
  };

  return (
    <Card id="projects" icon={<FolderIcon size={18} />} tint="accent" title={t("projects.title")} description={t("settings.projectsDescription")}>
      <div class="flex gap-2">
        <div class="min-w-0 flex-1" data-field="projectName">
          <TextInput
            value={name()}
            placeholder={t("projects.namePlaceholder")}
            onInput={setName}
            onKeyDown={(e) => {
              if (e.key === "Enter") void create();
            }}
          />
        </div>
        <div data-action="create-project">
          <Button icon={<PlusIcon size={15} />} loading={creating()} onClick={() => void create()}>
            {t("projects.newProject")}
          </Button>
        </div>
      </div>
      <div data-project-list class="overflow-hidden rounded-xl border border-edge-subtle">
        <Show when={projects().length > 0} fallback={<div class="bg-surface px-4 py-6 text-center text-xs text-fg-hint">{t("projects.noProjects")}</div>}>
          <For each={projects()}>
            {(project) => (
              <div data-project-row={project.id} class="flex items-center gap-3 border-b border-edge-subtle bg-surface px-4 py-2 last:border-b-0">
                <Show
                  when={editing()?.id === project.id}
                  fallback={
                    <>
                      <FolderIcon size={14} class="shrink-0 text-fg-faint" />
                      <span class="min-w-0 flex-1 truncate text-sm text-fg-secondary">{project.name}</span>
                      <Show
                        when={confirmDelete() === project.id}
                        fallback={
                          <div class="flex items-center gap-0.5">
                            <IconButton
                              title={t("settings.editProject")}
                              icon={<PencilIcon size={14} />}
                              onClick={() => {
                                setConfirmDelete(null);
                                setEditing({ id: project.id, name: project.name });
                              }}
                            />
                            <IconButton variant="danger" title={t("settings.deleteProject")} icon={<TrashIcon size={14} />} onClick={() => setConfirmDelete(project.id)} />
                          </div>
                        }
                      >
                        <div class="flex items-center gap-1.5" data-delete-confirm>
                          <Button variant="danger" size="sm" onClick={() => void remove(project.id)}>
                            {t("common.yes")}
                          </Button>
                          <Button variant="secondary" size="sm" onClick={() => setConfirmDelete(null)}>
                            {t("common.no")}
                          </Button>
                        </div>
                      </Show>
                    </>
                  }
                >
                  <div class="min-w-0 flex-1">
                    <TextInput
                      size="sm"
                      autofocus
                      value={editing()?.name ?? ""}
                      onInput={(v) => setEditing({ id: project.id, name: v })}
                      onKeyDown={(e) => {
                        if (e.key === "Enter") void saveEdit();
                        if (e.key === "Escape") setEditing(null);
                      }}
                    />
                  </div>
                  <Button variant="secondary" size="sm" onClick={() => setEditing(null)}>
                    {t("common.cancel")}
                  </Button>
                  <Button size="sm" onClick={() => void saveEdit()}>
                    {t("common.save")}
                  </Button>
                </Show>
              </div>
            )}
          </For>
        </Show>
      </div>
    </Card>
  );
}

export function DataSection(props: { api: SettingsFormApi }) {
  const { t } = useI18n();
  return (
    <Section id="data" label={t("settings.sectionData")}>
      <LogsCard />
      <CacheCard api={props.api} />
      <UsageCard />
      <BackupCard />
      <ProjectsCard />
    </Section>
  );
}
