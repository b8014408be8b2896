import { For } from "solid-js";
import { PageHeader } from "../components/PageHeader";
import { Select } from "../components/Select";
import { LOCALES, LOCALE_NAMES, useI18n } from "../i18n";
import { setTheme, themeSetting, type ThemeSetting } from "../stores/theme";

const THEMES: { value: ThemeSetting; key: string }[] = [
  { value: "light", key: "settings.themeLight" },
  { value: "dark", key: "settings.themeDark" },
  { value: "system", key: "settings.themeSystem" },
];

// The preferences part of the Settings page; the other sections join it later.
export default function SettingsPage() {
  const { t, locale, setLocale } = useI18n();
  return (
    <section class="animate-fade-in" data-page="SettingsPage">
      <PageHeader title={t("settings.title")} subtitle={t("settings.subtitle")} />
      <div class="mx-auto max-w-3xl space-y-6 px-8 py-6">
        <div class="rounded-xl border border-edge bg-surface-card p-6">
          <h2 class="text-base font-semibold text-fg">{t("settings.appearance")}</h2>
          <p class="mt-1 text-sm text-fg-hint">{t("settings.appearanceDescription")}</p>
          <div class="mt-4 inline-flex rounded-lg border border-edge bg-surface p-1" role="radiogroup" aria-label={t("settings.theme")}>
            <For each={THEMES}>
              {(theme) => (
                <button
                  type="button"
                  role="radio"
                  aria-checked={themeSetting() === theme.value}
                  data-theme-option={theme.value}
                  onClick={() => void setTheme(theme.value)}
                  class={`rounded-md px-4 py-1.5 text-sm transition-colors ${
                    themeSetting() === theme.value ? "bg-surface-card font-medium text-fg shadow-sm" : "text-fg-hint hover:text-fg"
                  }`}
                >
                  {t(theme.key)}
                </button>
              )}
            </For>
          </div>
          <p class="mt-3 text-xs text-fg-faint">{t("settings.themeNote")}</p>
        </div>
        <div class="rounded-xl border border-edge bg-surface-card p-6">
          <h2 class="text-base font-semibold text-fg">{t("settings.displayLanguage")}</h2>
          <p class="mt-1 text-sm text-fg-hint">{t("settings.languageDescription")}</p>
          <div class="mt-4 w-64" data-locale-select>
            <Select value={locale()} options={LOCALES.map((l) => ({ value: l, label: LOCALE_NAMES[l] }))} onChange={setLocale} />
          </div>
          <p class="mt-3 text-xs text-fg-faint">{t("settings.languageChangeNote")}</p>
        </div>
      </div>
    </section>
  );
}
