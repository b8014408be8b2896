// The Settings page's form: one copy of the settings per visit, filled from loadSettings on
// mount and written back with saveSettings by "Save Settings" and by the two switches.
import { createSignal } from "solid-js";
import { createStore } from "solid-js/store";
import toast from "solid-toast";
import { DEFAULT_SETTINGS, loadSettings, saveSettings, type FrontendSettings } from "../../stores/settings";
import { choosePreset, describeSave, validateBaseUrl, type UrlProblem } from "./logic";

export type SettingsFormApi = ReturnType<typeof createSettingsForm>;

export function createSettingsForm(t: (key: string) => string) {
  // Empty address and model until the settings arrive; the switches start on.
  const [form, setForm] = createStore<FrontendSettings>({ ...DEFAULT_SETTINGS, apiBaseUrl: "", modelName: "" });
  const [urlError, setUrlError] = createSignal<UrlProblem | null>(null);
  const [saving, setSaving] = createSignal(false);
  const [loaded, setLoaded] = createSignal(false);

  const load = async () => {
    const settings = await loadSettings();
    setForm({ ...settings });
    setLoaded(true);
  };

  const checkUrl = (): boolean => {
    const problem = validateBaseUrl(form.apiBaseUrl);
    setUrlError(problem);
    return problem === null;
  };

  const setBaseUrl = (value: string) => {
    setForm("apiBaseUrl", value);
    checkUrl();
  };

  const chooseProvider = (provider: string) => {
    const next = choosePreset(
      { provider: form.providerType, baseUrl: form.apiBaseUrl, apiKey: form.apiKey, modelName: form.modelName },
      provider,
    );
    setForm({ providerType: next.provider, apiBaseUrl: next.baseUrl, modelName: next.modelName });
    if (next.baseUrl !== "") checkUrl();
  };

  // The record written to the file: the address and model without stray blanks around them.
  const snapshot = (): FrontendSettings => ({
    apiBaseUrl: form.apiBaseUrl.trim(),
    apiKey: form.apiKey,
    modelName: form.modelName.trim(),
    providerType: form.providerType,
    chromePath: form.chromePath.trim(),
    headless: form.headless,
    cliAuthEnabled: form.cliAuthEnabled,
    competitorCacheDays: form.competitorCacheDays,
  });

  /** Writes the form; says what failed, and whether the rest was kept. True when all saved. */
  const write = async (): Promise<boolean> => {
    const report = describeSave(await saveSettings(snapshot()));
    if (!report.ok) toast.error(report.message ?? t("settings.saveSettings"));
    return report.ok;
  };

  /** "Save Settings": the address and the model must be usable first. */
  const save = async () => {
    if (!checkUrl()) {
      toast.error(t("settings.fixApiBaseUrl"));
      return;
    }
    if (form.modelName.trim() === "") {
      toast.error(t("settings.modelNameRequired"));
      return;
    }
    setSaving(true);
    try {
      if (await write()) toast.success(t("settings.settingsSaved"));
    } finally {
      setSaving(false);
    }
  };

  /** A switch of the page: it takes effect at once, with the rest of the form as it stands. */
  const saveSwitch = async (key: "headless" | "cliAuthEnabled", value: boolean) => {
    setForm(key, value);
    await write();
  };

  return { form, setForm, urlError, checkUrl, setBaseUrl, chooseProvider, save, saveSwitch, saving, load, loaded, snapshot };
}
