// Left column, second: the Google Play service-account key and the App Store Connect API key,
// kept in the keychain by the back end. The page holds only what is picked but not yet saved.
import { Show, createSignal, onMount } from "solid-js";
import toast from "solid-toast";
import { Button, FormField, TextInput } from "../../components";
import { CheckIcon } from "../../components/icons";
import { useI18n } from "../../i18n";
import { errorText, invoke } from "../../shell";
import { anythingPending, applePending } from "./logic";
import { Card, Divider, FileIcon, KeyIcon, KeychainNote, Panel, Section, StatusPill, TrashIcon, UploadIcon } from "./ui";

export interface CredentialStatus {
  play_store_configured: boolean;
  apple_store_configured: boolean;
  play_store_hint: string | null;
  apple_key_id_hint: string | null;
  apple_issuer_id_hint: string | null;
}

const NO_STATUS: CredentialStatus = {
  play_store_configured: false,
  apple_store_configured: false,
  play_store_hint: null,
  apple_key_id_hint: null,
  apple_issuer_id_hint: null,
};

/** A hidden file input behind a button; resolves the picked file's name and text. */
function FilePicker(props: { accept: string; label: string; id: string; onPick: (name: string, text: string) => void }) {
  let input: HTMLInputElement | undefined;
  return (
    <>
      <input
        ref={input}
        type="file"
        accept={props.accept}
        data-file-input={props.id}
        class="hidden"
        onChange={async (e) => {
          const file = e.currentTarget.files?.[0];
          e.currentTarget.value = "";
          if (!file) return;
          try {
            props.onPick(file.name, await file.text());
          } catch (err) {
            toast.error(errorText(err));
          }
        }}
      />
      <Button variant="secondary" size="sm" icon={<UploadIcon size={13} />} onClick={() => input?.click()}>
        {props.label}
      </Button>
    </>
  );
}

