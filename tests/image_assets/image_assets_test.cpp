/*
 * Pins how image data URLs move out of slides JSON into a map from id to data, and back again.
 * extract_image_assets swaps data URLs in the src, image and responsiveSrc props for "asset:"
 * references, merge_assets folds the resulting map into the stored JSON text, and
 * resolve_image_assets puts the data back. prepare_for_storage makes a save in one call and,
 * unlike extract followed by merge, takes the stored ids into account when it numbers new images.
 * Failures come back as an error text in the result, whose opening words tell which input was bad.
 */
#include "image_assets/image_assets.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/json.h"

namespace kavrel::image_assets {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// The four strings differ from each other, so an image that lands under the wrong id shows up as a
// plain text mismatch.
const std::string kPng = "data:image/png;base64,iVBORw0KGgo=";
const std::string kJpg = "data:image/jpeg;base64,/9j/4AAQ";
const std::string kGif = "data:image/gif;base64,R0lGODlh";
const std::string kWebp = "data:image/webp;base64,UklGRg==";

// Slides with one element per props object given.
std::string slides_with(const std::vector<json::Json>& props) {
  // Builds exactly one slide, written with to_compact, so tests can compare whole slides texts and
  // not just single values.
  json::Json elements = json::Json::array();
  for (const auto& p : props) elements.push_back({{"type", "image"}, {"props", p}});
  return json::to_compact(json::Json::array({json::Json{{"elements", elements}, {"id", "s1"}}}));
}

// Looks only at the first slide, which is the only one slides_with makes. The result is a copy;
// changing it does not change the slides text.
json::Json props_of(const std::string& slides, std::size_t element) {
  return json::parse(slides).value()[0]["elements"][element]["props"];
}

TEST(ExtractImageAssets, EmptySlidesGiveEmptyMapAndMergeKeepsEmpty) {
  auto out = extract_image_assets("[]");
  ASSERT_TRUE(out.has_value()) << out.error();
  EXPECT_EQ(out->slides, "[]");
  EXPECT_TRUE(out->assets.empty());
  // Blank stored text counts as no assets at all, just like "{}", and both come out as "{}".
  EXPECT_EQ(merge_assets("{}", out->assets).value(), "{}");
  EXPECT_EQ(merge_assets("", out->assets).value(), "{}");
}

TEST(ExtractImageAssets, SameDataTwiceIsOneAsset) {
  auto out = extract_image_assets(slides_with({{{"src", kPng}}, {{"src", kPng}}}));
  ASSERT_TRUE(out.has_value()) << out.error();
  // Identical data is stored once: the second element gets the id already given to the first, so
  // no img_2 appears.
  ASSERT_EQ(out->assets.size(), 1u);
  EXPECT_EQ(out->assets.at("img_1"), kPng);
  EXPECT_EQ(props_of(out->slides, 0)["src"], "asset:img_1");
  EXPECT_EQ(props_of(out->slides, 1)["src"], "asset:img_1");
}

TEST(ExtractImageAssets, IdsFollowWalkOrderWithResponsiveKeysAscending) {
  // responsiveSrc lists b before a on purpose. Ids go to src, then image, then the responsiveSrc
  // entries by ascending key, so a becomes img_3 and b becomes img_4 whatever order they were
  // written in.
  json::Json props = {
      {"src", kPng}, {"image", kJpg}, {"responsiveSrc", {{"b", kWebp}, {"a", kGif}}}};
  auto out = extract_image_assets(slides_with({props}));
  ASSERT_TRUE(out.has_value()) << out.error();
  const AssetMap expected = {{"img_1", kPng}, {"img_2", kJpg}, {"img_3", kGif}, {"img_4", kWebp}};
  EXPECT_EQ(out->assets, expected);
  const auto p = props_of(out->slides, 0);
  EXPECT_EQ(p["src"], "asset:img_1");
  EXPECT_EQ(p["image"], "asset:img_2");
  EXPECT_EQ(p["responsiveSrc"]["a"], "asset:img_3");
  EXPECT_EQ(p["responsiveSrc"]["b"], "asset:img_4");
}

// The test for a data URL is a case-sensitive match on the prefix "data:image/" and nothing more:
// the bare prefix moves, while the upper-case form and the shorter "data:imag" stay. Values that
// are not strings are left alone, even an array holding a real data URL.
TEST(ExtractImageAssets, OnlyImageDataUrlsMove) {
  struct Case {
    json::Json value;
    bool moved;
  };
  const std::vector<Case> cases = {
      {"data:image/", true},
      {"data:image/svg+xml;utf8,<svg/>", true},
      {"https://example.com/a.png", false},
      {"data:text/plain;base64,aGk=", false},
      {"data:imag", false},
      {"", false},
      {"DATA:IMAGE/png;base64,AA", false},
      {42, false},
      {nullptr, false},
      {json::Json::array({kPng}), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.dump());
    auto out = extract_image_assets(slides_with({{{"src", c.value}}}));
    ASSERT_TRUE(out.has_value()) << out.error();
    EXPECT_EQ(out->assets.size(), c.moved ? 1u : 0u);
    // A value that did not move must keep its JSON type too, so 42 has to come back as a number
    // and null as null.
    EXPECT_EQ(props_of(out->slides, 0)["src"], c.moved ? json::Json("asset:img_1") : c.value);
  }
}

TEST(ExtractImageAssets, OtherShapesAreCarriedThroughCompactAndSorted) {
  struct Case {
    std::string slides;
    std::string cleaned;
  };
  const std::vector<Case> cases = {
      // A top-level object is not walked, only rewritten.
      {R"({ "src": "data:image/png;base64,AA", "b": 1, "a": 2 })",
       R"({"a":2,"b":1,"src":"data:image/png;base64,AA"})"},
      // Slides, elements and props of other shapes are skipped.
      {R"([1, "x", {"elements": {"src": "data:image/png;base64,AA"}},
           {"elements": [3, {"noprops": {"src": "data:image/png;base64,AA"}},
                         {"props": "data:image/png;base64,AA"},
                         {"props": {"responsiveSrc": ["data:image/png;base64,AA"]}}]}])",
       R"([1,"x",{"elements":{"src":"data:image/png;base64,AA"}},)"
       R"({"elements":[3,{"noprops":{"src":"data:image/png;base64,AA"}},)"
       R"({"props":"data:image/png;base64,AA"},)"
       R"({"props":{"responsiveSrc":["data:image/png;base64,AA"]}}]}])"},
      // Unrelated keys survive, in ascending byte order.
      {R"([{"z": {"deep": [1, 2.5, null, true]}, "elements": [{"props": {"x": "y", "Src": "data:image/png;base64,AA"}}]}])",
       R"([{"elements":[{"props":{"Src":"data:image/png;base64,AA","x":"y"}}],"z":{"deep":[1,2.5,null,true]}}])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.slides);
    auto out = extract_image_assets(c.slides);
    ASSERT_TRUE(out.has_value()) << out.error();
    // Compares the whole text, which fixes key order and spacing as well as content. In the last
    // case "Src" is not the key "src", so its data stays, and it sorts before "x" because
    // upper-case letters have lower byte values.
    EXPECT_EQ(out->slides, c.cleaned);
    EXPECT_TRUE(out->assets.empty());
  }
}

