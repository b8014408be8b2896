#include "cli/otp_refusals.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <utility>

namespace kavrel::cli {

namespace {

// Far more than the record ever holds (five short lines); a bigger file is not ours.
constexpr std::size_t kMaxFileBytes = 4096;

std::string failure(const std::filesystem::path& path, std::string_view what, int err) {
  return path.string() + ": " + std::string(what) + ": " + std::strerror(err);
}

std::expected<std::string, std::string> read_all(int fd, const std::filesystem::path& path) {
  std::string text;
  char buffer[1024];
  while (text.size() <= kMaxFileBytes) {
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(text.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(failure(path, "read", errno));
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

// Lines that are not a number are dropped: a damaged record forgets, it never blocks.
std::vector<std::int64_t> parse_times(std::string_view text) {
  std::vector<std::int64_t> times;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    const std::string_view line = text.substr(0, end);
    std::int64_t value = 0;
    const auto [ptr, ec] = std::from_chars(line.data(), line.data() + line.size(), value);
    if (ec == std::errc() && ptr == line.data() + line.size()) times.push_back(value);
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  std::sort(times.begin(), times.end());
  if (times.size() > kMaxRefusals) {
    times.erase(times.begin(), times.end() - static_cast<std::ptrdiff_t>(kMaxRefusals));
  }
  return times;
}

}  // namespace

OtpRefusals::OtpRefusals(int fd, std::filesystem::path path, const runtime::Clock& clock,
                         std::vector<std::int64_t> times)
    : fd_(fd), path_(std::move(path)), clock_(&clock), times_(std::move(times)) {}

OtpRefusals::OtpRefusals(OtpRefusals&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      clock_(other.clock_),
      times_(std::move(other.times_)) {}

OtpRefusals& OtpRefusals::operator=(OtpRefusals&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    clock_ = other.clock_;
    times_ = std::move(other.times_);
  }
  return *this;
}

OtpRefusals::~OtpRefusals() {
  if (fd_ >= 0) ::close(fd_);  // closing drops the lock
}

std::expected<OtpRefusals, std::string> OtpRefusals::open(const std::filesystem::path& data_dir,
                                                          const runtime::Clock& clock) {
  const std::filesystem::path path = data_dir / kRefusalFileName;
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(failure(path, "open", errno));
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    const int err = errno;
    ::close(fd);
    return std::unexpected(failure(path, "lock", err));
  }
  auto text = read_all(fd, path);
  if (!text) {
    ::close(fd);
    return std::unexpected(text.error());
  }
  return OtpRefusals(fd, path, clock, parse_times(*text));
}

std::int64_t OtpRefusals::now_ms() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(clock_->now().time_since_epoch())
      .count();
}

std::optional<std::chrono::seconds> OtpRefusals::locked_for() const {
  if (times_.size() < kMaxRefusals) return std::nullopt;
  const std::int64_t window = std::chrono::milliseconds(kRefusalWindow).count();
  const std::int64_t lockout = std::chrono::milliseconds(kLockout).count();
  const std::int64_t first = times_[times_.size() - kMaxRefusals];
  const std::int64_t latest = times_.back();
  if (latest - first >= window) return std::nullopt;
  const std::int64_t now = now_ms();
  // A record written while the clock ran far ahead would otherwise lock the user out until
  // the clock catches up.
  if (now < latest - lockout) return std::nullopt;
  const std::int64_t left = std::min(latest + lockout - now, lockout);
  if (left <= 0) return std::nullopt;
  return std::chrono::seconds((left + 999) / 1000);
}

std::expected<void, std::string> OtpRefusals::record() {
  times_.push_back(now_ms());
  std::sort(times_.begin(), times_.end());
  if (times_.size() > kMaxRefusals) times_.erase(times_.begin());
  std::string text;
  for (const std::int64_t t : times_) text += std::to_string(t) + "\n";
  if (::ftruncate(fd_, 0) != 0) return std::unexpected(failure(path_, "truncate", errno));
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n =
        ::pwrite(fd_, text.data() + done, text.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::unexpected(failure(path_, "write", n < 0 ? errno : EIO));
    done += static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace kavrel::cli
