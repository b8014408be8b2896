/*
 * Pins how a filter text becomes a yes or no for a level and a target. The built-in default is
 * checked first, then parse() with texts it accepts and texts it refuses, and last
 * from_env_value(), which answers a refused or absent text with the default instead of an error.
 * Targets match by whole `::` segments, and the longest match decides.
 */
#include "logging/filter.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kavrel::logging {
namespace {

using L = Level;

TEST(Filter, DefaultPassesInfoEverywhereAndDebugForOurModules) {
  const Filter& f = Filter::default_filter();
  EXPECT_TRUE(f.enabled(L::Info, "hyper"));
  EXPECT_TRUE(f.enabled(L::Error, "hyper"));
  EXPECT_FALSE(f.enabled(L::Debug, "hyper"));
  EXPECT_TRUE(f.enabled(L::Debug, "kavrel"));
  EXPECT_TRUE(f.enabled(L::Debug, "kavrel::db"));
  EXPECT_TRUE(f.enabled(L::Debug, "kavrel::scan_engine::steps"));
  EXPECT_FALSE(f.enabled(L::Trace, "kavrel::db"));
  // A longer name that merely starts with the same letters is another target.
  EXPECT_FALSE(f.enabled(L::Debug, "kavrelish"));
  EXPECT_FALSE(f.enabled(L::Debug, "kavrel_x::db"));
}

TEST(Filter, ParsesDirectives) {
  struct Case {
    const char* value;
    L level;
    const char* target;
    bool expected;
  };
  // For "debug,kavrel::db=trace" the target kavrel::dbx is not under kavrel::db, so the bare debug
  // applies to it: Trace fails and Debug passes.
  const Case cases[] = {
      {"warn", L::Warn, "x", true},
      {"warn", L::Info, "x", false},
      {"WARN", L::Warn, "x", true},
      {" debug , kavrel::db = trace ", L::Trace, "kavrel::db::query", true},
      {"debug,kavrel::db=trace", L::Trace, "kavrel::dbx", false},
      {"debug,kavrel::db=trace", L::Debug, "kavrel::dbx", true},
      // The most specific directive decides, whatever the order.
      {"kavrel::db=error,kavrel=trace", L::Debug, "kavrel::db", false},
      {"kavrel=trace,kavrel::db=error", L::Debug, "kavrel::db", false},
      {"kavrel=trace,kavrel::db=error", L::Debug, "kavrel::net", true},
      // Later directives of the same target win.
      {"kavrel=trace,kavrel=warn", L::Info, "kavrel", false},
      {"trace,off", L::Error, "x", false},
      {"info,kavrel=off", L::Error, "kavrel::db", false},
      // Without a bare level, only the named targets pass.
      {"kavrel=info", L::Error, "other", false},
      {"kavrel=info", L::Info, "kavrel::ai", true},
      {"info,,", L::Info, "x", true},
  };
  for (const auto& c : cases) {
    auto f = Filter::parse(c.value);
    // The ASSERT leaves the test on a refused text, since the next line dereferences f.
    ASSERT_TRUE(f.has_value()) << c.value;
    EXPECT_EQ(f->enabled(c.level, c.target), c.expected)
        << c.value << " / " << c.target << " / " << static_cast<int>(c.level);
  }
}

// One bad directive spoils the whole text: "info,kavrel=debug,x" has two good parts and still
// gives nothing. Empty pieces are tolerated only beside a real directive, so "info,," parses above
// while "," does not.
TEST(Filter, MalformedFilterTextsAreRejected) {
  for (const char* value : {"", " ", ",", "verbose", "kavrel=loud", "=info", "kavrel=", "a=b=c",
                            "kavrel[span]=info", "my target=info", "info,kavrel=debug,x"}) {
    EXPECT_FALSE(Filter::parse(value).has_value()) << '"' << value << '"';
  }
}

TEST(Filter, EnvironmentValueFallsBackToTheDefault) {
  const char* cases[] = {nullptr, "", "kavrel=debugg", "\xff\xfe", "info,kavrel=debug,zzz"};
  for (const char* value : cases) {
    Filter f = Filter::from_env_value(value);
    EXPECT_TRUE(f.enabled(L::Debug, "kavrel::db")) << (value ? value : "(unset)");
    EXPECT_FALSE(f.enabled(L::Trace, "kavrel::db"));
    EXPECT_TRUE(f.enabled(L::Info, "other"));
    EXPECT_FALSE(f.enabled(L::Debug, "other"));
  }
  // A well-formed text replaces the default, so a bare trace opens a target that the default holds
  // at Info.
  Filter trace = Filter::from_env_value("trace");
  EXPECT_TRUE(trace.enabled(L::Trace, "other"));
}

}  // namespace
}  // namespace kavrel::logging
