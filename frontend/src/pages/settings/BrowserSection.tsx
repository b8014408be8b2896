// Right column, first: the browser used for store pages and its headless switch.
import { Show, createSignal, onMount } from "solid-js";
import { FormField, TextInput, ToggleRow } from "../../components";
import { useI18n } from "../../i18n";
import { invoke } from "../../shell";
import type { SettingsFormApi } from "./form";
import { ChromeIcon, Card, FieldNote, Panel, Section, StatusPill } from "./ui";

export function BrowserSection(props: { api: SettingsFormApi }) {
  const { t } = useI18n();
  const [detected, setDetected] = createSignal<string | null>(null);

  onMount(async () => {
    try {
      const path = await invoke<string | null>("cmd_detect_chrome");
      setDetected(typeof path === "string" && path !== "" ? path : null);
    } catch {
      setDetected(null);
    }
  });

  return (
    <Section id="browser" label={t("settings.sectionBrowser")}>
      <Card id="browser" icon={<ChromeIcon size={18} />} tint="info" title={t("settings.browserTitle")} description={t("settings.browserDescription")}>
        <Panel id="browser-detected" class="flex items-center justify-between gap-4 py-3">
          <div class="min-w-0">
            <div class="text-xs font-medium text-fg-hint">{t("settings.autoDetected")}</div>
            <div data-detected-browser class="mt-0.5 truncate font-mono text-xs text-fg-secondary" title={detected() ?? undefined}>
              {detected() ?? t("settings.notFound")}
            </div>
          </div>
          <Show
            when={detected()}
            fallback={
              <span class="inline-flex items-center gap-1.5 rounded-full border border-danger/30 bg-danger-bg px-2 py-0.5 text-[11px] font-medium text-danger">
                <span class="h-1.5 w-1.5 rounded-full bg-danger" />
                {t("settings.missing")}
              </span>
            }
          >
            <StatusPill ok testId="browser">
              {t("settings.found")}
            </StatusPill>
          </Show>
        </Panel>
        <FormField label={t("settings.chromePath")}>
          <div data-field="chromePath">
            <TextInput
              value={props.api.form.chromePath}
              class="font-mono"
              placeholder={detected() ?? "/path/to/chrome"}
              onInput={(v) => props.api.setForm("chromePath", v)}
            />
          </div>
          <FieldNote hint={t("settings.chromePathHint")} />
        </FormField>
        <div data-switch="headless" class="border-t border-edge-subtle pt-2">
          <ToggleRow
            label={t("settings.headlessMode")}
            description={t("settings.headlessDescription")}
            checked={props.api.form.headless}
            onChange={(on) => void props.api.saveSwitch("headless", on)}
          />
        </div>
      </Card>
    </Section>
  );
}
