// Left column, first: the AI provider, its address, key and model, Test Connection and Save.
import { For, Show, createSignal } from "solid-js";
import toast from "solid-toast";
import { Button, FormField, Select, TextInput } from "../../components";
import { CheckIcon, CloudIcon, WarningIcon } from "../../components/icons";
import { useI18n } from "../../i18n";
import { errorText, invoke } from "../../shell";
import { LOCAL_AI_BASE_URL } from "../../stores/settings";
import type { SettingsFormApi } from "./form";
import { PROVIDER_PRESETS } from "./logic";
import { Card, FieldNote, KeychainNote, SaveIcon, Section, ZapIcon } from "./ui";

const CONNECTION_FAILED = "Connection failed";
const REPLICATE_STEPS = ["settings.replicateStep1", "settings.replicateStep2", "settings.replicateStep3"];

/** The failure toast of Test Connection; the back end's transport errors already carry the prefix. */
export function connectionFailure(error: string): string {
  return error.startsWith(`${CONNECTION_FAILED}:`) ? error : `${CONNECTION_FAILED}: ${error}`;
}

export function ConnectionSection(props: { api: SettingsFormApi }) {
  const { t } = useI18n();
  const f = () => props.api.form;
  const [testing, setTesting] = createSignal(false);
  const [result, setResult] = createSignal<{ ok: boolean; text: string } | null>(null);
  const isOllama = () => f().providerType === "ollama";

  const test = async () => {
    if (!props.api.checkUrl()) {
      toast.error(t("settings.fixApiBaseUrlFirst"));
      return;
    }
    setTesting(true);
    setResult(null);
    try {
      // The form's values, saved or not: the user checks before saving.
      const reply = await invoke<string>("cmd_test_ai_connection", {
        aiConfig: {
          api_base_url: f().apiBaseUrl.trim(),
          api_key: f().apiKey === "" ? null : f().apiKey,
          model_name: f().modelName.trim(),
        },
      });
      const text = typeof reply === "string" ? reply : "OK";
      setResult({ ok: true, text });
      toast.success(text);
    } catch (e) {
      const text = connectionFailure(errorText(e));
      setResult({ ok: false, text });
      toast.error(text);
    } finally {
      setTesting(false);
    }
  };

  return (
    <Section id="connection" label={t("settings.sectionConnection")}>
      <Card id="connection" icon={<CloudIcon size={18} />} title={t("settings.connectionTitle")} description={t("settings.connectionDescription")}>
        <FormField label={t("settings.aiProvider")}>
          <div data-provider-select>
            <Select
              value={f().providerType}
              options={PROVIDER_PRESETS.map((p) => ({ value: p.value, label: p.label }))}
              onChange={(v) => {
                props.api.chooseProvider(v);
                setResult(null);
              }}
            />
          </div>
        </FormField>

        <Show when={f().providerType === "replicate"}>
          <div data-replicate-guide class="rounded-xl border border-info/25 bg-info-bg p-4 animate-fade-in">
            <div class="text-sm font-semibold text-fg">{t("settings.replicateGuideTitle")}</div>
            <ol class="mt-3 space-y-2">
              <For each={REPLICATE_STEPS}>
                {(key, i) => (
                <li class="flex gap-2.5 text-xs leading-relaxed text-fg-tertiary">
                  <span class="flex h-5 w-5 shrink-0 items-center justify-center rounded-full bg-info/15 font-mono text-[10px] font-semibold text-info">
                    {i() + 1}
                  </span>
                  <span class="pt-0.5">{t(key)}</span>
                </li>
                )}
              </For>
            </ol>
            <p class="mt-3 border-t border-info/20 pt-3 text-[11px] leading-relaxed text-fg-hint">{t("settings.replicateNote")}</p>
          </div>
        </Show>

        <FormField label={t("settings.apiBaseUrl")}>
          <div data-field="apiBaseUrl">
            <TextInput
              value={f().apiBaseUrl}
              placeholder={LOCAL_AI_BASE_URL}
              error={props.api.urlError() !== null}
              class="font-mono"
              onInput={(v) => {
                props.api.setBaseUrl(v);
                setResult(null);
              }}
            />
          </div>
          <FieldNote id="apiBaseUrl" error={props.api.urlError() ? t(props.api.urlError() as string) : null} hint={t("settings.apiBaseUrlHint")} />
        </FormField>

        <FormField label={t("settings.apiKey")}>
          <div data-field="apiKey">
            <TextInput
              type="password"
              value={f().apiKey}
              class="font-mono"
              placeholder={isOllama() ? t("settings.apiKeyOllamaPlaceholder") : "sk-..."}
              onInput={(v) => props.api.setForm("apiKey", v)}
            />
          </div>
          <FieldNote hint={isOllama() ? t("settings.apiKeyOllamaHint") : t("settings.apiKeyDefaultHint")} />
        </FormField>

        <FormField label={t("settings.modelName")}>
          <div data-field="modelName">
            <TextInput value={f().modelName} placeholder="llama3" class="font-mono" onInput={(v) => props.api.setForm("modelName", v)} />
          </div>
        </FormField>

        <KeychainNote title={t("settings.keychainSecurityTitle")} description={t("settings.keychainSecurityDescription")} />

        <div class="flex flex-wrap items-center gap-3 pt-1">
          <div data-action="test-connection">
            <Button variant="secondary" icon={<ZapIcon size={15} />} loading={testing()} onClick={() => void test()}>
              {t("settings.testConnection")}
            </Button>
          </div>
          <div data-action="save-settings">
            <Button icon={<SaveIcon size={15} />} loading={props.api.saving()} onClick={() => void props.api.save()}>
              {t("settings.saveSettings")}
            </Button>
          </div>
        </div>
        <Show when={result()}>
          {(r) => (
            <div
              data-connection-result={r().ok ? "ok" : "failed"}
              role="status"
              class={`flex items-start gap-2 rounded-lg border px-3 py-2 text-xs animate-fade-in ${
                r().ok ? "border-green/30 bg-green-bg text-green" : "border-danger/30 bg-danger-bg text-danger"
              }`}
            >
              <Show when={r().ok} fallback={<WarningIcon size={14} class="mt-px shrink-0" />}>
                <CheckIcon size={14} class="mt-px shrink-0" />
              </Show>
              <span class="break-words">{r().text}</span>
            </div>
          )}
        </Show>
      </Card>
    </Section>
  );
}
