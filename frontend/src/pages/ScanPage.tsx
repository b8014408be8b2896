import { PagePlaceholder } from "../components/PagePlaceholder";

export default function ScanPage() {
  return <PagePlaceholder name="ScanPage" titleKey="results.title" />;
}
