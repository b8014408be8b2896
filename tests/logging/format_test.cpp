/*
 * Pins the exact text of a log line and of the pieces it is made from: timestamp, date, day
 * number, quoting and field values. at() builds the instants, so the expected text can be written
 * out literally. format_line() joins time, level, target, message and fields, with ANSI codes when
 * its last argument is true, and ends the line with a newline.
 */
#include "logging/format.h"

#include <gtest/gtest.h>

#include <chrono>

#include "logging/log.h"

namespace kavrel::logging {
namespace {

using namespace std::chrono;

// sys_days counts from the 1970 epoch in UTC, so the result does not depend on the machine's time
// zone.
TimePoint at(int y, unsigned m, unsigned d, int hh, int mm, int ss, long micros) {
  return sys_days{year{y} / month{m} / day{d}} + hours{hh} + minutes{mm} + seconds{ss} +
         microseconds{micros};
}

TEST(Format, TimestampIsUtcWithSixFractionalDigits) {
  EXPECT_EQ(format_timestamp(at(2025, 3, 1, 12, 34, 56, 123456)), "2025-03-01T12:34:56.123456Z");
  EXPECT_EQ(format_timestamp(at(2025, 3, 1, 0, 0, 0, 7)), "2025-03-01T00:00:00.000007Z");
  // Nanoseconds are cut, not rounded.
  EXPECT_EQ(format_timestamp(at(1999, 12, 31, 23, 59, 59, 999999) + nanoseconds{999}),
            "1999-12-31T23:59:59.999999Z");
  // The count is negative before the epoch, so it has to be split by rounding down; cutting toward
  // zero would put this instant on 1970-01-01.
  EXPECT_EQ(format_timestamp(TimePoint{} - microseconds{1}), "1969-12-31T23:59:59.999999Z");
}

TEST(Format, DateAndDayFollowUtcMidnight) {
  EXPECT_EQ(format_date(at(2025, 3, 1, 23, 59, 59, 999999)), "2025-03-01");
  EXPECT_EQ(format_date(at(2025, 3, 2, 0, 0, 0, 0)), "2025-03-02");
  EXPECT_EQ(utc_day(at(2025, 3, 2, 0, 0, 0, 0)) - utc_day(at(2025, 3, 1, 23, 59, 59, 999999)), 1);
  EXPECT_EQ(utc_day(TimePoint{}), 0);
  // Flooring gives day -1 here; plain integer division would give 0, the same day as the epoch
  // itself.
  EXPECT_EQ(utc_day(TimePoint{} - microseconds{1}), -1);
}

TEST(Format, PlainLine) {
  const auto t = at(2025, 3, 1, 12, 34, 56, 123456);
  EXPECT_EQ(format_line(t, Level::Info, "kavrel::settings", "Loaded settings from disk",
                        {field("path", "/home/me/Library/settings.json")}, false),
            "2025-03-01T12:34:56.123456Z  INFO kavrel::settings: Loaded settings from disk "
            "path=/home/me/Library/settings.json\n");
  // Levels are right-aligned in five columns, so WARN and INFO follow two spaces and ERROR one.
  EXPECT_EQ(
      format_line(t, Level::Warn, "kavrel::db", "slow", {field("ms", 1500), field("n", 2)}, false),
      "2025-03-01T12:34:56.123456Z  WARN kavrel::db: slow ms=1500 n=2\n");
  EXPECT_EQ(format_line(t, Level::Error, "x", "boom", {}, false),
            "2025-03-01T12:34:56.123456Z ERROR x: boom\n");
  EXPECT_EQ(format_line(t, Level::Debug, "x", "m", {debug_field("q", "a \"b\"")}, false),
            "2025-03-01T12:34:56.123456Z DEBUG x: m q=\"a \\\"b\\\"\"\n");
  EXPECT_EQ(format_line(t, Level::Trace, "x", "m", {}, false),
            "2025-03-01T12:34:56.123456Z TRACE x: m\n");
}

TEST(Format, ColouredLineDimsTimeAndTargetAndColoursTheLevel) {
  const auto t = at(2025, 3, 1, 12, 34, 56, 123456);
  // Code 2 is dim, 3 italic, 32 green and 0 resets. The padding space of the level lies inside its
  // colour.
  EXPECT_EQ(format_line(t, Level::Info, "kavrel::db", "opened", {field("path", "/x")}, true),
            "\x1b[2m2025-03-01T12:34:56.123456Z\x1b[0m \x1b[32m INFO\x1b[0m "
            "\x1b[2mkavrel::db:\x1b[0m opened \x1b[3mpath\x1b[0m\x1b[2m=\x1b[0m/x\n");
  EXPECT_NE(format_line(t, Level::Error, "x", "m", {}, true).find("\x1b[31mERROR\x1b[0m"),
            std::string::npos);
  EXPECT_NE(format_line(t, Level::Warn, "x", "m", {}, true).find("\x1b[33m WARN\x1b[0m"),
            std::string::npos);
}

TEST(Format, QuotedEscapesLikeADebugString) {
  EXPECT_EQ(quoted("plain"), "\"plain\"");
  EXPECT_EQ(quoted("a \"b\" \\ c"), "\"a \\\"b\\\" \\\\ c\"");
  EXPECT_EQ(quoted("l1\nl2\r\t"), "\"l1\\nl2\\r\\t\"");
  // The length is passed because the text starts with a NUL, which would end a plain C string at
  // once.
  EXPECT_EQ(quoted(std::string_view("\0\x1b\x7f", 3)), "\"\\0\\u{1b}\\u{7f}\"");
  EXPECT_EQ(quoted("caf\xc3\xa9 \xe2\x9c\x93"), "\"caf\xc3\xa9 \xe2\x9c\x93\"");
  // C2 85 is valid UTF-8 for the control character U+0085, so it is escaped by code point, while
  // the printable characters above pass unchanged.
  EXPECT_EQ(quoted("\xc2\x85"), "\"\\u{85}\"");
  EXPECT_EQ(quoted("it's"), "\"it's\"");
}

TEST(Format, FieldWritesValuesPlainly) {
  EXPECT_EQ(field("n", 42).value, "42");
  EXPECT_EQ(field("ok", true).value, "true");
  EXPECT_EQ(field("path", std::string("/a b/c")).value, "/a b/c");
  EXPECT_EQ(field("x", 1.5).value, "1.5");
}

}  // namespace
}  // namespace kavrel::logging
