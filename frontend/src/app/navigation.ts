// What the sidebar offers and when an item counts as the current page.

export interface NavItem {
  path: string;
  labelKey: string;
  icon: "search" | "chart" | "users" | "document" | "image" | "settings";
}

export const MAIN_NAV: NavItem[] = [
  { path: "/", labelKey: "nav.research", icon: "search" },
  { path: "/insights", labelKey: "nav.insights", icon: "chart" },
  { path: "/competitors", labelKey: "nav.competitors", icon: "users" },
  { path: "/listings", labelKey: "nav.listings", icon: "document" },
  { path: "/screenshots", labelKey: "nav.screenshots", icon: "image" },
];

export const BOTTOM_NAV: NavItem[] = [{ path: "/settings", labelKey: "nav.settings", icon: "settings" }];

/**
 * "/" only on itself; Screenshots also on the sets page and the builder; Listings also on a
 * listing's detail page; any other item on its path and below.
 */
export function isNavActive(itemPath: string, currentPath: string): boolean {
  if (itemPath === "/") return currentPath === "/";
  if (itemPath === "/screenshots") return currentPath.startsWith("/screenshot");
  if (itemPath === "/listings") return currentPath.startsWith("/listing");
  return currentPath.startsWith(itemPath);
}

export const SIDEBAR_COLLAPSED_KEY = "kavrel-sidebar-collapsed";

export function readSidebarCollapsed(): boolean {
  try {
    return localStorage.getItem(SIDEBAR_COLLAPSED_KEY) === "true";
  } catch {
    return false;
  }
}

export function writeSidebarCollapsed(collapsed: boolean): void {
  try {
    localStorage.setItem(SIDEBAR_COLLAPSED_KEY, collapsed ? "true" : "false");
  } catch {
    // The state then lasts for this page load only.
  }
}
