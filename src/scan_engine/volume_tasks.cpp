/*
 * Runs the volume probes for both stores. A task blocks on its store's reader for the estimate,
 * then passes the number to finish_probe, which counts it in the shared VolumeCounters, reports
 * progress and returns it paired with the job's index, so results stay identifiable in whatever
 * order probes end.
 */
#include "scan_engine/volume_tasks.h"

#include <fmt/format.h>

#include "scan_engine/progress.h"

namespace kavrel::scan_engine {
namespace {

std::optional<VolumeOutcome> finish_probe(const VolumeJob& job, double volume,
                                          VolumeCounters& counters, const VolumeContext& context) {
  // Tested before counting, so an abandoned probe neither raises done nor emits a message.
  if (counters.abandoned.load()) return std::nullopt;
  // fetch_add returns the old value, so the + 1 gives this probe a number no other probe gets.
  // With a total of 120, messages go out at 50, 100 and 120.
  const std::uint32_t done = counters.done.fetch_add(1) + 1;
  const std::uint32_t total = counters.total;
  if (done % 50 == 0 || done == total) {
    const float share = static_cast<float>(done) / static_cast<float>(total);
    context.listener.emit("scoring", fmt::format("[{}/{}] scored...", done, total),
                          progress::kScoringStart + progress::kScoringSpan * share);
  }
  return VolumeOutcome{job.index, volume};
}

}  // namespace

std::optional<VolumeOutcome> gp_volume_task(const VolumeJob& job, VolumeCounters& counters,
                                            const VolumeContext& context) {
  const double volume =
      context.readers.estimate_gp_volume(job.keyword, job.language, context.sleeper, context.rng);
  return finish_probe(job, volume, counters, context);
}

std::optional<VolumeOutcome> as_volume_task(const VolumeJob& job, VolumeCounters& counters,
                                            const VolumeContext& context) {
  const double volume =
      context.readers.estimate_as_volume(job.keyword, job.language, context.sleeper, context.rng);
  return finish_probe(job, volume, counters, context);
}

}  // namespace kavrel::scan_engine
