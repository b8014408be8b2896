// The Settings page: the AI connection, store credentials and preferences on the left; the
// browser, command-line access, data, feedback and About on the right. One form per visit,
// written by "Save Settings" and, at once, by the headless and access switches.
import { onMount } from "solid-js";
import { PageHeader } from "../components/PageHeader";
import { useI18n } from "../i18n";
import { BrowserSection } from "./settings/BrowserSection";
import { CliAccessSection } from "./settings/CliAccessSection";
import { ConnectionSection } from "./settings/ConnectionSection";
import { DataSection } from "./settings/DataSection";
import { AboutSection, FeedbackSection } from "./settings/FeedbackAboutSections";
import { createSettingsForm } from "./settings/form";
import { PreferencesSection } from "./settings/PreferencesSection";
import { StoreCredentialsSection } from "./settings/StoreCredentialsSection";

export default function SettingsPage() {
  const { t } = useI18n();
  const api = createSettingsForm(t);
  onMount(() => void api.load());

  return (
    <section class="animate-fade-in" data-page="SettingsPage" data-settings-loaded={api.loaded() ? "true" : "false"}>
      <PageHeader title={t("settings.title")} subtitle={t("settings.subtitle")} />
      <div class="mx-auto grid max-w-6xl items-start gap-x-6 gap-y-8 px-8 py-6 lg:grid-cols-2">
        <div class="space-y-8">
          <ConnectionSection api={api} />
          <StoreCredentialsSection />
          <PreferencesSection />
        </div>
        <div class="space-y-8">
          <BrowserSection api={api} />
          <CliAccessSection api={api} />
          <DataSection api={api} />
          <FeedbackSection />
          <AboutSection />
        </div>
      </div>
    </section>
  );
}
