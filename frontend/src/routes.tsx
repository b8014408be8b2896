import { Navigate, Route } from "@solidjs/router";
import { lazy } from "solid-js";
import ResearchPage from "./pages/ResearchPage";
import NotFoundPage from "./pages/NotFoundPage";

// The window opens on the research page; every other page comes in its own chunk when first
// visited, so the first paint waits for the shell and that one page only.
const SettingsPage = lazy(() => import("./pages/SettingsPage"));
const InsightsPage = lazy(() => import("./pages/InsightsPage"));
const CompetitorsPage = lazy(() => import("./pages/CompetitorsPage"));
const ListingsPage = lazy(() => import("./pages/ListingsPage"));
const ListingDetailPage = lazy(() => import("./pages/ListingDetailPage"));
const ScreenshotsPage = lazy(() => import("./pages/ScreenshotsPage"));
const ScreenshotSetsPage = lazy(() => import("./pages/ScreenshotSetsPage"));
const ScreenshotBuilderPage = lazy(() => import("./pages/ScreenshotBuilderPage"));
const ScanPage = lazy(() => import("./pages/ScanPage"));
const ComparePage = lazy(() => import("./pages/ComparePage"));

// <Navigate> replaces the current history entry, so chained redirects
// ("/results/7" -> "/history" -> "/") leave no entries behind.
const redirect = (href: string) => () => <Navigate href={href} />;

/** Matched in this order; the last entry catches every other path. */
export function AppRoutes() {
  return (
    <>
      <Route path="/" component={ResearchPage} />
      <Route path="/settings" component={SettingsPage} />
      <Route path="/history" component={redirect("/")} />
      <Route path="/insights" component={InsightsPage} />
      <Route path="/competitors" component={CompetitorsPage} />
      <Route path="/listings" component={ListingsPage} />
      <Route path="/listings/:id" component={ListingDetailPage} />
      <Route path="/listing-builder" component={redirect("/listings")} />
      <Route path="/screenshots" component={ScreenshotsPage} />
      <Route path="/screenshot-sets" component={ScreenshotSetsPage} />
      <Route path="/screenshot-builder/:id?" component={ScreenshotBuilderPage} />
      <Route path="/scan/:scanId" component={ScanPage} />
      <Route path="/results/:scanId" component={redirect("/history")} />
      <Route path="/results" component={redirect("/history")} />
      <Route path="/analytics" component={redirect("/insights")} />
      <Route path="/rank-tracker" component={redirect("/insights")} />
      <Route path="/favorites" component={redirect("/history")} />
      <Route path="/compare/:idA/:idB" component={ComparePage} />
      <Route path="/projects" component={redirect("/")} />
      <Route path="*404" component={NotFoundPage} />
    </>
  );
}
