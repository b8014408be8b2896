import { useI18n } from "../i18n";
import { PageHeader } from "./PageHeader";

// Stand-in for a page that is not built yet: its header, so every route is reachable and named.
export function PagePlaceholder(props: { name: string; titleKey: string; subtitleKey?: string }) {
  const { t } = useI18n();
  return (
    <section class="animate-fade-in" data-page={props.name}>
      <PageHeader title={t(props.titleKey)} subtitle={props.subtitleKey ? t(props.subtitleKey) : undefined} />
    </section>
  );
}
