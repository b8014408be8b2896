import { For, Show, createEffect, createSignal, on } from "solid-js";
import toast from "solid-toast";
import { Button, FormField, Spinner, TextInput } from "../../components";
import { format, useI18n } from "../../i18n";
import { errorText, invoke } from "../../shell";
import type { ImageCache } from "../../slides/canvasEngine";
import { Modal } from "./Modal";
import {
  APPLE_DISPLAY_TYPES,
  EXPORT_SIZES,
  EXPORT_SIZE_KEYS,
  appleRenderPlan,
  defaultPublishSizes,
  fieldLimitProblem,
  parseSlides,
  publishEntry,
  type ExportSizeKey,
  type ListingStore,
  type PublishListingData,
  type StoreListing,
} from "./listingLogic";
import { drawPlaySlide, drawSlide, loadSlideImages } from "./slideImages";

type Phase = "confirm" | "rendering" | "publishing";

function storeLabel(store: ListingStore) {
  return store === "google_play" ? "Google Play" : "App Store";
}

/** Every entry of one publish run: the stored listings of the chosen languages, with freshly
 *  drawn screenshots when asked for. */
export async function buildPublishEntries(options: {
  store: ListingStore;
  appId: string;
  listings: { id: number; language: string }[];
  includeScreenshots: boolean;
  sizes: readonly ExportSizeKey[];
  onStatus?: (i: number, n: number) => void;
  read?: (id: number) => Promise<StoreListing>;
  draw?: typeof drawSlide;
  drawForPlay?: typeof drawPlaySlide;
}): Promise<PublishListingData[]> {
  const read = options.read ?? ((id: number) => invoke<StoreListing>("cmd_get_listing_by_id", { id }));
  const draw = options.draw ?? drawSlide;
  const drawForPlay = options.drawForPlay ?? drawPlaySlide;
  const out: PublishListingData[] = [];
  let i = 0;
  for (const sibling of options.listings) {
    i++;
    const listing = await read(sibling.id);
    // The store would refuse it half-way: nothing is drawn or sent.
    const problem = fieldLimitProblem(listing, options.store);
    if (problem) throw new Error(problem);
    if (!options.includeScreenshots) {
      out.push(publishEntry(listing, options.store, options.appId));
      continue;
    }
    options.onStatus?.(i, options.listings.length);
    const slides = parseSlides(listing.screenshots_json);
    if (slides.length === 0) {
      out.push(publishEntry(listing, options.store, options.appId));
      continue;
    }
    const cache: ImageCache = new Map();
    await loadSlideImages(slides, cache, true);
    if (options.store === "google_play") {
      const size = EXPORT_SIZES.android;
      const play: string[] = [];
      for (const s of slides) play.push(await drawForPlay(s, size.width, size.height, cache));
      out.push(publishEntry(listing, options.store, options.appId, { play }));
    } else {
      const apple: Record<string, string[]> = {};
      for (const { displayType, size } of appleRenderPlan(options.sizes)) {
        const dims = EXPORT_SIZES[size];
        apple[displayType] = slides.map((s) => draw(s, dims.width, dims.height, cache, "image/jpeg", 0.95));
      }
      out.push(publishEntry(listing, options.store, options.appId, { apple }));
    }
  }
  return out;
}

