// The run's cookie cache: snapshots that never wait, bootstraps one at a time.
#include "gp_http/cookies.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/scoped_cookies.h"

namespace kavrel::gp_http {
namespace {

// An empty string is a value of its own, distinct from nullopt: set("") reads back as "", and it
// takes set(std::nullopt) to make the cache hold nothing again.
TEST(CookieCache, HoldsWhatWasSetAndStartsEmptyOrFilled) {
  CookieCache empty;
  EXPECT_EQ(empty.get(), std::nullopt);
  empty.set("");
  EXPECT_EQ(empty.get(), "");
  empty.set(std::nullopt);
  EXPECT_EQ(empty.get(), std::nullopt);
  CookieCache filled("NID=1");
  EXPECT_EQ(filled.get(), "NID=1");
}

TEST(CookieCache, ABootstrapThatStartsWhileOneRunsWaitsAndFindsItsValue) {
  CookieCache cache;
  std::optional<std::string> second_found;
  std::atomic<bool> second_done = false;
  std::thread second;
  {
    // The turn lasts as long as first does, so it ends at the closing brace of this block and not
    // at store().
    auto first = cache.begin_bootstrap();
    EXPECT_EQ(first.cached(), std::nullopt);
    second = std::thread([&] {
      auto turn = cache.begin_bootstrap();
      second_found = turn.cached();
      second_done = true;
    });
    // Readers go on while the turn is held; the waiting bootstrap cannot start before the
    // first one ends, whatever the order the threads run in.
    EXPECT_EQ(cache.get(), std::nullopt);
    EXPECT_FALSE(second_done);
    first.store("NID=one");
    EXPECT_EQ(cache.get(), "NID=one");
  }
  // The join has to come after the block: inside it, the thread would still be waiting for first
  // to end. It also orders the write of second_found before the read below, so that variable needs
  // no atomic.
  second.join();
  EXPECT_EQ(second_found, "NID=one");
}

TEST(CookieCache, AFailedBootstrapLeavesTheNextOneToTryAgain) {
  CookieCache cache;
  { auto failed = cache.begin_bootstrap(); }  // nothing stored
  auto next = cache.begin_bootstrap();
  EXPECT_EQ(next.cached(), std::nullopt);
  next.store("");
  EXPECT_EQ(cache.get(), "");
}

// The writer swaps a 3-byte value for a 4096-byte one, so a read that mixed two writes would match
// neither.
TEST(CookieCache, SnapshotsAreWholeValuesUnderConcurrentWrites) {
  CookieCache cache("a=1");
  const std::string longer(4096, 'b');
  std::atomic<bool> stop = false;
  std::thread writer([&] {
    for (int i = 0; !stop; ++i) cache.set(i % 2 == 0 ? longer : std::string("a=1"));
  });
  for (int i = 0; i < 20000; ++i) {
    const auto seen = cache.get();
    ASSERT_TRUE(seen == "a=1" || seen == longer);
  }
  stop = true;
  writer.join();
}

// The guards end in reverse order: none puts back "NID=test", then scoped puts back "old=1".
TEST(ScopedCookies, FillsTheCacheForTheScopeAndRestoresWhatItHeld) {
  CookieCache cache("old=1");
  {
    test::ScopedCookies scoped(cache, "NID=test");
    EXPECT_EQ(cache.get(), "NID=test");
    test::ScopedCookies none(cache, std::nullopt);
    EXPECT_EQ(cache.get(), std::nullopt);
  }
  EXPECT_EQ(cache.get(), "old=1");
}

}  // namespace
}  // namespace kavrel::gp_http
