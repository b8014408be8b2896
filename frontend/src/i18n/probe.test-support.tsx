// Mounts the language provider with one text that shows the page's language; for the i18n tests.
import { render } from "solid-js/web";
import { I18nProvider, useI18n } from "./index";

export function mountProbe(host: HTMLElement): { api: ReturnType<typeof useI18n>; dispose: () => void } {
  let api!: ReturnType<typeof useI18n>;
  const Probe = () => {
    api = useI18n();
    return <span>{api.t("nav.settings")}</span>;
  };
  const dispose = render(() => (
    <I18nProvider>
      <Probe />
    </I18nProvider>
  ), host);
  return { api, dispose };
}
