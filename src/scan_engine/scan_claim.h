// Which process runs a scan. While a process runs a scan it holds an exclusive lock (flock)
// on "scan-<id>.lock" in the database's folder; the kernel drops that lock however the
// process ends (a crash, SIGKILL, a power cut). A row still "scanning" whose lock nobody
// holds was left by a process that is gone, and is closed the way a stopped scan closes.
//
// A second lock, "scan-start.lock", covers the short moment between inserting a scan row and
// locking it, so that a sweep in another process never finds a new row unclaimed.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>

#include "db/database.h"

namespace kavrel::scan_engine {

inline constexpr std::string_view kScanStartLockName = "scan-start.lock";

// "scan-<id>.lock" in `folder`.
std::filesystem::path scan_lock_path(const std::filesystem::path& folder, std::uint64_t scan_id);

// A held lock on one scan's lock file. Moving hands it on; dropping it gives the scan up and
// removes the file.
class ScanClaim {
 public:
  ScanClaim() = default;  // holds nothing
  ScanClaim(ScanClaim&& other) noexcept;
  ScanClaim& operator=(ScanClaim&& other) noexcept;
  ScanClaim(const ScanClaim&) = delete;
  ScanClaim& operator=(const ScanClaim&) = delete;
  ~ScanClaim();

  // Locks the scan's file in `folder`, waiting for nobody: an error when another process
  // holds it or the file can't be made.
  static std::expected<ScanClaim, std::string> take(const std::filesystem::path& folder,
                                                    std::uint64_t scan_id);

  bool held() const { return fd_ >= 0; }

 private:
  void release();

  int fd_ = -1;
  std::filesystem::path path_;
};

// A new scan row and this process's claim on it.
struct ClaimedScan {
  db::Result<std::int64_t> id;
  ScanClaim claim;  // holds nothing when the row could not be claimed (logged)
};

// Inserts a scan row through `create` and claims it, both under the start lock of the
// database's folder. A database without a folder (in memory) gets an unclaimed row.
ClaimedScan create_claimed_scan(db::Database& database,
                                const std::function<db::Result<std::int64_t>()>& create);

// Closes every row left "scanning" whose claim no process holds ("done" with results,
// "error" without) and returns how many it closed. When another process is creating a
// scan at this very moment, the sweep is left to a later start (0).
std::expected<std::size_t, std::string> close_orphaned_scans(db::Database& database);

}  // namespace kavrel::scan_engine