export function StoreCredentialsSection() {
  const { t } = useI18n();
  const [status, setStatus] = createSignal<CredentialStatus>(NO_STATUS);
  const [playJson, setPlayJson] = createSignal<string | null>(null);
  const [playFile, setPlayFile] = createSignal<string | null>(null);
  const [issuerId, setIssuerId] = createSignal("");
  const [keyId, setKeyId] = createSignal("");
  const [p8, setP8] = createSignal<string | null>(null);
  const [busy, setBusy] = createSignal(false);

  const pending = () => ({ playJson: playJson(), appleIssuerId: issuerId(), appleKeyId: keyId(), appleP8: p8() });

  const reload = async () => {
    try {
      const s = await invoke<CredentialStatus>("cmd_get_store_credential_status");
      if (s && typeof s === "object") setStatus({ ...NO_STATUS, ...s });
    } catch {
      // The status stays as it was; the page works without it.
    }
  };
  onMount(() => void reload());

  const save = async () => {
    setBusy(true);
    try {
      const json = playJson();
      if (json !== null && json !== "") {
        await invoke("cmd_save_play_store_credential", { jsonKey: json });
        setPlayJson(null);
        setPlayFile(null);
      }
      if (applePending(pending())) {
        await invoke("cmd_save_apple_store_credential", { issuerId: issuerId(), keyId: keyId(), p8Key: p8() ?? "" });
        setIssuerId("");
        setKeyId("");
        setP8(null);
      }
      toast.success(t("settings.credentialsSaved"));
      await reload();
    } catch (e) {
      // What was saved before the failure is no longer pending; the rest stays for a retry.
      toast.error(errorText(e));
      await reload();
    } finally {
      setBusy(false);
    }
  };

  const removePlay = async () => {
    try {
      await invoke("cmd_delete_play_store_credential");
      toast.success(t("settings.playStoreRemoved"));
      setPlayJson(null);
      setPlayFile(null);
      await reload();
    } catch (e) {
      toast.error(errorText(e));
    }
  };

  const removeApple = async () => {
    try {
      await invoke("cmd_delete_apple_store_credential");
      toast.success(t("settings.appleRemoved"));
      await reload();
    } catch (e) {
      toast.error(errorText(e));
    }
  };

  const hintLine = (label: string, value: string | null, id: string) => (
    <div class="flex items-center justify-between gap-3 text-xs">
      <span class="text-fg-hint">{label}</span>
      <span data-credential-hint={id} class="truncate font-mono text-fg-secondary">
        {value ?? "—"}
      </span>
    </div>
  );

  return (
    <Section id="store-credentials" label={t("settings.sectionStoreCredentials")}>
      <Card
        id="store-credentials"
        icon={<KeyIcon size={18} />}
        tint="violet"
        title={t("settings.storeCredentials")}
        description={t("settings.storeCredentialsDescription")}
      >
        <div data-credential="play" class="space-y-3">
          <div class="flex items-start justify-between gap-3">
            <div class="min-w-0">
              <div class="text-sm font-semibold text-fg-secondary">{t("settings.playStoreCredentials")}</div>
              <p class="mt-0.5 text-xs text-fg-hint">{t("settings.playStoreDescription")}</p>
            </div>
            <StatusPill ok={status().play_store_configured} testId="play">
              {status().play_store_configured ? t("settings.playStoreConfigured") : t("settings.playStoreNotConfigured")}
            </StatusPill>
          </div>
          <Show when={status().play_store_configured}>
            <Panel id="play-configured" class="flex items-center justify-between gap-3 py-3">
              <div class="min-w-0">
                <div class="text-[11px] font-medium uppercase tracking-wide text-fg-faint">{t("settings.playStoreHint")}</div>
                <div data-credential-hint="play" class="mt-0.5 truncate font-mono text-xs text-fg-secondary">
                  {status().play_store_hint ?? "—"}
                </div>
              </div>
              <div data-action="remove-play">
                <Button variant="danger" size="sm" icon={<TrashIcon size={13} />} onClick={() => void removePlay()}>
                  {t("settings.playStoreRemove")}
                </Button>
              </div>
            </Panel>
          </Show>
          <div class="flex flex-wrap items-center gap-3">
            <FilePicker
              accept=".json"
              id="play-json"
              label={t("settings.playStoreUploadKey")}
              onPick={(name, text) => {
                setPlayFile(name);
                setPlayJson(text);
              }}
            />
            <Show when={playFile()}>
              <span data-pending-file="play" class="inline-flex min-w-0 items-center gap-1.5 text-xs font-medium text-green">
                <FileIcon size={13} class="shrink-0" />
                <span class="truncate">{playFile()}</span>
              </span>
            </Show>
          </div>
        </div>

        <Divider />

        <div data-credential="apple" class="space-y-3">
          <div class="flex items-start justify-between gap-3">
            <div class="min-w-0">
              <div class="text-sm font-semibold text-fg-secondary">{t("settings.appleStoreCredentials")}</div>
              <p class="mt-0.5 text-xs text-fg-hint">{t("settings.appleStoreDescription")}</p>
            </div>
            <StatusPill ok={status().apple_store_configured} testId="apple">
              {status().apple_store_configured ? t("settings.appleStoreConfigured") : t("settings.appleStoreNotConfigured")}
            </StatusPill>
          </div>
          <Show
            when={status().apple_store_configured}
            fallback={
              <div class="space-y-3">
                <FormField label={t("settings.appleIssuerId")}>
                  <div data-field="appleIssuerId">
                    <TextInput size="sm" class="font-mono" value={issuerId()} placeholder={t("settings.appleIssuerIdPlaceholder")} onInput={setIssuerId} />
                  </div>
                </FormField>
                <div class="grid items-start gap-3 sm:grid-cols-2">
                  <FormField label={t("settings.appleKeyId")}>
                    <div data-field="appleKeyId">
                      <TextInput size="sm" class="font-mono" value={keyId()} placeholder={t("settings.appleKeyIdPlaceholder")} onInput={setKeyId} />
                    </div>
                  </FormField>
                  <FormField label={t("settings.appleP8Key")}>
                    <div class="flex min-h-[26px] flex-wrap items-center gap-3">
                      <FilePicker accept=".p8" id="apple-p8" label={t("settings.appleUploadP8")} onPick={(_name, text) => setP8(text)} />
                      <Show when={p8() !== null}>
                        <span data-pending-file="apple" class="inline-flex items-center gap-1.5 text-xs font-medium text-green">
                          <CheckIcon size={13} />
                          {t("settings.appleP8Loaded")}
                        </span>
                      </Show>
                    </div>
                  </FormField>
                </div>
              </div>
            }
          >
            <Panel id="apple-configured" class="flex items-center justify-between gap-4 py-3">
              <div class="min-w-0 flex-1 space-y-1.5">
                {hintLine(t("settings.appleKeyId"), status().apple_key_id_hint, "apple-key-id")}
                {hintLine(t("settings.appleIssuerId"), status().apple_issuer_id_hint, "apple-issuer-id")}
              </div>
              <div data-action="remove-apple">
                <Button variant="danger" size="sm" icon={<TrashIcon size={13} />} onClick={() => void removeApple()}>
                  {t("settings.appleRemove")}
                </Button>
              </div>
            </Panel>
          </Show>
        </div>

        <KeychainNote title={t("settings.keychainSecurityTitle")} description={t("settings.keychainSecurityDescription")} />

        <div data-action="save-credentials">
          <Button icon={<KeyIcon size={15} />} loading={busy()} disabled={!anythingPending(pending())} onClick={() => void save()}>
            {t("settings.saveCredentials")}
          </Button>
        </div>
      </Card>
    </Section>
  );
}
