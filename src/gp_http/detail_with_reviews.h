// A Google Play app detail together with its reviews: the low-rated ones first, then the
// newest ones that are not already among them. Blocking: run it on a worker thread. The
// pauses between the requests go through a Sleeper.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "gp_http/cookies.h"
#include "gp_http/records.h"

namespace kavrel::runtime {
class Sleeper;
}

namespace kavrel::gp_http {

inline constexpr std::uint8_t kReviewSortLowRated = 3;
inline constexpr std::uint8_t kReviewSortNewest = 2;
inline constexpr std::uint32_t kDetailReviewPageCount = 40;
inline constexpr std::chrono::milliseconds kDetailReviewPause{200};
// Reviews whose texts agree in this many leading characters count as the same review.
inline constexpr std::size_t kReviewKeyChars = 80;

// Appends to `merged` every review of `newest` whose key (first 80 characters of its text)
// is not the key of a review that was in `merged` before the call. Newest reviews are not
// compared with each other.
void merge_newest_reviews(std::vector<StoreReview>& merged, const std::vector<StoreReview>& newest);

// Where the detail and its review pages are read from; both members are set.
struct DetailReaders {
  using Detail = std::function<std::expected<AppDetail, std::string>(std::string_view app_id,
                                                                     std::string_view language)>;
  using Reviews = std::function<std::expected<std::vector<StoreReview>, std::string>(
      std::string_view app_id, std::string_view language, std::uint8_t sort, std::uint32_t count)>;

  Detail fetch_detail;
  Reviews fetch_reviews;
};

// The real readers (fetch_gp_app_detail, fetch_gp_reviews), sending what `cookies` holds.
// The cache must outlive them.
DetailReaders real_detail_readers(const CookieCache& cookies);

// The detail of fetch_gp_app_detail (whose error is this call's error) with up to 40
// low-rated and 40 newest reviews merged into it; failed review reads are logged and leave
// fewer reviews. Without any review the detail keeps the reviews it came with. Waits 200 ms
// before each review page through the runtime's default Sleeper.
std::expected<AppDetail, std::string> fetch_gp_app_detail_with_reviews(const CookieCache& cookies,
                                                                       std::string_view app_id,
                                                                       std::string_view language);

// The same through the given readers, waiting through `sleeper`.
std::expected<AppDetail, std::string> fetch_gp_app_detail_with_reviews(std::string_view app_id,
                                                                       std::string_view language,
                                                                       const DetailReaders& readers,
                                                                       runtime::Sleeper& sleeper);

}  // namespace kavrel::gp_http
