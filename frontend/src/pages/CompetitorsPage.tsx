import { PagePlaceholder } from "../components/PagePlaceholder";

export default function CompetitorsPage() {
  return <PagePlaceholder name="CompetitorsPage" titleKey="competitors.title" subtitleKey="competitors.subtitle" />;
}
