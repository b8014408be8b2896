import { PagePlaceholder } from "../components/PagePlaceholder";

export default function InsightsPage() {
  return <PagePlaceholder name="InsightsPage" titleKey="insights.title" subtitleKey="insights.subtitle" />;
}
