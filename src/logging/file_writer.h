// The daily log files behind a bounded, never-blocking queue: logging threads hand over
// finished lines; one writer thread appends them to kavrel.log.YYYY-MM-DD (UTC date).
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace kavrel::logging {

inline constexpr std::size_t kQueueCapacity = 128'000;
inline constexpr std::string_view kFilePrefix = "kavrel.log";

// A bounded multi-producer, single-consumer queue of lines (Vyukov's array queue):
// producers never wait, a full queue refuses the line.
//
// The slot array is reserved at its full size but costs nothing until used: it comes
// zeroed from calloc (fresh pages from the system for an array this large), each slot's
// sequence number is kept relative to its index so that zero is a slot's starting state,
// and lines live in raw storage built on push. A short run touches the few pages its
// lines land in instead of the whole array.
class LineQueue {
 public:
  struct Item {
    std::string line;
    std::int64_t day = 0;  // UTC day of the event, which picks the file
  };

  explicit LineQueue(std::size_t capacity);
  ~LineQueue();  // the single consumer, after every producer is done
  LineQueue(const LineQueue&) = delete;
  LineQueue& operator=(const LineQueue&) = delete;

  bool try_push(Item&& item);
  bool try_pop(Item& out);  // the single consumer only
  bool has_item() const;    // the single consumer only
  std::size_t capacity() const { return capacity_; }

 private:
  struct alignas(64) Slot {
    std::size_t seq_offset;  // the Vyukov sequence number minus the slot's index
    alignas(Item) unsigned char item[sizeof(Item)];
  };
  std::size_t load_seq(std::size_t index, std::memory_order order) const;
  void store_seq(std::size_t index, std::size_t seq, std::memory_order order);
  Item* item_at(std::size_t index);

  const std::size_t capacity_;
  void* block_;  // from calloc, one slot larger than needed for the alignment
  Slot* slots_;  // capacity_ slots inside block_, on a 64-byte boundary
  alignas(64) std::atomic<std::size_t> head_{0};  // next position to write
  alignas(64) std::atomic<std::size_t> tail_{0};  // next position to read
};

// "kavrel.log.2025-03-01" for that day (days since 1970-01-01, UTC).
std::string daily_file_name(std::int64_t day);

class FileWriter {
 public:
  // Opens the file of `today` in `dir` (creating it when missing) and starts the writer
  // thread. Errors: "initializing rolling file appender failed: <system error>" or a
  // message that the writer thread could not be started.
  static std::expected<std::unique_ptr<FileWriter>, std::string> start(
      const std::filesystem::path& dir, std::int64_t today, std::size_t capacity = kQueueCapacity);

  // A writer for `dir` with neither file nor thread yet: a process that never logs opens
  // nothing. begin() opens them.
  static std::unique_ptr<FileWriter> idle(const std::filesystem::path& dir,
                                          std::size_t capacity = kQueueCapacity);

  // Opens the file of `today` and starts the thread (nothing when already running). Errors as
  // for start(), or "the log writer has stopped" after stop().
  std::expected<void, std::string> begin(std::int64_t today);

  // Whether begin() has succeeded: only then does submit() take lines.
  bool running() const { return running_.load(std::memory_order_acquire); }
  bool stopped() const { return closed_.load(std::memory_order_acquire); }

  ~FileWriter();  // stop()

  // Hands a line to the writer thread; false when the queue is full (counted as dropped) or
  // the writer has stopped. Never waits.
  bool submit(std::string&& line, std::int64_t day);

  // Writes what is queued, then ends the writer thread. Later lines are refused and a writer
  // that never began never will.
  void stop();

  std::uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }
  std::uint64_t written() const { return written_.load(std::memory_order_relaxed); }

 private:
  FileWriter(std::filesystem::path dir, std::int64_t day, int fd, std::size_t capacity);
  void run();
  bool drain();  // writes everything queued; true when there was anything
  void write_batch(std::string& batch, std::int64_t day);
  bool open_day(std::int64_t day);

  std::filesystem::path dir_;
  std::int64_t day_;
  int fd_;
  bool reported_open_failure_ = false;
  std::string batch_;  // writer thread only
  LineQueue queue_;
  std::mutex begin_mutex_;  // begin() against stop()
  std::atomic<bool> running_{false};
  std::atomic<bool> closed_{false};
  std::atomic<bool> sleeping_{false};
  std::atomic<std::uint32_t> wake_{0};
  std::atomic<std::uint64_t> dropped_{0};
  std::atomic<std::uint64_t> written_{0};
  std::thread thread_;
};

}  // namespace kavrel::logging
