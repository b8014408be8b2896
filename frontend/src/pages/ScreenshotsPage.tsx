import { useNavigate } from "@solidjs/router";
import { createSignal, For, onMount, Show } from "solid-js";
import toast from "solid-toast";
import { Button, ConfirmDialog, EmptyState, LoadingState, PageHeader } from "../components";
import { ImageIcon } from "../components/icons";
import { useI18n } from "../i18n";
import { errorText } from "../shell";
import { formatProjectDate } from "../slides/builderLogic";
import { TrashSmall } from "../slides/editor/editorIcons";
import { deleteProject, listProjects, type ScreenshotProject } from "../slides/projects";

export default function ScreenshotsPage() {
  const { t } = useI18n();
  const navigate = useNavigate();
  const [projects, setProjects] = createSignal<ScreenshotProject[]>([]);
  const [loading, setLoading] = createSignal(true);
  const [pendingDelete, setPendingDelete] = createSignal<ScreenshotProject | null>(null);

  onMount(() => {
    listProjects()
      .then((list) => setProjects(list))
      .catch((e) => toast.error(`Failed to load screenshots: ${errorText(e)}`))
      .finally(() => setLoading(false));
  });

  const confirmDelete = async () => {
    const project = pendingDelete();
    setPendingDelete(null);
    if (!project) return;
    try {
      await deleteProject(project.id);
      setProjects((list) => list.filter((p) => p.id !== project.id));
      toast.success(t("screenshots.deletedToast"));
    } catch (e) {
      toast.error(`Delete failed: ${errorText(e)}`);
    }
  };

  return (
    <section class="animate-fade-in" data-page="ScreenshotsPage">
      <PageHeader
        title={t("screenshots.title")}
        subtitle="Manage your app store screenshot sets."
        actions={
          <div class="flex items-center gap-2">
            <Button variant="secondary" href="/screenshot-sets">
              {t("screenshots.browseSets")}
            </Button>
            <Button href="/screenshot-builder">{t("screenshots.newSet")}</Button>
          </div>
        }
      />
      <div class="px-8 py-6">
        <Show when={!loading()} fallback={<LoadingState />}>
          <Show
            when={projects().length > 0}
            fallback={
              <EmptyState
                icon={<ImageIcon size={22} />}
                title={t("screenshots.noSetsTitle")}
                description="Create your first set of app store screenshots."
                actionLabel={t("screenshots.createSet")}
                actionHref="/screenshot-builder"
              />
            }
          >
            <div class="grid grid-cols-[repeat(auto-fill,minmax(180px,1fr))] gap-5" data-project-grid>
              <For each={projects()}>
                {(project) => (
                  <div
                    role="button"
                    tabIndex={0}
                    data-project-card={project.id}
                    class="group relative cursor-pointer overflow-hidden rounded-2xl border border-edge bg-surface-card shadow-sm transition hover:-translate-y-0.5 hover:border-accent/60 hover:shadow-lg"
                    onClick={() => navigate(`/screenshot-builder/${project.id}`)}
                    onKeyDown={(e) => {
                      if (e.key === "Enter") navigate(`/screenshot-builder/${project.id}`);
                    }}
                  >
                    <div class="flex aspect-[1290/2796] items-center justify-center bg-surface-hover">
                      <Show when={project.thumbnail} fallback={<span class="text-fg-hint" data-no-thumbnail><ImageIcon size={32} /></span>}>
                        <img src={project.thumbnail} alt={project.name} class="h-full w-full object-cover" />
                      </Show>
                    </div>
                    <div class="border-t border-edge-subtle px-3 py-2.5">
                      <div class="truncate text-sm font-semibold text-fg">{project.name}</div>
                      <div class="mt-0.5 flex justify-between text-xs text-fg-hint">
                        <span>#{project.id}</span>
                        <span>{formatProjectDate(project.updated_at)}</span>
                      </div>
                    </div>
                    <button
                      type="button"
                      title="Delete"
                      aria-label="Delete"
                      data-delete-project={project.id}
                      class="absolute right-2 top-2 rounded-lg bg-black/55 p-1.5 text-white opacity-0 backdrop-blur transition hover:bg-danger group-hover:opacity-100 focus:opacity-100"
                      onClick={(e) => {
                        e.stopPropagation();
                        setPendingDelete(project);
                      }}
                    >
                      <TrashSmall />
                    </button>
                  </div>
                )}
              </For>
            </div>
          </Show>
        </Show>
      </div>
      <ConfirmDialog
        isOpen={pendingDelete() !== null}
        title={t("screenshots.deleteTitle")}
        message="This will permanently delete this screenshot set and all its slides."
        confirmLabel="Delete"
        onConfirm={() => void confirmDelete()}
        onCancel={() => setPendingDelete(null)}
      />
    </section>
  );
}
