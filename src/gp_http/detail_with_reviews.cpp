/*
 * Reads an app's detail and then two review pages, one after another on the calling thread, and
 * joins the pages into one list. Only a failed detail read fails the call. The overload that takes
 * a cache just supplies the readers and the sleeper; the other does the work, so it can run
 * without network or real waiting.
 */
#include "gp_http/detail_with_reviews.h"

#include <string>
#include <unordered_set>

#include "gp_http/reviews.h"
#include "gp_http/search.h"
#include "logging/log.h"
#include "runtime/seams.h"
#include "text/text.h"

namespace kavrel::gp_http {
namespace {

constexpr std::string_view kLog = "kavrel::gp_http";

}  // namespace

void merge_newest_reviews(std::vector<StoreReview>& merged,
                          const std::vector<StoreReview>& newest) {
  // Owns its keys: push_back below may reallocate `merged`, which could leave views into its texts
  // dangling.
  std::unordered_set<std::string> seen;
  seen.reserve(merged.size());
  for (const StoreReview& review : merged)
    seen.emplace(text::truncate_chars(review.text, kReviewKeyChars));
  // `seen` is not extended here: with key A in `merged`, newest keys B, B, A append both Bs and
  // drop A. Empty texts share the empty key.
  for (const StoreReview& review : newest) {
    if (!seen.contains(std::string(text::truncate_chars(review.text, kReviewKeyChars))))
      merged.push_back(review);
  }
}

DetailReaders real_detail_readers(const CookieCache& cookies) {
  // Both lambdas hold a reference, since a CookieCache cannot be copied.
  return DetailReaders{[&cookies](std::string_view app_id, std::string_view language) {
                         return fetch_gp_app_detail(cookies, app_id, language);
                       },
                       [&cookies](std::string_view app_id, std::string_view language,
                                  std::uint8_t sort, std::uint32_t count) {
                         return fetch_gp_reviews(cookies, app_id, language, sort, count);
                       }};
}

std::expected<AppDetail, std::string> fetch_gp_app_detail_with_reviews(const CookieCache& cookies,
                                                                       std::string_view app_id,
                                                                       std::string_view language) {
  return fetch_gp_app_detail_with_reviews(app_id, language, real_detail_readers(cookies),
                                          runtime::default_sleeper());
}

std::expected<AppDetail, std::string> fetch_gp_app_detail_with_reviews(std::string_view app_id,
                                                                       std::string_view language,
                                                                       const DetailReaders& readers,
                                                                       runtime::Sleeper& sleeper) {
  auto detail = readers.fetch_detail(app_id, language);
  if (!detail) return std::unexpected(std::move(detail.error()));
  auto reviews = [&](std::uint8_t sort) {
    return readers.fetch_reviews(app_id, language, sort, kDetailReviewPageCount);
  };

  std::vector<StoreReview> merged;

  // The first page waits too, because the detail request has only just ended; the two pauses add
  // 400 ms even when a review read fails.
  sleeper.sleep_for(kDetailReviewPause);
  auto low_rated = reviews(kReviewSortLowRated);
  if (low_rated) {
    LOG_INFO(kLog, "GP low-rated reviews fetched", logging::field("app_id", app_id),
             logging::field("count", low_rated->size()));
    // Moved only after the log line has read the size.
    merged = std::move(*low_rated);
  } else {
    LOG_WARN(kLog, "Failed to fetch GP low-rated reviews", logging::field("app_id", app_id),
             logging::field("error", low_rated.error()));
  }

  sleeper.sleep_for(kDetailReviewPause);
  auto newest = reviews(kReviewSortNewest);
  if (newest) {
    LOG_INFO(kLog, "GP newest reviews fetched", logging::field("app_id", app_id),
             logging::field("count", newest->size()));
    // If the low-rated read failed, `merged` is empty and every newest review is appended. With 40
    // of each and 5 newest ones already present, 75 remain.
    merge_newest_reviews(merged, *newest);
  } else {
    LOG_WARN(kLog, "Failed to fetch GP newest reviews", logging::field("app_id", app_id),
             logging::field("error", newest.error()));
  }

  // The merged list replaces the detail's own reviews, so an empty one must not be assigned.
  if (!merged.empty()) {
    LOG_INFO(kLog, "GP reviews merged into detail", logging::field("app_id", app_id),
             logging::field("review_count", merged.size()));
    detail->reviews = std::move(merged);
  }
  return detail;
}

}  // namespace kavrel::gp_http
