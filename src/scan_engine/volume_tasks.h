// The volume probes of step 5: one task per keyword result, estimating its search volume on
// its store, counting itself as finished and reporting every 50th and the last probe.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "runtime/seams.h"
#include "scan_engine/listener.h"
#include "scan_engine/scan.h"

namespace kavrel::scan_engine {

// Probes in flight at once per store.
inline constexpr std::size_t kGpVolumeProbesInFlight = 5;
inline constexpr std::size_t kAsVolumeProbesInFlight = 1;

// One result to probe: its translated keyword, language, position in the scan's results
// and store.
struct VolumeJob {
  std::string keyword;
  std::string language;
  std::uint64_t index = 0;
  std::string store;
};

// Shared by every probe of the step, both stores.
struct VolumeCounters {
  std::atomic<std::uint32_t> done{0};
  std::uint32_t total = 0;
  // Set when the step stops taking values: a probe that ends afterwards says nothing and
  // hands nothing back.
  std::atomic<bool> abandoned{false};
};

struct VolumeContext {
  const StoreReaders& readers;  // complete (see with_real_readers)
  runtime::Sleeper& sleeper;
  runtime::Rng& rng;
  ScanListener& listener;
};

// (index, volume)
using VolumeOutcome = std::pair<std::uint64_t, double>;

// The estimate (readers.estimate_gp_volume / estimate_as_volume), then the progress
// message "[{done}/{total}] scored..." when done is a multiple of 50 or the total, then the
// hand-back. Nothing when the step was abandoned meanwhile.
std::optional<VolumeOutcome> gp_volume_task(const VolumeJob& job, VolumeCounters& counters,
                                            const VolumeContext& context);
std::optional<VolumeOutcome> as_volume_task(const VolumeJob& job, VolumeCounters& counters,
                                            const VolumeContext& context);

}  // namespace kavrel::scan_engine
