import { Button } from "../components/Button";
import { ArrowLeftIcon, WarningIcon } from "../components/icons";
import { useI18n } from "../i18n";

export default function NotFoundPage() {
  const { t } = useI18n();
  return (
    <div class="flex min-h-full items-center justify-center p-8" data-page="NotFoundPage">
      <div class="w-full max-w-md rounded-2xl border border-edge bg-surface-card p-10 text-center shadow-sm animate-fade-in">
        <div class="mx-auto mb-4 flex h-12 w-12 items-center justify-center rounded-full bg-warn-bg text-warn">
          <WarningIcon size={24} />
        </div>
        <div class="font-mono text-5xl font-bold tracking-tight text-fg">404</div>
        <h1 class="mt-3 text-lg font-semibold text-fg">{t("notFound.title")}</h1>
        <p class="mt-1 text-sm text-fg-hint">{t("notFound.message")}</p>
        <Button href="/" class="mt-8" icon={<ArrowLeftIcon size={16} />}>
          {t("notFound.backToHome")}
        </Button>
      </div>
    </div>
  );
}
