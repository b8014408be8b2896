// The listing, favourite and backup tests' helpers, on top of the shared database fixtures:
// a listing with every text field set.
#pragma once

#include <string>

#include "support/db/db_fixtures.h"

namespace kavrel::db::listings_testing {

using db::testing::exec;
using db::testing::rows;
using db::testing::scalar;
using db::testing::TestDb;
using DbTest = db::testing::DbFixture;

// A listing with every text field set to something recognisable.
StoreListing sample_listing(std::string store = "app_store", std::string language = "en");

}  // namespace kavrel::db::listings_testing
