import { PagePlaceholder } from "../components/PagePlaceholder";

export default function ListingsPage() {
  return <PagePlaceholder name="ListingsPage" titleKey="listings.title" subtitleKey="listings.subtitle" />;
}
