import { PagePlaceholder } from "../components/PagePlaceholder";

export default function ListingDetailPage() {
  return <PagePlaceholder name="ListingDetailPage" titleKey="listings.title" />;
}