TEST(ExtractImageAssets, InvalidSlidesFailWithThePosition) {
  auto out = extract_image_assets("[{\"elements\": [}]");
  ASSERT_FALSE(out.has_value());
  EXPECT_THAT(out.error(), StartsWith("Invalid slides JSON: "));
  // The column number is left open; only the presence of a position is required.
  EXPECT_THAT(out.error(), HasSubstr("line 1 column"));
}

// Extract, resolve, then extract again must give the same map. If the counter outlived a call, the
// second run would hand out img_2 and the maps would differ.
TEST(ExtractImageAssets, EveryCallNumbersFromOne) {
  const std::string slides = slides_with({{{"src", kPng}}});
  auto first = extract_image_assets(slides);
  auto second = extract_image_assets(
      resolve_image_assets(first->slides, merge_assets("{}", first->assets).value()).value());
  ASSERT_TRUE(second.has_value()) << second.error();
  EXPECT_EQ(first->assets, second->assets);
  EXPECT_EQ(second->assets.at("img_1"), kPng);
}

TEST(MergeAssets, NewDataReplacesAnIdAndKeepsTheRest) {
  const std::string stored = json::to_compact(json::Json{{"img_1", kPng}, {"img_2", kJpg}});
  // On a shared id the incoming data wins, so img_1 changes from the PNG to the GIF, while img_2,
  // absent from the new map, stays.
  auto merged = merge_assets(stored, {{"img_1", kGif}});
  ASSERT_TRUE(merged.has_value()) << merged.error();
  EXPECT_EQ(json::parse(*merged).value(), (json::Json{{"img_1", kGif}, {"img_2", kJpg}}));
}

