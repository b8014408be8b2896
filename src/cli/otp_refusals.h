// The record of refused one-time passwords that keeps six digits from being guessed by brute
// force: after kMaxRefusals codes were refused within kRefusalWindow, every attempt is
// refused for kLockout, whatever the code.
//
// Each command-line run is a new process, so the record is a file of the data folder (the
// owner's alone, 0600): the times of the latest refusals, one per line in milliseconds since
// the Unix epoch. The gate holds an exclusive lock on it from its check to its verdict, so
// runs started in parallel are judged one after another and can't all slip past the limit.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/seams.h"

namespace kavrel::cli {

inline constexpr std::size_t kMaxRefusals = 5;
inline constexpr std::chrono::seconds kRefusalWindow{60};
inline constexpr std::chrono::seconds kLockout{60};
inline constexpr std::string_view kRefusalFileName = "otp-refusals";

class OtpRefusals {
 public:
  // Opens (or makes) the record in `data_dir` and locks it, waiting while another run holds
  // it. Times come from `clock`.
  static std::expected<OtpRefusals, std::string> open(const std::filesystem::path& data_dir,
                                                      const runtime::Clock& clock);

  OtpRefusals(OtpRefusals&& other) noexcept;
  OtpRefusals& operator=(OtpRefusals&& other) noexcept;
  OtpRefusals(const OtpRefusals&) = delete;
  OtpRefusals& operator=(const OtpRefusals&) = delete;
  ~OtpRefusals();  // unlocks

  // How much longer attempts are refused (whole seconds, rounded up), or nothing when an
  // attempt may go ahead. A record from a clock far ahead of now is not held against the
  // user.
  std::optional<std::chrono::seconds> locked_for() const;

  // Adds a refusal at the clock's current time.
  std::expected<void, std::string> record();

 private:
  OtpRefusals(int fd, std::filesystem::path path, const runtime::Clock& clock,
              std::vector<std::int64_t> times);

  std::int64_t now_ms() const;

  int fd_ = -1;
  std::filesystem::path path_;
  const runtime::Clock* clock_;
  std::vector<std::int64_t> times_;  // oldest first, at most kMaxRefusals
};

}  // namespace kavrel::cli
