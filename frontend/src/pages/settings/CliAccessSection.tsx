// Right column, second: the command-line tool's link, the access switch and the registered
// clients. A new client's secret lives in this component's memory only: it is shown once,
// never put in a toast, a log line or a file, and goes away with Dismiss or the page.
import { For, Show, createSignal, onMount } from "solid-js";
import toast from "solid-toast";
import { Button, IconButton, TextInput, ToggleRow } from "../../components";
import { CheckIcon, WarningIcon } from "../../components/icons";
import { format, useI18n } from "../../i18n";
import { errorText, invoke, writeClipboardText } from "../../shell";
import type { SettingsFormApi } from "./form";
import { Card, CopyIcon, KeychainNote, Panel, PlusIcon, Section, ShieldIcon, TerminalIcon, TrashIcon } from "./ui";

export interface CliClient {
  id: number;
  name: string;
  keychain_ref: string;
  last_used_step: number | null;
  created_at: string;
}

interface CreatedClient {
  id: number;
  name: string;
  secret: string;
  created_at: string;
}

interface InstallStatus {
  installed: boolean;
  path: string;
  platform: string;
}

export function CliAccessSection(props: { api: SettingsFormApi }) {
  const { t } = useI18n();
  const [installed, setInstalled] = createSignal(false);
  const [installPath, setInstallPath] = createSignal("");
  const [installing, setInstalling] = createSignal(false);
  const [clients, setClients] = createSignal<CliClient[]>([]);
  const [name, setName] = createSignal("");
  const [creating, setCreating] = createSignal(false);
  const [secret, setSecret] = createSignal<string | null>(null);
  const [confirmRevoke, setConfirmRevoke] = createSignal<number | null>(null);

  const loadClients = async () => {
    try {
      const list = await invoke<CliClient[]>("cmd_list_cli_clients");
      if (Array.isArray(list)) setClients(list);
    } catch {
      // The list stays as it was.
    }
  };

  onMount(() => {
    void invoke<InstallStatus>("cmd_get_cli_install_status").then(
      (s) => {
        setInstalled(s?.installed === true);
        setInstallPath(typeof s?.path === "string" ? s.path : "");
      },
      () => {},
    );
    void loadClients();
  });

  const install = async () => {
    setInstalling(true);
    try {
      const message = await invoke<string>("cmd_install_cli");
      toast.success(typeof message === "string" ? message : t("settings.cliInstalled"));
      setInstalled(true);
    } catch (e) {
      toast.error(errorText(e));
    } finally {
      setInstalling(false);
    }
  };

  const create = async () => {
    const trimmed = name().trim();
    if (trimmed === "") {
      toast.error(t("settings.clientNameRequired"));
      return;
    }
    setCreating(true);
    try {
      const created = await invoke<CreatedClient>("cmd_create_cli_client", { name: trimmed });
      setSecret(typeof created?.secret === "string" ? created.secret : null);
      setName("");
      await loadClients();
      toast.success(t("settings.clientCreated"));
    } catch (e) {
      toast.error(`Failed to create client: ${errorText(e)}`);
    } finally {
      setCreating(false);
    }
  };

  const revoke = async (id: number) => {
    try {
      await invoke("cmd_revoke_cli_client", { id });
      toast.success(t("settings.clientRevoked"));
      setConfirmRevoke(null);
      await loadClients();
    } catch (e) {
      toast.error(`Failed to revoke: ${errorText(e)}`);
    }
  };

  const copySecret = async () => {
    const value = secret();
    if (value === null) return;
    try {
      await writeClipboardText(value);
      toast.success(t("settings.secretCopied"));
    } catch (e) {
      toast.error(errorText(e));
    }
  };

  return (
    <Section id="cli-access" label={t("settings.sectionCliAccess")}>
      <Card id="cli-access" icon={<TerminalIcon size={18} />} tint="violet" title={t("settings.cliAccessTitle")} description={t("settings.cliAccessDescription")}>
        <Panel id="cli-install" class="flex items-center justify-between gap-4 py-3">
          <div class="min-w-0">
            <div class="text-sm font-medium text-fg-secondary">{t("settings.installCli")}</div>
            <div class="mt-0.5 text-xs text-fg-hint">{t("settings.installCliDescription")}</div>
            <Show when={installed() && installPath() !== ""}>
              <div class="mt-1 truncate font-mono text-[11px] text-fg-faint">{installPath()}</div>
            </Show>
          </div>
          <div data-cli-installed={installed() ? "true" : "false"} class="shrink-0">
            <Show
              when={installed()}
              fallback={
                <Button variant="secondary" size="sm" loading={installing()} onClick={() => void install()}>
                  {t("settings.installCliButton")}
                </Button>
              }
            >
              <span class="inline-flex items-center gap-1.5 text-xs font-medium text-green">
                <CheckIcon size={14} />
                {t("settings.cliInstalled")}
              </span>
            </Show>
          </div>
        </Panel>

        <div data-switch="cliAuthEnabled">
          <ToggleRow
            label={t("settings.requireAuth")}
            description={t("settings.requireAuthDescription")}
            checked={props.api.form.cliAuthEnabled}
            onChange={(on) => void props.api.saveSwitch("cliAuthEnabled", on)}
          />
        </div>

        <Show when={props.api.form.cliAuthEnabled}>
          <div class="space-y-4 animate-fade-in">
            <div class="flex gap-2">
              <div class="min-w-0 flex-1" data-field="clientName">
                <TextInput
                  value={name()}
                  placeholder={t("settings.clientNamePlaceholder")}
                  onInput={setName}
                  onKeyDown={(e) => {
                    if (e.key === "Enter") void create();
                  }}
                />
              </div>
              <div data-action="create-client">
                <Button icon={<PlusIcon size={15} />} loading={creating()} onClick={() => void create()}>
                  {t("settings.generate")}
                </Button>
              </div>
            </div>

            <Show when={secret()}>
              {(value) => (
                <div data-client-secret-box class="rounded-xl border border-warn/40 bg-warn-bg p-4 animate-fade-in">
                  <div class="flex items-center gap-2 text-xs font-semibold text-warn">
                    <WarningIcon size={14} />
                    {t("settings.secretKeyCopyWarning")}
                  </div>
                  <div class="mt-3 flex items-stretch gap-2">
                    <code
                      data-client-secret
                      class="min-w-0 flex-1 select-all break-all rounded-lg border border-edge bg-surface-card px-3 py-2.5 font-mono text-sm tracking-wider text-fg"
                    >
                      {value()}
                    </code>
                    <Button variant="secondary" size="sm" icon={<CopyIcon size={13} />} onClick={() => void copySecret()}>
                      {t("settings.copy")}
                    </Button>
                  </div>
                  <p class="mt-3 text-xs leading-relaxed text-fg-tertiary">
                    {format(t("settings.otpInstructions"), "--otp", "KAVREL_OTP")}
                  </p>
                  <div class="mt-3 flex justify-end" data-action="dismiss-secret">
                    <Button variant="ghost" size="sm" onClick={() => setSecret(null)}>
                      {t("settings.dismiss")}
                    </Button>
                  </div>
                </div>
              )}
            </Show>

            <div data-client-list class="overflow-hidden rounded-xl border border-edge-subtle">
              <Show
                when={clients().length > 0}
                fallback={<div class="bg-surface px-4 py-6 text-center text-xs text-fg-hint">{t("settings.noClientsYet")}</div>}
              >
                <For each={clients()}>
                  {(client) => (
                    <div data-client-row={client.name} class="flex items-center gap-3 border-b border-edge-subtle bg-surface px-4 py-2.5 last:border-b-0">
                      <div class="flex h-7 w-7 shrink-0 items-center justify-center rounded-lg bg-violet-bg text-violet">
                        <ShieldIcon size={14} />
                      </div>
                      <div class="min-w-0 flex-1">
                        <div class="truncate text-sm font-medium text-fg-secondary">{client.name}</div>
                        <div class="font-mono text-[11px] text-fg-faint">{client.created_at}</div>
                      </div>
                      <Show
                        when={confirmRevoke() === client.id}
                        fallback={
                          <IconButton
                            variant="danger"
                            title={t("settings.revokeClient")}
                            icon={<TrashIcon size={14} />}
                            onClick={() => setConfirmRevoke(client.id)}
                          />
                        }
                      >
                        <div class="flex items-center gap-1.5" data-revoke-confirm>
                          <Button variant="danger" size="sm" onClick={() => void revoke(client.id)}>
                            Yes
                          </Button>
                          <Button variant="secondary" size="sm" onClick={() => setConfirmRevoke(null)}>
                            No
                          </Button>
                        </div>
                      </Show>
                    </div>
                  )}
                </For>
              </Show>
            </div>
          </div>
        </Show>

        <KeychainNote title={t("settings.keychainSecurityTitle")} description={t("settings.cliKeychainDescription")} />
      </Card>
    </Section>
  );
}
