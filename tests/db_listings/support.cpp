/*
 * Builds one fixed listing whose store and language alone vary, so tests can keep several apart by
 * that pair and compare the rest with known text.
 */
#include "support.h"

namespace kavrel::db::listings_testing {

StoreListing sample_listing(std::string store, std::string language) {
  StoreListing l;
  l.project_id = 1;
  l.store = std::move(store);
  l.language = std::move(language);
  l.brand_name = "Habitly";
  l.app_name = "Habitly: Habit Tracker";
  // The line break and the double quotes are characters that JSON text has to escape.
  l.description = "Build habits.\nKeep \"streaks\".";
  l.subtitle = "Daily routines";
  l.keywords = "habit,tracker,routine";
  l.promotional_text = "New: widgets";
  l.whats_new = "Bug fixes";
  l.short_description = "Track habits";
  l.screenshots_json = "[]";
  l.image_assets = "{}";
  l.feature_graphic = "";
  l.preview_video_url = "https://video.example/1";
  l.app_url = "";
  l.screenshot_project_id = 0;
  l.target_keywords = "[\"habit\"]";
  l.listing_group_id = 0;
  return l;
}

}  // namespace kavrel::db::listings_testing
