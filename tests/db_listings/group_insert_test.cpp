// Adding a language to a listing group only when the group doesn't have it yet, with the
// check and the insert as one step.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "support.h"

namespace kavrel::db::listings_testing {
namespace {

// Exercises create_listing_unless_language_taken, which stores a listing only if its group has
// none in that language and reports through `created` whether the returned listing is new or the
// one already there. A first listing lends its id as the group number to candidates built by
// member(), and row counts through raw() show what was really stored. The last test makes the call
// from several threads, so the check and the insert must hold together across connections too.
class GroupInsertTest : public DbTest {
 protected:
  StoreListing create(StoreListing l) {
    auto got = db().create_listing(l);
    EXPECT_TRUE(got.has_value()) << got.error().message;
    return got ? *got : StoreListing{};
  }
  StoreListing member(std::uint64_t group, std::string store, std::string language) {
    StoreListing l = sample_listing(std::move(store), std::move(language));
    l.listing_group_id = group;
    return l;
  }
};

TEST_F(GroupInsertTest, StoresANewLanguageInTheGroup) {
  const StoreListing en = create(sample_listing("app_store", "en"));
  auto added = db().create_listing_unless_language_taken(member(en.id, "google_play", "de"));
  ASSERT_TRUE(added.has_value()) << added.error().message;
  EXPECT_TRUE(added->created);
  EXPECT_NE(added->listing.id, en.id);
  EXPECT_EQ(added->listing.listing_group_id, en.id);
  EXPECT_EQ(added->listing.language, "de");
  EXPECT_EQ(added->listing.created_at.size(), 19u);
  auto read = db().get_listing_by_id(added->listing.id);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(*read, added->listing);
}

TEST_F(GroupInsertTest, RefusesALanguageTheGroupHasInAnyStore) {
  const StoreListing en = create(sample_listing("app_store", "en"));
  const StoreListing de = create(member(en.id, "app_store", "de"));
  create(sample_listing("app_store", "fr"));  // another group's language blocks nothing

  struct Case {
    const char* store;
    const char* language;
    bool created;
  };
  const Case cases[] = {
      {"app_store", "de", false},   {"google_play", "de", false},  // the store is not compared
      {"app_store", "en", false},   {"app_store", "DE", true},     // byte for byte
      {"app_store", "de-DE", true}, {"app_store", "fr", true},
  };
  // Stored cases stay in the table, so each later case also meets the rows that earlier ones
  // added. The count is therefore taken anew for each case.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.store) + " " + c.language);
    auto before = scalar(raw(), "SELECT COUNT(*) FROM store_listings");
    auto added = db().create_listing_unless_language_taken(member(en.id, c.store, c.language));
    ASSERT_TRUE(added.has_value()) << added.error().message;
    EXPECT_EQ(added->created, c.created);
    if (!c.created) {
      EXPECT_EQ(scalar(raw(), "SELECT COUNT(*) FROM store_listings"), before);
      // A refusal hands back the listing that holds the language, so google_play with de returns
      // the app_store listing.
      EXPECT_EQ(added->listing.id, std::string(c.language) == "de" ? de.id : en.id);
    }
  }
}

// Store and language are equal in both listings, yet both are stored, because group 0 makes each
// one the head of its own group.
TEST_F(GroupInsertTest, GroupZeroStartsAGroupWithoutACheck) {
  create(sample_listing("app_store", "en"));
  auto added = db().create_listing_unless_language_taken(sample_listing("app_store", "en"));
  ASSERT_TRUE(added.has_value()) << added.error().message;
  EXPECT_TRUE(added->created);
  EXPECT_EQ(added->listing.listing_group_id, added->listing.id);
}

// Several writers, on this connection and on a second one to the same file (as another
// process would have), add the same language at once: exactly one listing is stored.
TEST_F(GroupInsertTest, ConcurrentAddsOfOneLanguageStoreOne) {
  const StoreListing en = create(sample_listing("app_store", "en"));
  auto other = Database::init(file().parent_path());
  ASSERT_TRUE(other.has_value()) << other.error().message;

  constexpr int kWriters = 8;
  std::atomic<int> created{0};
  std::atomic<int> refused{0};
  std::atomic<int> failed{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> writers;
  for (int i = 0; i < kWriters; ++i) {
    Database& target = i % 2 == 0 ? db() : *other;
    // i is copied because the loop moves on while the thread runs. The pointer keeps each thread
    // on the Database picked for it: even i on db(), odd i on the second.
    writers.emplace_back([&, i, target_ptr = &target] {
      while (!go.load()) std::this_thread::yield();
      auto added = target_ptr->create_listing_unless_language_taken(
          member(en.id, i % 3 == 0 ? "google_play" : "app_store", "ja"));
      if (!added) {
        ++failed;
      } else if (added->created) {
        ++created;
      } else {
        ++refused;
      }
    });
  }
  // The writers spin until this, so their calls start close together instead of in the order the
  // threads were made.
  go = true;
  for (auto& t : writers) t.join();
  // A writer that loses the race must be refused, not get an error: 8 calls give 1 created, 7
  // refused and 0 failed.
  EXPECT_EQ(failed.load(), 0);
  EXPECT_EQ(created.load(), 1);
  EXPECT_EQ(refused.load(), kWriters - 1);
  EXPECT_EQ(scalar(raw(), "SELECT COUNT(*) FROM store_listings WHERE language = 'ja'"), "1");
}

}  // namespace
}  // namespace kavrel::db::listings_testing
