import { PagePlaceholder } from "../components/PagePlaceholder";

export default function ResearchPage() {
  return <PagePlaceholder name="ResearchPage" titleKey="nav.research" subtitleKey="research.subtitle" />;
}
