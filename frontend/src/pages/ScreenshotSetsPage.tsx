import { PagePlaceholder } from "../components/PagePlaceholder";

export default function ScreenshotSetsPage() {
  return <PagePlaceholder name="ScreenshotSetsPage" titleKey="screenshotSets.title" />;
}
