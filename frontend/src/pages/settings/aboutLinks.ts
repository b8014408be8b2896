// Where the About card's links go, and how they read. Builds may point them elsewhere with
// VITE_KAVREL_WEBSITE_URL / VITE_KAVREL_SOCIAL_URL (and the _LABEL variants).
const env = import.meta.env as Record<string, string | undefined>;

function pick(name: string, fallback: string): string {
  const value = env[name];
  return typeof value === "string" && value.trim() !== "" ? value.trim() : fallback;
}

export const ABOUT_LINKS = {
  website: pick("VITE_KAVREL_WEBSITE_URL", "https://kavrel.app"),
  websiteLabel: pick("VITE_KAVREL_WEBSITE_LABEL", "kavrel.app"),
  social: pick("VITE_KAVREL_SOCIAL_URL", "https://x.com/kavrelapp"),
  socialLabel: pick("VITE_KAVREL_SOCIAL_LABEL", "@kavrelapp"),
};
