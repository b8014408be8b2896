import { PagePlaceholder } from "../components/PagePlaceholder";

export default function ScreenshotBuilderPage() {
  return <PagePlaceholder name="ScreenshotBuilderPage" titleKey="screenshots.title" />;
}
