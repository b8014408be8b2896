#include "scan_engine/scan_claim.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "logging/log.h"
#include "scan_engine/steps.h"

namespace kavrel::scan_engine {

namespace {

std::string errno_text(int err) { return std::strerror(err); }

// Opens (or makes, for the owner alone) a lock file; never follows a symbolic link, and the
// descriptor is not inherited by child processes (a browser must not keep a scan's lock).
std::expected<int, std::string> open_lock_file(const std::filesystem::path& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(path.string() + ": " + errno_text(errno));
  return fd;
}

// 0 when locked, else the errno of the refusal (EWOULDBLOCK: someone holds it).
int lock_file(int fd, bool wait) {
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB));
  } while (rc != 0 && errno == EINTR);
  return rc == 0 ? 0 : errno;
}

// The start lock of a folder, held for the life of the guard.
class StartLock {
 public:
  StartLock(const std::filesystem::path& folder, bool wait) {
    auto fd = open_lock_file(folder / kScanStartLockName);
    if (!fd) {
      error_ = fd.error();
      return;
    }
    if (const int err = lock_file(*fd, wait); err != 0) {
      error_ = err == EWOULDBLOCK ? std::string() : errno_text(err);
      busy_ = err == EWOULDBLOCK;
      ::close(*fd);
      return;
    }
    fd_ = *fd;
  }
  ~StartLock() {
    if (fd_ >= 0) ::close(fd_);  // closing the descriptor drops the lock
  }
  StartLock(const StartLock&) = delete;
  StartLock& operator=(const StartLock&) = delete;

  bool held() const { return fd_ >= 0; }
  bool busy() const { return busy_; }
  const std::string& error() const { return error_; }

 private:
  int fd_ = -1;
  bool busy_ = false;
  std::string error_;
};

}  // namespace

std::filesystem::path scan_lock_path(const std::filesystem::path& folder, std::uint64_t scan_id) {
  return folder / ("scan-" + std::to_string(scan_id) + ".lock");
}

ScanClaim::ScanClaim(ScanClaim&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

ScanClaim& ScanClaim::operator=(ScanClaim&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

ScanClaim::~ScanClaim() { release(); }

void ScanClaim::release() {
  if (fd_ < 0) return;
  // Removed while still locked: a sweep that opened the old file just before finds it free
  // only after the row has its final status, which it then leaves alone.
  ::unlink(path_.c_str());
  ::close(fd_);
  fd_ = -1;
}

std::expected<ScanClaim, std::string> ScanClaim::take(const std::filesystem::path& folder,
                                                      std::uint64_t scan_id) {
  ScanClaim claim;
  claim.path_ = scan_lock_path(folder, scan_id);
  auto fd = open_lock_file(claim.path_);
  if (!fd) return std::unexpected(fd.error());
  if (const int err = lock_file(*fd, false); err != 0) {
    ::close(*fd);
    return std::unexpected(
        claim.path_.string() + ": " +
        (err == EWOULDBLOCK ? std::string("held by another process") : errno_text(err)));
  }
  claim.fd_ = *fd;
  return claim;
}

ClaimedScan create_claimed_scan(db::Database& database,
                                const std::function<db::Result<std::int64_t>()>& create) {
  const std::filesystem::path folder = database.database_folder();
  if (folder.empty()) return ClaimedScan{create(), ScanClaim{}};

  const StartLock start(folder, /*wait=*/true);
  if (!start.held()) {
    LOG_WARN(kLogTarget, "Scan start lock unavailable; the scan runs unclaimed",
             logging::field("error", start.error()));
  }
  ClaimedScan out{create(), ScanClaim{}};
  if (!out.id || *out.id < 0) return out;
  auto claim = ScanClaim::take(folder, static_cast<std::uint64_t>(*out.id));
  if (claim) {
    out.claim = std::move(*claim);
  } else {
    LOG_WARN(kLogTarget, "Scan could not be claimed; it runs unclaimed",
             logging::field("scan_id", *out.id), logging::field("error", claim.error()));
  }
  return out;
}

std::expected<std::size_t, std::string> close_orphaned_scans(db::Database& database) {
  auto running = database.scans_in_progress();
  if (!running) return std::unexpected("Failed to read running scans: " + running.error().message);
  if (running->empty()) return 0;
  const std::filesystem::path folder = database.database_folder();
  if (folder.empty()) return 0;

  // Never waits: a scan being created right now is claimed in a moment, and the sweep can
  // wait for the next start.
  const StartLock start(folder, /*wait=*/false);
  if (!start.held()) {
    if (start.busy()) return 0;
    return std::unexpected("Failed to take the scan start lock: " + start.error());
  }

  std::size_t closed = 0;
  for (const std::uint64_t id : *running) {
    // Taking the claim succeeds only when its owner is gone (or never claimed it).
    auto claim = ScanClaim::take(folder, id);
    if (!claim) continue;
    auto done = database.close_interrupted_scan(id);
    if (!done) {
      return std::unexpected("Failed to close scan #" + std::to_string(id) + ": " +
                             done.error().message);
    }
    if (*done) {
      ++closed;
      LOG_INFO(kLogTarget, "Closed a scan left running by a process that has ended",
               logging::field("scan_id", id));
    }
  }
  return closed;
}

}  // namespace kavrel::scan_engine