TEST(MergeAssets, StoredTextThatIsNotAMapOfStringsFails) {
  // Wrong shapes (an array, a number, an id whose value is not a string) and cut-off JSON all fail
  // under the same prefix.
  for (const char* stored : {"[]", "[\"img_1\"]", "{\"img_1\": 5}", "{\"img_1\": ", "5"}) {
    SCOPED_TRACE(stored);
    auto merged = merge_assets(stored, {{"img_1", kPng}});
    ASSERT_FALSE(merged.has_value());
    EXPECT_THAT(merged.error(), StartsWith("Invalid existing assets JSON: "));
  }
}

TEST(MergeAssets, WritesEscapedCompactPairs) {
  auto merged = merge_assets("{}", {{"img_1", "data:image/svg+xml,<svg a=\"1\"/>\n"}});
  ASSERT_TRUE(merged.has_value()) << merged.error();
  // In the raw string \n is a backslash and a letter, so the line break in the data must be
  // written as an escape. The quotes are escaped as well, the slash is not.
  EXPECT_EQ(*merged, R"({"img_1":"data:image/svg+xml,<svg a=\"1\"/>\n"})");
}

// The slides here are not valid JSON, yet the call succeeds: with no assets the text is handed
// back without being parsed, so a caller gets no slides error in that case.
TEST(ResolveImageAssets, EmptyMapReturnsTheSlidesUntouched) {
  for (const char* assets : {"", "{}", " { } "}) {
    SCOPED_TRACE(assets);
    // " { } " is parsed, found empty and so also leaves the slides alone.
    auto out = resolve_image_assets("not json [", assets);
    ASSERT_TRUE(out.has_value()) << out.error();
    EXPECT_EQ(*out, "not json [");
  }
}

