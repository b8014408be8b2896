// Every progress value a scan reports, in one place. A front end draws its progress bar
// from these, so they are part of what a run looks like from outside: some stages report a
// smaller value than the stage before them (the cookie stage and the scan row come after
// the connectivity check). The engine sends them exactly as they are; the listeners show
// the highest value so far (MonotonicProgress), so a percentage never goes back.
//
// A stage that reports many times moves through a span: its value is
// start + span * done / total, computed in float.
#pragma once

namespace kavrel::scan_engine::progress {

// Start, AI check, cookies, scan row.
inline constexpr float kStart = 0.0f;
inline constexpr float kLanguages = 0.02f;
inline constexpr float kScanRow = 0.05f;
inline constexpr float kCookieBootstrap = 0.06f;
inline constexpr float kCookiesDone = 0.08f;
inline constexpr float kConnectivityCheck = 0.09f;
inline constexpr float kConnectivityOk = 0.1f;

// Step 1: seed keywords.
inline constexpr float kStep1 = 0.1f;
inline constexpr float kBrainstorming = 0.11f;
inline constexpr float kCustomKeywords = 0.12f;
inline constexpr float kLanguageSeeds = 0.14f;  // each language's brainstorm, or its failure

// Step 2: competitor search.
inline constexpr float kStep2 = 0.16f;
inline constexpr float kSearchPlan = 0.16f;  // "{} total searches: {} cached, ..."
inline constexpr float kSearchResultsStart = 0.16f;
inline constexpr float kSearchResultsSpan = 0.3f;
inline constexpr float kCompetitorsFound = 0.46f;

// Step 3: competitor details and keyword extraction.
inline constexpr float kStep3 = 0.48f;
inline constexpr float kDetailsStart = 0.48f;
inline constexpr float kDetailsSpan = 0.12f;
inline constexpr float kDetailsDone = 0.60f;
inline constexpr float kExtracting = 0.62f;
inline constexpr float kExtracted = 0.64f;

// Step 4: review pain points.
inline constexpr float kStep4 = 0.66f;
inline constexpr float kAnalyzingReviews = 0.68f;
inline constexpr float kReviewsDone = 0.70f;

// Step 5: new keywords, volume and difficulty.
inline constexpr float kStep5 = 0.72f;
inline constexpr float kTranslating = 0.73f;
inline constexpr float kNewKeywordPlan = 0.74f;
inline constexpr float kNewKeywordSearchesStart = 0.74f;
inline constexpr float kNewKeywordSearchesSpan = 0.06f;
inline constexpr float kNewKeywordsDone = 0.81f;
inline constexpr float kScoringStart = 0.82f;
inline constexpr float kScoringSpan = 0.15f;
inline constexpr float kScored = 0.97f;

// Endings.
inline constexpr float kErrorSummary = 0.99f;
inline constexpr float kDone = 1.0f;

}  // namespace kavrel::scan_engine::progress
