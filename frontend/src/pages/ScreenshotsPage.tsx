import { PagePlaceholder } from "../components/PagePlaceholder";

export default function ScreenshotsPage() {
  return <PagePlaceholder name="ScreenshotsPage" />;
}