TEST(ResolveImageAssets, Cases) {
  // img_9 is deliberately missing here, so the first case shows that a reference to an unknown id
  // stays as it is and is not an error.
  const std::string assets = json::to_compact(json::Json{{"img_1", kPng}, {"", kGif}});
  struct Case {
    std::string slides;
    std::string resolved;
  };
  const std::vector<Case> cases = {
      {slides_with({{{"src", "asset:img_1"}, {"image", "asset:img_9"}}}),
       slides_with({{{"src", kPng}, {"image", "asset:img_9"}}})},
      // "asset:" alone looks up the empty id.
      {slides_with({{{"responsiveSrc", {{"x", "asset:"}, {"y", "asset:img_1"}}}}}),
       slides_with({{{"responsiveSrc", {{"x", kGif}, {"y", kPng}}}}})},
      // A top-level object is rewritten compactly, nothing replaced.
      {R"({ "src" : "asset:img_1" })", R"({"src":"asset:img_1"})"},
      // References outside the walked places stay.
      {R"([{"elements":[{"props":{"alt":"asset:img_1"}}],"bg":"asset:img_1"}])",
       R"([{"bg":"asset:img_1","elements":[{"props":{"alt":"asset:img_1"}}]}])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.slides);
    auto out = resolve_image_assets(c.slides, assets);
    ASSERT_TRUE(out.has_value()) << out.error();
    EXPECT_EQ(*out, c.resolved);
  }
}

TEST(ResolveImageAssets, Errors) {
  struct Case {
    std::string slides;
    std::string assets;
    std::string prefix;
  };
  // The broken slides need a non-empty map beside them, since an empty one would return before the
  // slides are parsed. The other cases use valid slides, so the error can only come from the
  // assets.
  const std::vector<Case> cases = {
      {"[", R"({"img_1":"x"})", "Invalid slides JSON: "},
      {"[]", "[]", "Invalid assets JSON: "},
      {"[]", R"({"img_1":1})", "Invalid assets JSON: "},
      {"[]", R"({"img_1":)", "Invalid assets JSON: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.slides + " / " + c.assets);
    auto out = resolve_image_assets(c.slides, c.assets);
    ASSERT_FALSE(out.has_value());
    EXPECT_THAT(out.error(), StartsWith(c.prefix));
    // A position is reported for wrong shapes too: "[]" is valid JSON but still has to name a line
    // and column.
    EXPECT_THAT(out.error(), HasSubstr("line 1 column"));
  }
}

TEST(ResolveImageAssets, RoundTripsExtract) {
  // The PNG occurs twice and shares one id, so this also checks that one asset is put back in both
  // places. The number and the ordinary web address must pass through unchanged.
  json::Json props = {{"src", kPng}, {"image", kJpg}, {"responsiveSrc", {{"a", kPng}}}, {"w", 3}};
  const std::string slides = slides_with({props, {{"src", "https://x.test/a.png"}}});
  auto out = extract_image_assets(slides);
  ASSERT_TRUE(out.has_value()) << out.error();
  auto resolved = resolve_image_assets(out->slides, merge_assets("{}", out->assets).value());
  ASSERT_TRUE(resolved.has_value()) << resolved.error();
  // Text equality holds because the input was already compact with ascending keys, the form both
  // calls write.
  EXPECT_EQ(*resolved, slides);
}

TEST(Helpers, DoNothingOnOtherShapes) {
  AssetMap map;
  // Holds the last number given out, so 0 means that the first new image becomes img_1.
  std::uint32_t counter = 0;
  json::Json not_object = kPng;
  extract_value(not_object, "src", map, counter);
  json::Json absent = {{"image", kPng}};
  extract_value(absent, "src", map, counter);
  EXPECT_TRUE(map.empty());
  EXPECT_EQ(counter, 0u);
  EXPECT_EQ(not_object, kPng);

  json::Json props = {{"src", kPng}};
  // Starting from 6, the next new image takes 7. The helpers edit props in place and share the
  // map, which is why resolve_value can undo the step below.
  counter = 6;
  extract_value(props, "src", map, counter);
  EXPECT_EQ(props["src"], "asset:img_7");
  resolve_value(props, "src", map);
  EXPECT_EQ(props["src"], kPng);
  resolve_value(not_object, "src", map);
  EXPECT_EQ(not_object, kPng);
}

// A save keeps every stored image the slides may still show.
TEST(PrepareForStorage, NewImageBesideAStoredReferenceGetsAFreshId) {
  const std::string stored = json::to_compact(json::Json{{"img_1", kPng}});
  const std::string slides = slides_with({{{"src", "asset:img_1"}}, {{"src", kJpg}}});
  // extract + merge alone would store the new image as img_1 over the old one.
  auto naive = extract_image_assets(slides);
  // Extraction looks only at data URLs, so it does not notice that the first element already
  // refers to img_1 and gives that id out again.
  EXPECT_EQ(naive->assets.at("img_1"), kJpg);

  auto saved = prepare_for_storage(slides, stored);
  ASSERT_TRUE(saved.has_value()) << saved.error();
  EXPECT_EQ(props_of(saved->slides, 0)["src"], "asset:img_1");
  EXPECT_EQ(props_of(saved->slides, 1)["src"], "asset:img_2");
  EXPECT_EQ(json::parse(saved->assets).value(), (json::Json{{"img_1", kPng}, {"img_2", kJpg}}));
  // Checks slides and assets together: the old reference must still lead to the PNG and the new
  // one to the JPEG.
  EXPECT_EQ(resolve_image_assets(saved->slides, saved->assets).value(),
            slides_with({{{"src", kPng}}, {{"src", kJpg}}}));
}

TEST(PrepareForStorage, Cases) {
  struct Case {
    std::string name;
    json::Json stored;
    std::vector<json::Json> props;
    std::vector<std::string> refs;  // the saved src of each element
    json::Json assets;
  };
  // Data that is already stored keeps its stored id whatever the walk order, so a JPEG stored as
  // img_2 stays img_2 even when it comes first. Other data is numbered after the highest usable
  // img_ number: with img_7, logo and img_03 stored, the next is img_8. The number 99999999999
  // exceeds the 32-bit maximum of 4294967295 and is ignored, so numbering there starts at 1.
  const std::vector<Case> cases = {
      {"fresh data numbers like extract",
       json::Json::object(),
       {{{"src", kPng}}, {{"src", kJpg}}, {{"src", kPng}}},
       {"asset:img_1", "asset:img_2", "asset:img_1"},
       {{"img_1", kPng}, {"img_2", kJpg}}},
      {"resolved slides saved again reuse their ids",
       {{"img_1", kPng}, {"img_2", kJpg}},
       {{{"src", kJpg}}, {{"src", kPng}}},
       {"asset:img_2", "asset:img_1"},
       {{"img_1", kPng}, {"img_2", kJpg}}},
      {"new ids continue after the highest stored",
       {{"img_7", kPng}, {"logo", kGif}, {"img_03", kWebp}},
       {{{"src", kJpg}}, {{"src", "asset:img_7"}}},
       {"asset:img_8", "asset:img_7"},
       {{"img_7", kPng}, {"logo", kGif}, {"img_03", kWebp}, {"img_8", kJpg}}},
      {"an unreferenced stored image is kept, not overwritten",
       {{"img_1", kPng}},
       {{{"src", kJpg}}},
       {"asset:img_2"},
       {{"img_1", kPng}, {"img_2", kJpg}}},
      {"ids too large for the counter are ignored",
       {{"img_99999999999", kPng}},
       {{{"src", kJpg}}},
       {"asset:img_1"},
       {{"img_99999999999", kPng}, {"img_1", kJpg}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto saved = prepare_for_storage(slides_with(c.props), json::to_compact(c.stored));
    ASSERT_TRUE(saved.has_value()) << saved.error();
    // The loop runs over refs, so a case needs one expected reference for each props object or the
    // later elements go unchecked.
    for (std::size_t i = 0; i < c.refs.size(); ++i) {
      EXPECT_EQ(props_of(saved->slides, i)["src"], c.refs[i]) << i;
    }
    // Comparing the complete map catches a stored image that was dropped as well as one that was
    // added needlessly.
    EXPECT_EQ(json::parse(saved->assets).value(), c.assets);
  }
}

TEST(PrepareForStorage, Errors) {
  EXPECT_THAT(prepare_for_storage("[", "{}").error(), StartsWith("Invalid slides JSON: "));
  EXPECT_THAT(prepare_for_storage("[]", "[]").error(),
              StartsWith("Invalid existing assets JSON: "));
  // 4294967295 is the largest 32-bit unsigned value, so the unseen JPEG has no next number to
  // take. The save fails instead of wrapping round to a low id that might be in use.
  EXPECT_EQ(prepare_for_storage(slides_with({{{"src", kJpg}}}),
                                json::to_compact(json::Json{{"img_4294967295", kPng}}))
                .error(),
            "Too many image assets");
  // Nothing to move: fine even at the limit.
  auto same = prepare_for_storage(slides_with({{{"src", kPng}}}),
                                  json::to_compact(json::Json{{"img_4294967295", kPng}}));
  ASSERT_TRUE(same.has_value()) << same.error();
  // The PNG is already stored, so it reuses its id and no new number is needed.
  EXPECT_EQ(props_of(same->slides, 0)["src"], "asset:img_4294967295");
}

}  // namespace
}  // namespace kavrel::image_assets
