// Right column, last: feedback to the maker and the About card.
import { Show, createSignal, onMount } from "solid-js";
import toast from "solid-toast";
import { Button, Select, TextInput } from "../../components";
import { useI18n } from "../../i18n";
import { errorText, getAppVersion, invoke, openUrl } from "../../shell";
import { FEEDBACK_LIMIT } from "./logic";
import { ABOUT_LINKS } from "./aboutLinks";
import { Card, ExternalIcon, HeartIcon, MessageIcon, Section } from "./ui";
import logo from "../../assets/logo.svg";

export function FeedbackSection() {
  const { t } = useI18n();
  const [kind, setKind] = createSignal("bug");
  const [text, setText] = createSignal("");
  const [sending, setSending] = createSignal(false);

  const submit = async () => {
    if (text().trim() === "") return;
    setSending(true);
    try {
      await invoke("cmd_submit_feedback", { feedbackType: kind(), message: text() });
      toast.success(t("settings.feedbackSuccess"));
      setText("");
    } catch (e) {
      toast.error(errorText(e));
    } finally {
      setSending(false);
    }
  };

  return (
    <Section id="feedback" label={t("settings.sectionFeedback")}>
      <Card id="feedback" icon={<MessageIcon size={18} />} tint="link" title={t("settings.sendFeedback")} description={t("settings.sendFeedbackDescription")}>
        <div data-feedback-type class="w-56">
          <Select
            value={kind()}
            options={[
              { value: "bug", label: t("settings.reportBugLabel") },
              { value: "feature", label: t("settings.requestFeatureLabel") },
              { value: "general", label: t("settings.generalFeedback") },
            ]}
            onChange={setKind}
          />
        </div>
        <div data-field="feedback">
          <TextInput multiline rows={4} value={text()} placeholder={t("settings.feedbackPlaceholder")} onInput={setText} />
          <div class="mt-1.5 flex justify-end">
            <span data-feedback-counter class={`font-mono text-[11px] ${text().length > FEEDBACK_LIMIT ? "text-danger" : "text-fg-faint"}`}>
              {text().length}/2000
            </span>
          </div>
        </div>
        <div data-action="submit-feedback" class="flex justify-end">
          <Button icon={<MessageIcon size={15} />} loading={sending()} disabled={text().trim() === ""} onClick={() => void submit()}>
            {t("settings.submitFeedback")}
          </Button>
        </div>
      </Card>
    </Section>
  );
}

export function AboutSection() {
  const { t } = useI18n();
  const [version, setVersion] = createSignal("");
  onMount(async () => {
    try {
      setVersion(await getAppVersion());
    } catch {
      // Left empty.
    }
  });

  const link = (label: string, href: string, shown: string) => (
    <div class="flex items-center justify-between gap-3 px-4 py-2.5 text-sm">
      <span class="text-fg-hint">{label}</span>
      <button
        type="button"
        class="inline-flex items-center gap-1.5 font-medium text-link hover:underline"
        onClick={() => void openUrl(href).catch((e) => toast.error(errorText(e)))}
      >
        {shown}
        <ExternalIcon size={13} />
      </button>
    </div>
  );

  return (
    <Section id="about" label={t("settings.sectionAbout")}>
      <Card id="about">
        <div class="flex items-center gap-4">
          <img src={logo} alt="" class="h-12 w-12 rounded-2xl shadow-sm" />
          <div class="min-w-0">
            <h2 class="text-base font-semibold text-fg">{t("settings.aboutKavrel")}</h2>
            <p class="mt-0.5 text-xs leading-relaxed text-fg-hint">{t("settings.aboutDescription")}</p>
          </div>
        </div>
        <div class="divide-y divide-edge-subtle rounded-xl border border-edge-subtle bg-surface">
          <div class="flex items-center justify-between gap-3 px-4 py-2.5 text-sm">
            <span class="text-fg-hint">{t("settings.version")}</span>
            <span data-app-version class="font-mono text-fg-secondary">
              <Show when={version() !== ""} fallback="—">
                v{version()}
              </Show>
            </span>
          </div>
          {link(t("settings.website"), ABOUT_LINKS.website, ABOUT_LINKS.websiteLabel)}
          {link(t("settings.twitterX"), ABOUT_LINKS.social, ABOUT_LINKS.socialLabel)}
        </div>
        <p class="flex items-center justify-center gap-1.5 text-[11px] text-fg-faint">
          <HeartIcon size={12} class="text-danger" />
          {t("settings.madeWithCare")}
        </p>
      </Card>
    </Section>
  );
}