export function PublishDialog(props: {
  open: boolean;
  store: ListingStore;
  appId: string;
  siblings: { id: number; language: string }[];
  onDone: () => void;
  onCancel: () => void;
}) {
  const { t } = useI18n();
  const [phase, setPhase] = createSignal<Phase>("confirm");
  const [status, setStatus] = createSignal("");
  const [selected, setSelected] = createSignal<Set<string>>(new Set());
  const [includeShots, setIncludeShots] = createSignal(true);
  const [sizes, setSizes] = createSignal<ExportSizeKey[]>([]);

  createEffect(
    on(
      () => props.open,
      (open) => {
        if (!open) return;
        setSelected(new Set(props.siblings.map((s) => s.language)));
        setIncludeShots(true);
        setPhase("confirm");
        setSizes(defaultPublishSizes(props.store));
      },
    ),
  );

  const toggleLanguage = (lang: string) => {
    const next = new Set(selected());
    if (next.has(lang)) next.delete(lang);
    else next.add(lang);
    setSelected(next);
  };
  const allSelected = () => props.siblings.every((s) => selected().has(s.language));
  const toggleSize = (key: ExportSizeKey) => {
    setSizes(sizes().includes(key) ? sizes().filter((k) => k !== key) : [...sizes(), key]);
  };

  const publish = async () => {
    if (selected().size === 0) return void toast.error(t("publish.noLanguagesSelected"));
    const chosen = props.siblings.filter((s) => selected().has(s.language));
    if (includeShots()) {
      setPhase("rendering");
      setStatus(t("publish.renderingScreenshots"));
    } else {
      setPhase("publishing");
      setStatus(t("publish.publishing"));
    }
    try {
      const entries = await buildPublishEntries({
        store: props.store,
        appId: props.appId,
        listings: chosen,
        includeScreenshots: includeShots(),
        sizes: sizes(),
        onStatus: (i, n) => setStatus(`${t("publish.renderingScreenshots")} (${i}/${n})`),
      });
      setPhase("publishing");
      setStatus(t("publish.publishing"));
      const result = await invoke<{ success: boolean; message: string }>("cmd_publish_to_store", { listings: entries });
      if (result?.success) toast.success(result.message);
      else toast.error(result?.message ?? "Publish failed");
      setPhase("confirm");
      props.onDone();
    } catch (e) {
      toast.error(`${t("listingDetail.publishFailed")}: ${errorText(e)}`);
      setPhase("confirm");
    }
  };

  const box = "h-4 w-4 rounded accent-[var(--c-accent)]";
  return (
    <Modal
      open={props.open}
      name="publish"
      onEscape={() => phase() === "confirm" && props.onCancel()}
      title={t("publish.confirmTitle")}
      subtitle={`${storeLabel(props.store)} · ${selected().size} / ${props.siblings.length} ${t("publish.languages").toLowerCase()}`}
      footer={
        <Show when={phase() === "confirm"}>
          <Button variant="secondary" onClick={() => props.onCancel()}>
            {t("common.cancel")}
          </Button>
          <Button disabled={selected().size === 0} onClick={() => void publish()}>
            <span data-action="publish-confirm">{t("publish.publish")}</span>
          </Button>
        </Show>
      }
    >
      <Show
        when={phase() === "confirm"}
        fallback={
          <div class="flex flex-col items-center gap-3 py-8 text-sm text-fg-secondary" data-publish-status>
            <Spinner size={24} />
            {status()}
          </div>
        }
      >
        <div class="flex flex-col gap-4">
          <p class="text-sm text-fg-hint">{t("publish.confirmDescription")}</p>
          <div>
            <div class="mb-2 flex items-center justify-between">
              <span class="text-xs font-medium text-fg-tertiary">{t("publish.languages")}</span>
              <button type="button" class="text-xs text-accent hover:underline" onClick={() => setSelected(allSelected() ? new Set<string>() : new Set(props.siblings.map((s) => s.language)))}>
                {t("publish.selectAll")}
              </button>
            </div>
            <div class="grid grid-cols-4 gap-2">
              <For each={props.siblings}>
                {(s) => (
                  <label class="flex items-center gap-2 rounded-lg border border-edge px-2.5 py-1.5 text-xs text-fg">
                    <input type="checkbox" class={box} data-publish-language={s.language} checked={selected().has(s.language)} onChange={() => toggleLanguage(s.language)} />
                    {s.language.toUpperCase()}
                  </label>
                )}
              </For>
            </div>
          </div>
          <label class="flex items-start gap-2.5 rounded-lg border border-edge p-3">
            <input type="checkbox" class={`${box} mt-0.5`} data-include-screenshots checked={includeShots()} onChange={(e) => setIncludeShots(e.currentTarget.checked)} />
            <span>
              <span class="block text-sm text-fg">{t("publish.includeScreenshots")}</span>
              <span class="block text-xs text-fg-hint">{t("publish.includeScreenshotsHint")}</span>
            </span>
          </label>
          <Show when={props.store === "app_store" && includeShots()}>
            <div>
              <span class="mb-2 block text-xs font-medium text-fg-tertiary">{t("publish.screenshotSizes")}</span>
              <div class="flex flex-col gap-1.5">
                <For each={EXPORT_SIZE_KEYS.filter((k) => APPLE_DISPLAY_TYPES[k])}>
                  {(key) => (
                    <label class="flex items-center gap-2 text-xs text-fg-secondary">
                      <input type="checkbox" class={box} data-publish-size={key} checked={sizes().includes(key)} onChange={() => toggleSize(key)} />
                      {EXPORT_SIZES[key].label}
                    </label>
                  )}
                </For>
              </div>
            </div>
          </Show>
        </div>
      </Show>
    </Modal>
  );
}

export const STORE_URL_NOT_STORED =
  "This listing belongs to no language group, so the store URL was not stored: it is used for this publish and kept in this listing until you save it.";

export function StoreUrlDialog(props: {
  open: boolean;
  store: ListingStore;
  listingGroupId: number;
  onSaved: (url: string) => void;
  onCancel: () => void;
}) {
  const { t } = useI18n();
  const [url, setUrl] = createSignal("");
  const [busy, setBusy] = createSignal(false);
  const play = () => props.store === "google_play";

  const save = async () => {
    const text = url().trim();
    if (text === "" || busy()) return;
    setBusy(true);
    try {
      const changed = await invoke<number>("cmd_update_group_app_url", { listingGroupId: props.listingGroupId, appUrl: text });
      // A listing of no language group (group 0) has no group to store the address with: the
      // command changes nothing, and the address is this listing's until it is saved.
      if (typeof changed === "number" && changed > 0) toast.success(t("storeUrl.saved"));
      else toast(STORE_URL_NOT_STORED);
      props.onSaved(text);
    } catch (e) {
      toast.error(format(t("storeUrl.saveFailed"), errorText(e)));
    } finally {
      setBusy(false);
    }
  };

  return (
    <Modal
      open={props.open}
      name="store-url"
      onEscape={() => !busy() && props.onCancel()}
      title={t("storeUrl.title")}
      subtitle={play() ? t("storeUrl.subtitlePlay") : t("storeUrl.subtitleApple")}
      footer={
        <>
          <Button variant="secondary" onClick={() => props.onCancel()}>
            {t("common.cancel")}
          </Button>
          <Button loading={busy()} disabled={url().trim() === "" || busy()} onClick={() => void save()}>
            {t("storeUrl.saveAndPublish")}
          </Button>
        </>
      }
    >
      <div class="flex flex-col gap-4">
        <p class="text-sm text-fg-hint">
          {play() ? t("storeUrl.descriptionPlay") : t("storeUrl.descriptionApple")}
        </p>
        <FormField label={t("storeUrl.label")}>
          <div data-field="store-url">
            <TextInput
              value={url()}
              autofocus
              placeholder={play() ? t("storeUrl.placeholderPlay") : t("storeUrl.placeholderApple")}
              onInput={setUrl}
              onKeyDown={(e) => {
                if (e.key === "Enter") void save();
              }}
            />
          </div>
        </FormField>
      </div>
    </Modal>
  );
}
