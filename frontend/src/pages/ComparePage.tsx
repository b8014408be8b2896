import { PagePlaceholder } from "../components/PagePlaceholder";

export default function ComparePage() {
  return <PagePlaceholder name="ComparePage" titleKey="history.compare" />;
}
