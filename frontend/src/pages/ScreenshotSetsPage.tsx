import { useNavigate } from "@solidjs/router";
import { createSignal, For, Index, onCleanup, onMount, Show } from "solid-js";
import toast from "solid-toast";
import { PageHeader } from "../components";
import { format, useI18n } from "../i18n";
import { errorText } from "../shell";
import { thumbHeight } from "../slides/builderLogic";
import { pageImageCache } from "../slides/imageCache";
import { loadSources, queuedThumbnail, saveProject, slideThumbnail } from "../slides/projects";
import { TEMPLATE_CATEGORIES, TEMPLATE_SETS, slideSources, type TemplateSet } from "../slides/templates/library";

const CARD_THUMB_WIDTH = 160;
const CREATE_THUMB_WIDTH = 180;

function SetCard(props: { set: TemplateSet; busy: boolean; onUse: () => void }) {
  const { t } = useI18n();
  const [thumbs, setThumbs] = createSignal<string[] | null>(null);
  let ref: HTMLDivElement | undefined;

  // Thumbnails are drawn once, when the card first comes near the visible area.
  const draw = async () => {
    await loadSources(
      slideSources(props.set.slides).filter((s) => !pageImageCache.has(s)),
      pageImageCache,
    );
    setThumbs(await Promise.all(props.set.slides.map((s) => queuedThumbnail(s, CARD_THUMB_WIDTH, thumbHeight(CARD_THUMB_WIDTH, s), pageImageCache))));
  };

  onMount(() => {
    if (!ref) return;
    if (typeof IntersectionObserver === "undefined") {
      void draw();
      return;
    }
    const observer = new IntersectionObserver(
      (entries) => {
        if (entries.some((e) => e.isIntersecting)) {
          observer.disconnect();
          void draw();
        }
      },
      { rootMargin: "200px" },
    );
    observer.observe(ref);
    onCleanup(() => observer.disconnect());
  });

  return (
    <div
      ref={ref}
      role="button"
      tabIndex={0}
      data-set-card={props.set.name}
      data-thumbs-ready={thumbs() !== null ? "true" : "false"}
      aria-busy={props.busy}
      class="group relative cursor-pointer overflow-hidden rounded-2xl border border-edge bg-surface-card p-4 shadow-sm transition hover:-translate-y-0.5 hover:border-accent/60 hover:shadow-lg"
      onClick={() => props.onUse()}
      onKeyDown={(e) => {
        if (e.key === "Enter") props.onUse();
      }}
    >
      <div class="flex gap-2 overflow-hidden">
        <Index each={props.set.slides}>
          {(_, i) => (
            <Show
              when={thumbs()?.[i]}
              fallback={<div class="h-[173px] w-[80px] shrink-0 animate-pulse rounded-lg bg-surface-hover" />}
            >
              {(src) => (
                <img src={src()} alt={`${props.set.name} slide ${i + 1}`} width={80} height={173} class="h-[173px] w-[80px] shrink-0 rounded-lg object-cover shadow-sm" />
              )}
            </Show>
          )}
        </Index>
      </div>
      <div class="mt-3 flex items-baseline justify-between">
        <span class="truncate text-sm font-semibold text-fg">{props.set.name}</span>
        <span class="text-xs text-fg-hint">
          {props.set.slides.length} {t("screenshotSets.slides")}
        </span>
      </div>
      <div class="pointer-events-none absolute inset-0 flex items-center justify-center bg-black/40 opacity-0 backdrop-blur-[1px] transition group-hover:opacity-100">
        <span class="rounded-full bg-accent px-4 py-2 text-sm font-semibold text-white shadow-lg">{t("screenshotSets.useThisSet")}</span>
      </div>
    </div>
  );
}

export default function ScreenshotSetsPage() {
  const { t } = useI18n();
  const navigate = useNavigate();
  const [creating, setCreating] = createSignal<string | null>(null);
  const sections = TEMPLATE_CATEGORIES.map((c) => ({ ...c, sets: TEMPLATE_SETS.filter((s) => s.category === c.key) })).filter(
    (c) => c.sets.length > 0,
  );

  const useSet = async (set: TemplateSet) => {
    if (creating() !== null) return;
    setCreating(set.name);
    try {
      const slides = structuredClone(set.slides);
      await loadSources(slideSources(slides), pageImageCache);
      const thumbnail = slides.length > 0 ? slideThumbnail(slides[0], CREATE_THUMB_WIDTH, thumbHeight(CREATE_THUMB_WIDTH, slides[0]), pageImageCache) : "";
      const id = await saveProject(0, set.name, slides, thumbnail);
      navigate(`/screenshot-builder/${id}`);
    } catch (e) {
      toast.error(`Failed to create set: ${errorText(e)}`);
    } finally {
      setCreating(null);
    }
  };

  return (
    <section class="animate-fade-in" data-page="ScreenshotSetsPage">
      <PageHeader
        backHref="/screenshots"
        title="Template Sets"
        subtitle={format(t("screenshotSets.subtitle"), TEMPLATE_SETS.length, sections.length)}
      />
      <div class="space-y-10 px-8 py-6">
        <For each={sections}>
          {(section) => (
            <div data-category={section.key}>
              <div class="mb-4 flex items-baseline gap-3">
                <h2 class="text-lg font-semibold tracking-tight text-fg">{section.label}</h2>
                <span class="text-sm text-fg-hint">
                  {section.sets.length} {t("screenshotSets.sets")}
                </span>
              </div>
              <div class="grid grid-cols-1 gap-5 lg:grid-cols-2 2xl:grid-cols-3">
                <For each={section.sets}>{(set) => <SetCard set={set} busy={creating() === set.name} onUse={() => void useSet(set)} />}</For>
              </div>
            </div>
          )}
        </For>
      </div>
    </section>
  );
}
