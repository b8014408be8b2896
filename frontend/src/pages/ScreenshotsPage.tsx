import { PagePlaceholder } from "../components/PagePlaceholder";

export default function ScreenshotsPage() {
  return <PagePlaceholder name="ScreenshotsPage" titleKey="screenshots.title" subtitleKey="screenshots.subtitle" />;
}
