/*
 * Moves finished log lines from the threads that log to one writer thread, which appends them in
 * batches to a file per UTC day. submit() pushes onto a bounded queue and wakes the writer if it
 * sleeps; run() drains the queue and waits on a counter when nothing is left. Once begin() has
 * started the thread, the file descriptor, the current day and the batch are the thread's own and
 * need no lock. stop() joins it before the destructor closes the file.
 */
#include "logging/file_writer.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <system_error>

namespace kavrel::logging {

namespace {

constexpr std::size_t kBatchBytes = 256 * 1024;

// Log files are the user's alone: new ones are made 0600.
int open_append(const std::filesystem::path& path) {
  return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
}

// Writes everything or gives up on a real error (a full disk loses lines, not the process).
void write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

// ---- LineQueue -------------------------------------------------------------------------

LineQueue::LineQueue(std::size_t capacity)
    : capacity_(capacity == 0 ? 1 : capacity), block_(std::calloc(capacity_ + 1, sizeof(Slot))) {
  if (block_ == nullptr) throw std::bad_alloc();
  void* aligned = block_;
  // calloc doesn't promise 64-byte alignment. The spare slot leaves std::align room to move the
  // start forward and still fit capacity_ slots, so the result isn't null.
  std::size_t space = (capacity_ + 1) * sizeof(Slot);
  slots_ = static_cast<Slot*>(std::align(alignof(Slot), capacity_ * sizeof(Slot), aligned, space));
}

LineQueue::~LineQueue() {
  // The slots are raw storage and free() runs no destructors, so popping the rest is what releases
  // the lines' own memory.
  Item rest;
  while (try_pop(rest)) {
  }
  std::free(block_);
}

std::size_t LineQueue::load_seq(std::size_t index, std::memory_order order) const {
  auto& raw = const_cast<std::size_t&>(slots_[index].seq_offset);
  return std::atomic_ref<std::size_t>(raw).load(order) + index;
}

void LineQueue::store_seq(std::size_t index, std::size_t seq, std::memory_order order) {
  std::atomic_ref<std::size_t>(slots_[index].seq_offset).store(seq - index, order);
}

LineQueue::Item* LineQueue::item_at(std::size_t index) {
  return std::launder(reinterpret_cast<Item*>(slots_[index].item));
}

// A slot's sequence number says whose turn it is: equal to the position, it is free for a
// producer; one above, it is filled for the consumer. With capacity 4, slot 1 starts at 1, becomes
// 2 when position 1 is pushed and 5 when it is popped, which is what position 5 waits for. Stored
// relative to the index, that is 0, 1, 4.
bool LineQueue::try_push(Item&& item) {
  std::size_t pos = head_.load(std::memory_order_relaxed);
  for (;;) {
    const std::size_t index = pos % capacity_;
    std::size_t seq = load_seq(index, std::memory_order_acquire);
    auto diff = static_cast<std::ptrdiff_t>(seq) - static_cast<std::ptrdiff_t>(pos);
    if (diff == 0) {
      // Winning reserves the slot for this thread; losing reloads pos for another try. Relaxed
      // order is enough, since the release store of the sequence number is what hands the item
      // over.
      if (head_.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
        ::new (static_cast<void*>(slots_[index].item)) Item(std::move(item));
        store_seq(index, pos + 1, std::memory_order_release);
        return true;
      }
    } else if (diff < 0) {
      return false;  // full
    } else {
      pos = head_.load(std::memory_order_relaxed);
    }
  }
}

bool LineQueue::has_item() const {
  const std::size_t pos = tail_.load(std::memory_order_relaxed);
  const std::size_t seq = load_seq(pos % capacity_, std::memory_order_acquire);
  return static_cast<std::ptrdiff_t>(seq) - static_cast<std::ptrdiff_t>(pos + 1) >= 0;
}

bool LineQueue::try_pop(Item& out) {
  std::size_t pos = tail_.load(std::memory_order_relaxed);
  const std::size_t index = pos % capacity_;
  std::size_t seq = load_seq(index, std::memory_order_acquire);
  // A slot that is claimed but not yet filled also reads as empty, so a slow producer holds back
  // the lines behind it until it finishes.
  if (static_cast<std::ptrdiff_t>(seq) - static_cast<std::ptrdiff_t>(pos + 1) < 0) return false;
  Item* item = item_at(index);
  out = std::move(*item);
  item->~Item();  // gives the line's memory back now, not when the slot is reused
  tail_.store(pos + 1, std::memory_order_relaxed);
  // Comes last because a producer may build a new item in the slot as soon as it sees this number.
  store_seq(index, pos + capacity_, std::memory_order_release);
  return true;
}

// ---- FileWriter ------------------------------------------------------------------------

std::string daily_file_name(std::int64_t day) {
  const std::chrono::sys_days d{std::chrono::days{day}};
  const std::chrono::year_month_day ymd{d};
  return fmt::format("{}.{:04}-{:02}-{:02}", kFilePrefix, static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
}

FileWriter::FileWriter(std::filesystem::path dir, std::int64_t day, int fd, std::size_t capacity)
    : dir_(std::move(dir)), day_(day), fd_(fd), queue_(capacity) {}

std::expected<std::unique_ptr<FileWriter>, std::string> FileWriter::start(
    const std::filesystem::path& dir, std::int64_t today, std::size_t capacity) {
  auto writer = idle(dir, capacity);
  if (auto begun = writer->begin(today); !begun) return std::unexpected(begun.error());
  return writer;
}

std::unique_ptr<FileWriter> FileWriter::idle(const std::filesystem::path& dir,
                                             std::size_t capacity) {
  return std::unique_ptr<FileWriter>(new FileWriter(dir, 0, -1, capacity));
}

std::expected<void, std::string> FileWriter::begin(std::int64_t today) {
  std::lock_guard lock(begin_mutex_);
  if (running_.load(std::memory_order_relaxed)) return {};
  if (closed_.load(std::memory_order_relaxed)) {
    return std::unexpected(std::string("the log writer has stopped"));
  }
  int fd = open_append(dir_ / daily_file_name(today));
  if (fd < 0) {
    return std::unexpected(
        fmt::format("initializing rolling file appender failed: {}", std::strerror(errno)));
  }
  // Both are set before the thread starts, which makes them visible to it without a lock.
  fd_ = fd;
  day_ = today;
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error& e) {
    ::close(fd_);
    fd_ = -1;
    return std::unexpected(fmt::format("failed to start the log writer thread: {}", e.what()));
  }
  running_.store(true, std::memory_order_release);
  return {};
}

FileWriter::~FileWriter() {
  stop();
  if (fd_ >= 0) ::close(fd_);
}

bool FileWriter::submit(std::string&& line, std::int64_t day) {
  if (closed_.load(std::memory_order_relaxed) || !running()) return false;
  if (!queue_.try_push(LineQueue::Item{std::move(line), day})) {
    dropped_.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  // Pairs with the fence in run(): either the writer sees this line before it sleeps, or
  // we see that it sleeps and wake it.
  std::atomic_thread_fence(std::memory_order_seq_cst);
  // The plain load keeps the usual path cheap; the exchange lets just one of several producers do
  // the waking.
  if (sleeping_.load(std::memory_order_relaxed) && sleeping_.exchange(false)) {
    wake_.fetch_add(1, std::memory_order_release);
    wake_.notify_one();
  }
  return true;
}

void FileWriter::stop() {
  // The writer thread never takes this lock, so joining under it is safe; it keeps a begin()
  // on another thread from starting a thread after this one has looked.
  std::lock_guard lock(begin_mutex_);
  closed_.store(true);
  // There is nothing to join when begin() never succeeded or an earlier stop() has done the work,
  // so the destructor can call this again.
  if (!thread_.joinable()) return;
  wake_.fetch_add(1, std::memory_order_release);
  wake_.notify_one();
  thread_.join();
}

bool FileWriter::open_day(std::int64_t day) {
  const auto path = dir_ / daily_file_name(day);
  int fd = open_append(path);
  if (fd < 0 && errno == ENOENT) {
    // The folder went away (removed by hand): make it again, private, rather than lose the day.
    std::error_code ec;
    // For a dir of /a/b/c this makes /a with default permissions, and the two mkdir calls make
    // /a/b and /a/b/c as 0700. Their errors are ignored because the second open shows whether they
    // worked.
    std::filesystem::create_directories(dir_.parent_path().parent_path(), ec);
    ::mkdir(dir_.parent_path().c_str(), 0700);
    ::mkdir(dir_.c_str(), 0700);
    fd = open_append(path);
  }
  if (fd < 0) {
    if (!reported_open_failure_) {
      std::fprintf(stderr, "kavrel: cannot open log file %s: %s\n", path.c_str(),
                   std::strerror(errno));
      reported_open_failure_ = true;
    }
    return false;
  }
  reported_open_failure_ = false;
  // The old file is closed only once the new one is open, so a failed open leaves the writer with
  // the file it had.
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  day_ = day;
  return true;
}

void FileWriter::write_batch(std::string& batch, std::int64_t day) {
  if (batch.empty()) return;
  if (day != day_ || fd_ < 0) {
    // When the new day's file can't be opened, the old one keeps the lines.
    open_day(day);
  } else {
    // A file removed while open (the logs were cleared) would swallow every later line:
    // start a new one instead.
    struct stat st {};
    if (::fstat(fd_, &st) == 0 && st.st_nlink == 0) open_day(day);
  }
  if (fd_ >= 0) write_all(fd_, batch);
  batch.clear();
}

bool FileWriter::drain() {
  std::string& batch = batch_;
  std::int64_t batch_day = day_;
  std::uint64_t lines = 0;
  bool any = false;
  LineQueue::Item item;
  while (queue_.try_pop(item)) {
    any = true;
    // The size is checked before a line is added, so a batch can pass the limit by its last line.
    // Days can alternate around midnight: 20148, 20149, 20148 make three batches, and the last one
    // goes back to the file of 2025-03-01.
    if (item.day != batch_day || batch.size() >= kBatchBytes) {
      write_batch(batch, batch_day);
      written_.fetch_add(lines, std::memory_order_relaxed);
      lines = 0;
      batch_day = item.day;
    }
    batch += item.line;
    ++lines;
  }
  write_batch(batch, batch_day);
  written_.fetch_add(lines, std::memory_order_relaxed);
  return any;
}

void FileWriter::run() {
  ::pthread_setname_np(::pthread_self(), "kavrel-log");
  batch_.reserve(kBatchBytes + 4096);
  for (;;) {
    if (drain()) continue;
    // Read before the last look at the queue and at closed_: a wake after this point changes the
    // counter, so wait() returns at once instead of sleeping through it.
    const std::uint32_t seen = wake_.load(std::memory_order_acquire);
    sleeping_.store(true);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (queue_.has_item()) {
      sleeping_.store(false);
      continue;
    }
    if (closed_.load()) {
      sleeping_.store(false);
      drain();  // a line may have slipped in between the last look and the close
      return;
    }
    wake_.wait(seen, std::memory_order_acquire);
    // stop() wakes the thread without clearing the flag as submit() does, so it is cleared here.
    sleeping_.store(false);
  }
}

}  // namespace kavrel::logging
