/*
 * Builds the text of an event line and the UTC timestamp, date and day number that go with it.
 * Times pass through split_micros first, so the line, the timestamp and the day number agree on
 * instants before 1970 too. The calendar part comes from a per-thread cache of the last second.
 * format_line then joins time, label, target, message and fields in one string, and repairs
 * invalid UTF-8 only at the end, over the whole line.
 */
#include "logging/format.h"

#include <fmt/format.h>

#include <ctime>

#include "text/text.h"

namespace kavrel::logging {

namespace {

constexpr std::string_view kReset = "\x1b[0m";
constexpr std::string_view kDim = "\x1b[2m";
constexpr std::string_view kItalic = "\x1b[3m";

std::string_view level_color(Level level) {
  switch (level) {
    case Level::Error:
      return "\x1b[31m";
    case Level::Warn:
      return "\x1b[33m";
    case Level::Info:
      return "\x1b[32m";
    case Level::Debug:
      return "\x1b[34m";
    case Level::Trace:
      return "\x1b[35m";
  }
  return "";
}

// Seconds since the epoch and microseconds within that second, rounding towards the past.
std::pair<std::int64_t, int> split_micros(TimePoint time) {
  const auto micros =
      std::chrono::duration_cast<std::chrono::microseconds>(time.time_since_epoch()).count();
  std::int64_t secs = micros / 1'000'000;
  std::int64_t frac = micros % 1'000'000;
  // Integer division truncates towards zero, so one microsecond before the epoch gives secs 0 and
  // frac -1; the correction makes that -1 and 999999, which prints as 23:59:59.999999 of the
  // previous day.
  if (frac < 0) {
    frac += 1'000'000;
    secs -= 1;
  }
  return {secs, static_cast<int>(frac)};
}

// "YYYY-MM-DDTHH:MM:SS" of one second; the last one is kept per thread because busy
// threads log many lines within the same second.
const std::string& second_text(std::int64_t secs) {
  // INT64_MIN stands for an empty cache, so the first call on a thread formats its second.
  thread_local std::int64_t cached_secs = INT64_MIN;
  thread_local std::string cached;
  if (secs != cached_secs) {
    std::time_t t = static_cast<std::time_t>(secs);
    std::tm tm{};
    gmtime_r(&t, &tm);
    cached = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1,
                         tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    cached_secs = secs;
  }
  // The reference points into this thread's cache and its text changes with the next different
  // second, so callers copy it at once.
  return cached;
}

void append(std::string& out, std::string_view a) { out.append(a.data(), a.size()); }

}  // namespace

// Four-letter names get a leading space, so the labels are five bytes wide and the targets line
// up.
std::string_view level_label(Level level) {
  switch (level) {
    case Level::Error:
      return "ERROR";
    case Level::Warn:
      return " WARN";
    case Level::Info:
      return " INFO";
    case Level::Debug:
      return "DEBUG";
    case Level::Trace:
      return "TRACE";
  }
  return "?????";
}

std::string format_timestamp(TimePoint time) {
  auto [secs, frac] = split_micros(time);
  return fmt::format("{}.{:06}Z", second_text(secs), frac);
}

std::int64_t utc_day(TimePoint time) {
  auto [secs, frac] = split_micros(time);
  (void)frac;
  std::int64_t day = secs / 86400;
  // Rounds down for times before the epoch: -1 second divides to day 0 with remainder -1 and
  // becomes day -1, while -86400 has remainder 0 and stays day -1.
  if (secs % 86400 < 0) day -= 1;
  return day;
}

std::string format_date(TimePoint time) {
  // Going through utc_day makes the date change at exactly the same instant as the day number.
  const std::chrono::sys_days day{std::chrono::days{utc_day(time)}};
  const std::chrono::year_month_day ymd{day};
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
}

std::string format_line(TimePoint time, Level level, std::string_view target,
                        std::string_view message, std::initializer_list<Field> fields, bool color) {
  auto [secs, frac] = split_micros(time);
  // The 40 covers the fixed 37 bytes: 27 of time, 5 of label and 5 of spaces, colon and newline.
  // The size is only a reservation; appending beyond it still works.
  std::size_t size = 40 + target.size() + message.size();
  for (const auto& f : fields) size += f.name.size() + f.value.size() + 2;
  if (color) size += 32 + 14 * fields.size();

  std::string out;
  out.reserve(size);
  char fraction[16];
  // format_to_n adds no terminating null, so the view below takes its length from the returned
  // end; 42 microseconds gives the 8 bytes ".000042Z".
  auto end = fmt::format_to_n(fraction, sizeof fraction, ".{:06}Z", frac).out;
  const std::string_view frac_text(fraction, static_cast<std::size_t>(end - fraction));

  if (color) append(out, kDim);
  append(out, second_text(secs));
  append(out, frac_text);
  if (color) append(out, kReset);
  out += ' ';
  if (color) append(out, level_color(level));
  append(out, level_label(level));
  if (color) append(out, kReset);
  out += ' ';
  if (color) append(out, kDim);
  append(out, target);
  out += ':';
  if (color) append(out, kReset);
  out += ' ';
  append(out, message);
  for (const auto& f : fields) {
    out += ' ';
    if (color) {
      append(out, kItalic);
      append(out, f.name);
      // Terminal styles add up, so italic is reset before the dim equals sign, and dim before the
      // value.
      append(out, kReset);
      append(out, kDim);
      out += '=';
      append(out, kReset);
    } else {
      append(out, f.name);
      out += '=';
    }
    append(out, f.value);
  }
  out += '\n';
  // Every log file stays UTF-8 text (a reader skips a file that is not): bytes that are not,
  // from a path or a child's output, say, are written as U+FFFD.
  if (!text::is_valid_utf8(out)) return text::from_utf8_lossy(out);
  return out;
}

}  // namespace kavrel::logging
