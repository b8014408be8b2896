import { useNavigate, useSearchParams } from "@solidjs/router";
import { For, Show, createSignal, onMount } from "solid-js";
import toast from "solid-toast";
import { Button, ConfirmDialog, EmptyState, IconButton, LoadingState, PageHeader } from "../components";
import { DocumentIcon, SearchIcon } from "../components/icons";
import { useI18n } from "../i18n";
import { errorText, invoke } from "../shell";
import { CreateListingDialog } from "./listing/CreateListingDialog";
import { formatListingDate, scanIdeaHref } from "./listing/listingLogic";

interface ListingSummary {
  id: number;
  project_id?: number | null;
  store: string;
  language: string;
  app_name?: string;
  description?: string;
  app_url?: string;
  updated_at: string;
}

function TrashIcon(props: { size?: number }) {
  return (
    <svg width={props.size ?? 14} height={props.size ?? 14} viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true">
      <path d="M3 6h18M8 6V4h8v2M19 6l-1 14H6L5 6" />
    </svg>
  );
}

function PlusIcon() {
  return (
    <svg width="14" height="14" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2.5" stroke-linecap="round" aria-hidden="true">
      <path d="M12 5v14M5 12h14" />
    </svg>
  );
}

export default function ListingsPage() {
  const { t, locale } = useI18n();
  const navigate = useNavigate();
  const [params, setParams] = useSearchParams();
  const [listings, setListings] = createSignal<ListingSummary[]>([]);
  const [loading, setLoading] = createSignal(true);
  const [deleteId, setDeleteId] = createSignal<number | null>(null);
  const [dialogOpen, setDialogOpen] = createSignal(false);
  const [prefillScan, setPrefillScan] = createSignal(0);
  const [prefillProject, setPrefillProject] = createSignal(0);

  const intParam = (v: unknown) => {
    const n = Number.parseInt(typeof v === "string" ? v : "", 10);
    return Number.isNaN(n) ? 0 : n;
  };

  onMount(async () => {
    try {
      const list = await invoke<ListingSummary[]>("cmd_get_all_listings");
      setListings(Array.isArray(list) ? list : []);
    } catch (e) {
      toast.error(`Failed to load listings: ${errorText(e)}`);
    } finally {
      setLoading(false);
    }
    if (params.create === "true") {
      setPrefillScan(intParam(params.scanId));
      setPrefillProject(intParam(params.projectId));
      setDialogOpen(true);
      setParams({ create: undefined, scanId: undefined, projectId: undefined }, { replace: true });
    }
  });

  const openCreate = () => {
    setDialogOpen(true);
  };

  const confirmDelete = async () => {
    const id = deleteId();
    if (id === null) return;
    try {
      await invoke("cmd_delete_listing", { id });
      setListings(listings().filter((l) => l.id !== id));
      toast.success("Listing deleted.");
    } catch (e) {
      toast.error(`Delete failed: ${errorText(e)}`);
    } finally {
      setDeleteId(null);
    }
  };

  return (
    <div data-page="ListingsPage" class="min-h-full">
      <PageHeader
        title={t("listings.title")}
        subtitle={t("listings.subtitle")}
        actions={
          <Button icon={<PlusIcon />} onClick={openCreate}>
            <span data-action="create-listing">{t("listings.createListing")}</span>
          </Button>
        }
      />
      <div class="px-8 py-6">
        <Show when={!loading()} fallback={<LoadingState />}>
          <Show
            when={listings().length > 0}
            fallback={
              <EmptyState
                icon={<DocumentIcon size={28} />}
                title={t("listings.noListings")}
                description={t("listings.noListingsDescription")}
                action={<Button onClick={openCreate}>{t("listings.createListing")}</Button>}
              />
            }
          >
            <div class="grid grid-cols-1 gap-4 md:grid-cols-2 xl:grid-cols-3 2xl:grid-cols-4">
              <For each={listings()}>
                {(l) => (
                  <div
                    role="link"
                    tabindex="0"
                    data-listing-card={l.id}
                    class="group relative flex cursor-pointer flex-col gap-2 rounded-xl border border-edge bg-surface-card p-4 transition-[border-color,box-shadow] hover:border-edge-hover hover:shadow-lg"
                    onClick={() => navigate(`/listings/${l.id}`)}
                    onKeyDown={(e) => {
                      if (e.key === "Enter") navigate(`/listings/${l.id}`);
                    }}
                  >
                    <div class="flex items-start justify-between gap-2">
                      <div class="min-w-0">
                        <h3 class="truncate text-sm font-semibold text-fg">{l.app_name || "Untitled Listing"}</h3>
                        <span class="text-xs text-fg-faint">#{l.id}</span>
                      </div>
                      <div class="flex gap-1 opacity-0 transition-opacity group-hover:opacity-100" onClick={(e) => e.stopPropagation()}>
                        <IconButton
                          icon={<SearchIcon size={14} />}
                          title={t("listingDetail.scanKeywords")}
                          onClick={() => navigate(scanIdeaHref(l.app_name, l.description, l.language))}
                        />
                        <IconButton icon={<TrashIcon />} variant="danger" title={t("common.delete")} onClick={() => setDeleteId(l.id)} />
                      </div>
                    </div>
                    <div class="flex items-center gap-2 text-[11px] font-medium">
                      <span class={`rounded-md px-1.5 py-0.5 ${l.store === "google_play" ? "bg-green-bg text-green" : "bg-info-bg text-info"}`}>
                        {l.store === "google_play" ? "Google Play" : "App Store"}
                      </span>
                      <span class="rounded-md bg-surface-hover px-1.5 py-0.5 text-fg-secondary">{(l.language || "").toUpperCase()}</span>
                    </div>
                    <Show when={l.description}>
                      <p class="line-clamp-2 text-xs leading-relaxed text-fg-hint">{l.description}</p>
                    </Show>
                    <Show when={l.app_url}>
                      <p class="truncate text-[11px] text-link">{l.app_url}</p>
                    </Show>
                    <p class="mt-auto text-[11px] text-fg-faint">{formatListingDate(l.updated_at ?? "", locale())}</p>
                  </div>
                )}
              </For>
            </div>
          </Show>
        </Show>
      </div>

      <Show when={dialogOpen()}>
        <CreateListingDialog
          prefillScanId={prefillScan()}
          prefillProjectId={prefillProject()}
          onClose={() => setDialogOpen(false)}
          onCreated={(listing) => {
            setDialogOpen(false);
            navigate(`/listings/${listing.id}`);
          }}
        />
      </Show>
      <ConfirmDialog
        isOpen={deleteId() !== null}
        title={t("listings.deleteListing")}
        message={t("listings.deleteListingMessage")}
        confirmLabel={t("common.delete")}
        onConfirm={() => void confirmDelete()}
        onCancel={() => setDeleteId(null)}
      />
    </div>
  );
}
