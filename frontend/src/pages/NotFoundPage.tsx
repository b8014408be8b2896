import { PagePlaceholder } from "../components/PagePlaceholder";

export default function NotFoundPage() {
  return <PagePlaceholder name="NotFoundPage" />;
}
