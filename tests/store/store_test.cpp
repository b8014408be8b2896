// The store vocabulary: each store's name and code, both ways, and its JSON form.
#include "store/store.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kavrel::store {
namespace {

TEST(Store, NamesAndCodesOfBothStores) {
  struct Case {
    Store store;
    std::string_view name, code;
  };
  const Case cases[] = {
      {Store::GooglePlay, "Google Play", "google_play"},
      {Store::AppStore, "App Store", "app_store"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(name(c.store), c.name);
    EXPECT_EQ(code(c.store), c.code);
    EXPECT_EQ(from_name(c.name), c.store);
    EXPECT_EQ(from_code(c.code), c.store);
    // A name is not a code and a code is not a name.
    EXPECT_EQ(from_name(c.code), std::nullopt);
    EXPECT_EQ(from_code(c.name), std::nullopt);
  }
  static_assert(name(Store::GooglePlay) == "Google Play");
  static_assert(from_code("app_store") == Store::AppStore);
}

TEST(Store, OtherTextsAreNoStore) {
  for (std::string_view other : {"", "google play", "Google play", " Google Play", "GooglePlay",
                                 "APP_STORE", "app_store ", "play", "ios"}) {
    EXPECT_EQ(from_name(other), std::nullopt) << other;
    EXPECT_EQ(from_code(other), std::nullopt) << other;
  }
}

TEST(Store, JsonFormIsTheCode) {
  EXPECT_EQ(json::to_json(Store::GooglePlay), json::OrderedJson("google_play"));
  EXPECT_EQ(json::to_json(std::vector<Store>{Store::AppStore, Store::GooglePlay}).dump(),
            R"(["app_store","google_play"])");
  EXPECT_EQ(json::decode_text<Store>(R"("app_store")"), Store::AppStore);
  EXPECT_EQ(json::decode<Store>(json::Json("google_play")), Store::GooglePlay);

  const std::pair<std::string, std::string> bad[] = {
      {R"("Google Play")",
       "unknown variant `Google Play`, expected `google_play` or `app_store` at line 1 column 13"},
      {"1", "invalid type: integer `1`, expected enum Store at line 1 column 1"},
      {"null", "invalid type: null, expected enum Store at line 1 column 4"},
  };
  for (const auto& [text, error] : bad) {
    auto decoded = json::decode_text<Store>(text);
    ASSERT_FALSE(decoded.has_value()) << text;
    EXPECT_EQ(decoded.error(), error) << text;
  }
}

}  // namespace
}  // namespace kavrel::store
