// Registered command-line clients.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "db_test_support.h"

namespace kavrel::db::testing {
namespace {

class CliClients : public DbTest {};

TEST_F(CliClients, RegisterListUseAndRevoke) {
  // The list call returns a result object wrapping the vector, so -> reaches the vector directly;
  // the second listing below is checked first because its rows are read one by one.
  EXPECT_TRUE(db().list_cli_clients()->empty());
  const auto id = db().insert_cli_client("ci runner", "kavrel-cli-1");
  ASSERT_TRUE(id) << id.error().message;
  auto clients = db().list_cli_clients();
  ASSERT_TRUE(clients);
  ASSERT_EQ(clients->size(), 1u);
  EXPECT_EQ((*clients)[0].id, static_cast<std::uint64_t>(*id));
  EXPECT_EQ((*clients)[0].name, "ci runner");
  EXPECT_EQ((*clients)[0].keychain_ref, "kavrel-cli-1");
  EXPECT_EQ((*clients)[0].last_used_step, 0u);
  // Nineteen characters is the length of "2024-01-01 00:00:00": ten for the date, one space, eight
  // for the time. The value itself depends on the clock, so only its shape is checked.
  EXPECT_EQ((*clients)[0].created_at.size(), 19u);

  ASSERT_TRUE(db().update_last_used_step(*id, 57000000));
  EXPECT_EQ(db().list_cli_clients()->at(0).last_used_step, 57000000u);
  ASSERT_TRUE(db().update_last_used_step(*id, 12));  // the comparison is the caller's
  EXPECT_EQ(db().list_cli_clients()->at(0).last_used_step, 12u);
  EXPECT_TRUE(db().update_last_used_step(999, 5));  // unknown id: nothing to change

  // The delete hands back the keychain reference of the row it removed. A second delete of the
  // same id finds no row and fails, unlike the step update above, which succeeds for an unknown
  // id.
  EXPECT_EQ(db().delete_cli_client(*id).value(), "kavrel-cli-1");
  EXPECT_TRUE(db().list_cli_clients()->empty());
  auto again = db().delete_cli_client(*id);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, "Query returned no rows");
}

// The two names differ, so only the shared reference can cause the refusal, and the count shows
// that the first row stays alone.
TEST_F(CliClients, KeychainReferenceIsUnique) {
  ASSERT_TRUE(db().insert_cli_client("a", "ref"));
  auto dup = db().insert_cli_client("b", "ref");
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().message, "UNIQUE constraint failed: cli_clients.keychain_ref");
  EXPECT_EQ(scalar(raw(), "SELECT COUNT(*) FROM cli_clients"), "1");
}

TEST_F(CliClients, ClientsOfTheSameSecondListNewestRowFirst) {
  for (const char* ref : {"r1", "r2", "r3"}) ASSERT_TRUE(db().insert_cli_client(ref, ref));
  // Three quick inserts may or may not fall in one second. Giving all of them the same time makes
  // the tie certain, so r3, r2, r1 can only come from the tie-break.
  exec(raw(), "UPDATE cli_clients SET created_at = '2024-01-01 00:00:00'");
  auto clients = db().list_cli_clients();
  ASSERT_TRUE(clients) << clients.error().message;
  ASSERT_EQ(clients->size(), 3u);
  EXPECT_EQ((*clients)[0].keychain_ref, "r3");
  EXPECT_EQ((*clients)[1].keychain_ref, "r2");
  EXPECT_EQ((*clients)[2].keychain_ref, "r1");
}

TEST_F(CliClients, NewestFirstAndMissingStepReadsAsZero) {
  ASSERT_TRUE(db().insert_cli_client("old", "r1"));
  ASSERT_TRUE(db().insert_cli_client("new", "r2"));
  exec(raw(),
       "UPDATE cli_clients SET created_at = '2024-01-01 00:00:00' WHERE name = 'old';"
       "UPDATE cli_clients SET created_at = '2024-06-01 00:00:00', last_used_step = NULL "
       "WHERE name = 'new';");
  auto clients = db().list_cli_clients();
  ASSERT_TRUE(clients) << clients.error().message;
  ASSERT_EQ(clients->size(), 2u);
  EXPECT_EQ((*clients)[0].name, "new");
  EXPECT_EQ((*clients)[0].last_used_step, 0u);
  EXPECT_EQ((*clients)[1].name, "old");

  // One unreadable row fails the whole list, although "new" is still valid. last_used_step is the
  // column reported as index 3.
  exec(raw(), "UPDATE cli_clients SET last_used_step = -3 WHERE name = 'old'");
  auto bad = db().list_cli_clients();
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "Integer -3 out of range at index 3");
}

TEST(CliClientJson, FieldOrder) {
  // The members are filled by position, so reordering them in CliClient changes what this line
  // builds as well as the expected text.
  CliClient c{2, "agent", "kavrel-cli-x", 57000000, "2024-01-01 00:00:00"};
  EXPECT_EQ(json::to_compact(to_json(c)),
            R"({"id":2,"name":"agent","keychain_ref":"kavrel-cli-x","last_used_step":57000000,)"
            R"("created_at":"2024-01-01 00:00:00"})");
}

}  // namespace
}  // namespace kavrel::db::testing
