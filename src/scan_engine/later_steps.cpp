// Steps 3 to 5. Until competitor details, review pain points, new keywords and volume and
// difficulty are read, these steps only keep the run's state consistent: the combined
// keyword list is the seed list, and step 5 makes its closing writes.
#include <fmt/format.h>

#include "db/database.h"
#include "logging/log.h"
#include "scan_engine/run_state.h"

namespace kavrel::scan_engine {
namespace {

// Part G of step 5: the error count (when there is one) and one rank entry per result. The
// rank history records the opportunity score in its position column.
void closing_writes(Run& run) {
  if (run.error_count > 0) {
    if (auto saved = run.db.update_scan_error_count(run.row_id(), run.error_count); !saved)
      LOG_WARN(kLogTarget, fmt::format("Error count update failed: {}", saved.error().message));
  }
  for (const auto& result : run.results)
    (void)run.db.save_rank_entry(result.translated_keyword, result.language, result.store,
                                 result.opportunity_score, run.row_id());
}

}  // namespace

void step3_competitor_details(Run& run) {
  // The details of the competitors in run.competitor_map and the keywords extracted from
  // them come here; the extracted keywords are appended before the de-duplication.
  std::vector<std::string> combined = run.seed_keywords;
  run.combined_keywords = dedupe_case_insensitive(combined);
}

void step4_review_pain_points(Run& /*run*/) {
  // The low-star reviews stored by step 3 are summarised here.
}

void step5_volume_and_difficulty(Run& run) {
  // Parts A-F (new keywords, their translations and searches, then volume and difficulty
  // for every result) come here.
  closing_writes(run);
}

}  // namespace kavrel::scan_engine
