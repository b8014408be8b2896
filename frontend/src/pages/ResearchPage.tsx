import { PagePlaceholder } from "../components/PagePlaceholder";

export default function ResearchPage() {
  return <PagePlaceholder name="ResearchPage" />;
}
