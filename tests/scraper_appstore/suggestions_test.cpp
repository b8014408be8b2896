// Search completions: App Store hints in JSON and property-list form with the search
// fallback, and Google Play's batch-endpoint suggestions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scraper/app_store.h"
#include "store_env.h"

namespace kavrel::scraper {
namespace {

using namespace std::chrono_literals;
using json::Json;
using test::Reply;
using testing::itunes_app;
using testing::itunes_reply;
using Texts = std::vector<std::string>;

// Checks search completions at two levels: pure parsers fed with literal bodies, and whole calls
// against the fake server. An App Store call asks the hints path first and turns to /search when
// the answer has an error status or holds no hints, while a failed connection is returned as an
// error. Google Play takes a single POST whose reply is JSON inside a JSON string. The small
// builders below produce both reply formats, so the table cases can vary one detail at a time.
// Loops over server cases clear the routes before registering new ones.
constexpr const char* kHintsPath = "/WebObjects/MZSearchHints.woa/wa/hints";
constexpr const char* kBatchPath = "/_/PlayStoreUi/data/batchexecute";

// The caller supplies the root value as raw XML. Nothing is escaped here, so entities and broken
// markup in a case reach the parser unchanged.
std::string plist(const std::string& inner) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
         "<plist version=\"1.0\">\n" +
         inner + "\n</plist>\n";
}

// The url string repeats the term on purpose. A parser that collected all strings of the
// dictionary would return addresses as well, and the cases would notice.
std::string hint_dict(const std::string& term) {
  return "<dict>\n<key>term</key>\n<string>" + term +
         "</string>\n<key>url</key>\n<string>https://search.example/WebObjects/MZSearch.woa/wa/"
         "search?term=" +
         term + "</string>\n<key>priority</key><integer>0</integer></dict>";
}

// A batch reply of the shape Google Play sends: prefix, blank line, one envelope array.
std::string batch_reply(const Json& inner, bool prefix = true) {
  // The inner value is serialised first and stored as a string in the third slot, so a reader has
  // to parse twice. The second array is a trailer that must not be taken for suggestions.
  const Json outer = Json::array({Json::array({"wrb.fr", "IJ4APc", json::to_compact(inner), nullptr,
                                               nullptr, nullptr, "generic"}),
                                  Json::array({"di", 62})});
  return (prefix ? std::string(")]}'\n\n") : std::string()) + json::to_compact(outer) + "\n";
}

// Wraps the entries so that they sit at inner[0][0], the place the parser reads. The extra array
// beside the list must be ignored.
Json suggestion_entries(const std::vector<Json>& entries) {
  Json list = Json::array();
  for (const auto& e : entries) list.push_back(e);
  return Json::array({Json::array({list, Json::array({"CAhKAggD"})})});
}

class Suggestions : public testing::StoreTest {};

// ---- App Store hints ---------------------------------------------------------------------

TEST_F(Suggestions, JsonHints) {
  // Three of the five hints are unusable: one lacks a term, one has a number as its term and one
  // is no object. They are skipped singly and do not spoil the reply, so the two good terms remain
  // in order.
  server_.on(
      "GET", kHintsPath,
      Reply::json(
          R"({"title":"Suggestions","hints":[{"term":"photo","url":"u1"},{"url":"u2"},{"term":7},)"
          R"("not an object",{"term":"photo editor","priority":1}]})"));
  auto got = get_app_store_suggestions("pho", "de");
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(*got, (Texts{"photo", "photo editor"}));

  auto reqs = server_.requests_to(kHintsPath);
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].query, "term=pho&country=de&media=software");
  EXPECT_FALSE(reqs[0].header("User-Agent").has_value());
  // Usable hints make the search needless, so no request may reach it.
  EXPECT_EQ(server_.request_count("/search"), 0u);

  auto start = logs_.find("Fetching App Store suggestions");
  ASSERT_TRUE(start);
  EXPECT_EQ(start->level, logging::Level::Debug);
  EXPECT_EQ(start->field("term"), "\"pho\"");
  EXPECT_EQ(start->field("lang"), "\"de\"");
  EXPECT_EQ(logs_.find("App Store suggestions found")->field("count"), "2");
}

TEST_F(Suggestions, JsonHintsHaveNoLimit) {
  Json hints = Json::array();
  // Fourteen is more than the ten that the property-list reader returns, which shows that JSON
  // hints are not cut at that number.
  for (int i = 0; i < 14; ++i) hints.push_back({{"term", "t" + std::to_string(i)}});
  server_.on("GET", kHintsPath, Reply::json(json::to_compact(Json{{"hints", hints}})));
  auto got = get_app_store_suggestions("t", "en");
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(got->size(), 14u);
  EXPECT_EQ(got->back(), "t13");
}

TEST_F(Suggestions, PropertyListHints) {
  // Entries carry spaces and a tab to show trimming, and the third is blank. Blank strings are
  // dropped before the limit of ten applies, so the result skips s3, still holds ten items and
  // ends with s11, leaving out s12.
  std::string strings = "<array>\n";
  for (int i = 1; i <= 12; ++i) {
    strings +=
        i == 3 ? "  <string>   </string>\n" : "  <string>  s" + std::to_string(i) + "\t</string>\n";
  }
  strings += "</array>";
  server_.on("GET", kHintsPath, Reply::text(plist(strings)).header("Content-Type", "text/xml"));
  auto got = get_app_store_suggestions("s", "en");
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(*got, (Texts{"s1", "s2", "s4", "s5", "s6", "s7", "s8", "s9", "s10", "s11"}));
  EXPECT_EQ(server_.request_count("/search"), 0u);
}

TEST(HintReplies, Table) {
  struct Case {
    const char* name;
    std::string body;
    Texts hints;
  };
  // Two more dictionaries than the limit, so that "term 11" and "term 12" must be missing from the
  // result.
  std::string twelve_dicts;
  for (int i = 1; i <= 12; ++i) twelve_dicts += hint_dict("term " + std::to_string(i));
  // The cases follow the order in which a body is understood. JSON is settled first: a valid
  // document without a hints list gives nothing, even if its text contains string markers. A
  // property list gives the terms of its hints list or, without such a list, the non-blank strings
  // in document order. Anything else is scanned for string markers, where a piece ends at its
  // closing marker, the next opening marker or the end of the body. XML values are trimmed and
  // limited to ten, whereas JSON terms stay as they are, so "" and " x " survive.
  const std::vector<Case> cases = {
      {"hints dictionaries give their terms, not their addresses",
       plist("<dict><key>title</key><string>Suggestions</string><key>hints</key><array>" +
             hint_dict("photo") + hint_dict("photo &amp; video") +
             hint_dict("caf&#233; &#x1F4F7;") + "</array></dict>"),
       {"photo", "photo & video", "café 📷"}},
      {"at most ten terms from a hints list",
       plist("<dict><key>hints</key><array>" + twelve_dicts + "</array></dict>"),
       {"term 1", "term 2", "term 3", "term 4", "term 5", "term 6", "term 7", "term 8", "term 9",
        "term 10"}},
      {"bare strings in a hints list",
       plist("<dict><key>hints</key><array><string>a</string><dict><key>url</key><string>u</"
             "string></dict>"
             "<string>b</string></array></dict>"),
       {"a", "b"}},
      {"empty hints list",
       plist("<dict><key>title</key><string>Suggestions</string><key>hints</key><array/></dict>"),
       {}},
      {"a plist without hints: every string in order",
       plist("<dict><key>a</key><string>one</string><key>b</key><array><string>two</"
             "string><integer>3</integer>"
             "<true/><string/></array><key>c</key><dict><key>d</key><string><![CDATA[<four>]]></"
             "string></dict></dict>"),
       {"one", "two", "<four>"}},
      {"comments and no prolog",
       "<plist><!-- c --><array><string>x</string><!-- d --></array></plist>",
       {"x"}},
      {"a bare value as the root", "<array><string> y </string></array>", {"y"}},
      {"broken plist falls back to the markers",
       "<plist><array><string>one</string><string>two</string><string>three",
       {"one", "two", "three"}},
      {"markers in other text",
       "junk <string> a </string> more <string>b<string>c</string>",
       {"a", "b", "c"}},
      {"markers, ten at most",
       "<string>1</string><string>2</string><string>3</string><string>4</string><string>5</"
       "string><string>6</string>"
       "<string>7</string><string>8</string><string>9</string><string>10</string><string>11</"
       "string>",
       {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}},
      {"HTML page", "<!DOCTYPE html><html><body><h1>Service Unavailable</h1></body></html>", {}},
      {"plain text", "Service Unavailable", {}},
      {"empty body", "", {}},
      {"JSON without hints", R"({"title":"Suggestions"})", {}},
      {"JSON hints not a list", R"({"hints":{"term":"x"}})", {}},
      {"JSON list", R"([{"term":"x"}])", {}},
      {"JSON string holding markers", R"("<string>x</string>")", {}},
      {"JSON hint with empty term", R"({"hints":[{"term":""},{"term":" x "}]})", {"", " x "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_app_store_hints(c.body), c.hints);
  }
}

TEST(HintReplies, DeepOrHostileXmlDoesNotCrash) {
  std::string deep;
  // Five thousand unclosed arrays put the nesting depth under test. There is no string inside, so
  // the marker scan finds nothing either.
  for (int i = 0; i < 5000; ++i) deep += "<array>";
  EXPECT_TRUE(parse_app_store_hints(plist(deep)).empty());
  // An unknown entity must not lose the string. The check is on the number of results, leaving
  // open how the entity itself is rendered.
  EXPECT_TRUE(parse_app_store_hints("<plist><string>&bogus;</string></plist>").size() == 1);
  // 0x110000 is one above the highest Unicode code point, 0x10FFFF, so the reference cannot be
  // turned into a character.
  EXPECT_TRUE(parse_app_store_hints("<plist><string>&#x110000;</string></plist>").size() == 1);
  EXPECT_TRUE(parse_app_store_hints("<").empty());
  EXPECT_TRUE(parse_app_store_hints("<string>").empty());
  // A missing closing marker lets the text run to the end of the body, while the bare marker above
  // has no text and yields nothing.
  EXPECT_EQ(parse_app_store_hints("<string>tail without close"), (Texts{"tail without close"}));
}

TEST_F(Suggestions, FallsBackToTheSearchWhenHintsGiveNothing) {
  struct Case {
    const char* name;
    Reply reply;
  };
  std::vector<Case> cases;
  cases.push_back({"empty hints", Reply::json(R"({"hints":[]})")});
  cases.push_back({"JSON without hints", Reply::json(R"({"title":"x"})")});
  cases.push_back({"status 503", Reply::text("down", 503)});
  // The body holds a usable hint, but the error status rules it out, so "x" must not appear in the
  // result.
  cases.push_back({"status 404 with hints", Reply::json(R"({"hints":[{"term":"x"}]})", 404)});
  cases.push_back(
      {"neither JSON nor plist", Reply::html("<html><body>We'll be back</body></html>")});
  cases.push_back(
      {"plist with no strings", Reply::text(plist("<dict><key>hints</key><array/></dict>"))});
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.clear_routes();
    server_.clear_requests();
    // Both routes are registered again per case because clear_routes removed them. The search
    // reply stays the same, so a difference in the result can come only from the hints reply.
    server_.on("GET", kHintsPath, c.reply);
    server_.on("GET", "/search",
               Reply::json(itunes_reply(
                   {itunes_app("Photoshop"), itunes_app("Photo Lab"), itunes_app("VSCO")})));
    auto got = get_app_store_suggestions("Photo", "fr");
    ASSERT_TRUE(got) << got.error();
    // The fallback puts the lower-cased term before the titles found. The titles keep their case
    // and order, and the request below still carries the term as typed.
    EXPECT_EQ(*got, (Texts{"photo", "Photoshop", "Photo Lab", "VSCO"}));
    auto search = server_.requests_to("/search");
    ASSERT_EQ(search.size(), 1u);
    EXPECT_EQ(search[0].query, "term=Photo&country=fr&media=software&limit=50");
  }
}

TEST_F(Suggestions, FallbackOutcomes) {
  // texts is the expected list for the fallback called directly and also for the same fallback
  // reached through a refused hints request.
  struct Case {
    const char* name;
    Reply reply;
    Texts texts;
  };
  std::vector<Case> cases;
  // Without any title the list is empty: the lower-cased term is not returned on its own. Error
  // statuses and undecodable bodies end the same way, as a success with no texts, unlike a failed
  // connection.
  cases.push_back({"no results", Reply::json(itunes_reply({})), {}});
  cases.push_back({"search status 500", Reply::text("x", 500), {}});
  cases.push_back({"search status 429", Reply::text("x", 429), {}});
  cases.push_back({"undecodable search", Reply::json(R"({"results":[{"trackId":-1}]})"), {}});
  cases.push_back({"HTML instead of JSON", Reply::html("<html></html>"), {}});
  // Lower-casing has to work beyond ASCII: Ä becomes ä, while SS stays two letters and becomes ss.
  cases.push_back({"upper-case term and non-ASCII",
                   Reply::json(itunes_reply({itunes_app("Ärzte App")})),
                   {"ärzte strasse", "Ärzte App"}});
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.clear_routes();
    server_.on("GET", kHintsPath, Reply::text("", 503));
    server_.on("GET", "/search", c.reply);
    // The term is picked by comparing the case name, so renaming that case means changing this
    // string too. Otherwise it would run with "Photo" and fail.
    const char* term =
        std::string(c.name) == "upper-case term and non-ASCII" ? "ÄRZTE STRASSE" : "Photo";
    auto got = fallback_app_store_suggestions(term, "de");
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, c.texts);
    auto via_hints = get_app_store_suggestions(term, "de");
    ASSERT_TRUE(via_hints) << via_hints.error();
    EXPECT_EQ(*via_hints, c.texts);
  }

  // Fifty results give fifty-one texts.
  std::vector<Json> fifty;
  // The extra text is the lower-cased term in front of the fifty titles. The limit of ten for
  // property-list hints does not apply to the fallback.
  for (int i = 0; i < 50; ++i) fifty.push_back(itunes_app("App " + std::to_string(i)));
  server_.clear_routes();
  server_.on("GET", "/search", Reply::json(itunes_reply(fifty)));
  auto got = fallback_app_store_suggestions("app", "en");
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(got->size(), 51u);
}

TEST_F(Suggestions, RequestFailuresAreErrors) {
  const std::string closed = testing::closed_base_url();

  // A hints host that cannot be reached is reported at once under its own prefix. The search host
  // still works at this point, so the error shows that no fallback was tried.
  point("KAVREL_HOST_APP_STORE_HINTS", closed);
  auto hints = get_app_store_suggestions("x", "en");
  ASSERT_FALSE(hints);
  EXPECT_TRUE(hints.error().starts_with("App Store suggestions request failed: ")) << hints.error();

  // The hints host answers 503 and the search host is gone: the fallback's error comes back.
  point("KAVREL_HOST_APP_STORE_HINTS", server_.base_url());
  // From here the hints host answers and the search host does not. The 503 starts the fallback,
  // and its prefix tells the maintainer which of the two requests failed.
  point("KAVREL_HOST_ITUNES", closed);
  server_.on("GET", kHintsPath, Reply::text("", 503));
  hints = get_app_store_suggestions("x", "en");
  ASSERT_FALSE(hints);
  EXPECT_TRUE(hints.error().starts_with("Fallback suggestions request failed: ")) << hints.error();
  auto fallback = fallback_app_store_suggestions("x", "en");
  ASSERT_FALSE(fallback);
  EXPECT_TRUE(fallback.error().starts_with("Fallback suggestions request failed: "))
      << fallback.error();

  point("KAVREL_HOST_GOOGLE_PLAY", closed);
  auto play = get_google_play_suggestions("x", "en");
  ASSERT_FALSE(play);
  EXPECT_TRUE(play.error().starts_with("Google Play suggestions request failed: ")) << play.error();
}

TEST_F(Suggestions, HintsServerThatNeverAnswers) {
  // The cap bounds the wait for a reply that never comes. A timeout counts as a failed request,
  // not as an empty answer, so the search must stay untouched.
  ScopedRequestTimeoutCap cap(100ms);
  server_.on("GET", kHintsPath, Reply::hanging());
  auto hints = get_app_store_suggestions("x", "en");
  ASSERT_FALSE(hints);
  EXPECT_TRUE(hints.error().starts_with("App Store suggestions request failed: ")) << hints.error();
  EXPECT_EQ(server_.request_count("/search"), 0u);
}

// ---- Google Play -------------------------------------------------------------------------

TEST_F(Suggestions, GooglePlayRealReply) {
  // A recorded reply guards against the hand-made builder and the parser agreeing on a shape that
  // the service does not send.
  server_.on(
      "POST", kBatchPath,
      Reply::file(
          test::real_fixture("gp_suggest_batchexecute/2026_MrAdex77_IJ4APc_pand.txt").string(),
          "application/json; charset=utf-8"));
  auto got = get_google_play_suggestions("pand", "en");
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(*got, (Texts{"pandora", "panda express app", "panda", "panda vpn", "panda games"}));
  EXPECT_EQ(logs_.find("Google Play suggestions found")->field("count"), "5");
  auto start = logs_.find("Fetching Google Play suggestions via batchexecute");
  ASSERT_TRUE(start);
  EXPECT_EQ(start->level, logging::Level::Debug);
  EXPECT_EQ(start->field("term"), "\"pand\"");
}

TEST_F(Suggestions, GooglePlayRequest) {
  // An empty entry list is enough here, because this test looks at the outgoing request and needs
  // just a reply that parses.
  server_.on("POST", kBatchPath, Reply::json(batch_reply(suggestion_entries({}))));
  auto got = get_google_play_suggestions("photo editor", "pt");
  ASSERT_TRUE(got) << got.error();
  auto reqs = server_.requests_to(kBatchPath);
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "POST");
  // The language fills hl unchanged and also selects the country for gl, so pt gives br.
  EXPECT_EQ(reqs[0].query, "rpcids=IJ4APc&hl=pt&gl=br");
  EXPECT_EQ(reqs[0].header("Content-Type"), "application/x-www-form-urlencoded;charset=UTF-8");
  EXPECT_EQ(reqs[0].header("User-Agent"),
            "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36");
  EXPECT_FALSE(reqs[0].header("Cookie").has_value());
  // The exact bytes are compared because the term passes through two layers: JSON escaping turns
  // its quotes into backslash and quote, then form encoding makes these %5C%22.
  EXPECT_EQ(reqs[0].body,
            "f.req=%5B%5B%5B%22IJ4APc%22%2C%22%5B%5Bnull%2C%5B%5C%22photo%20editor%5C%22%5D%2C%"
            "5B10%5D%2C%5B2%5D%2C4%5D%5D%22%5D%5D%5D");

  // Decoded, the form value is the batch request around the inner request for the term.
  test::RecordedRequest form;
  // A form body has the same key=value syntax as a query string, so placing it in query lets
  // query_param do the decoding.
  form.query = reqs[0].body;
  const auto value = form.query_param("f.req");
  ASSERT_TRUE(value);
  auto outer = json::parse(*value);
  ASSERT_TRUE(outer) << outer.error();
  ASSERT_EQ(*outer, Json::array({Json::array(
                        {Json::array({"IJ4APc", "[[null,[\"photo editor\"],[10],[2],4]]"})})}));
  // The second slot of the request is itself JSON text, so it needs a parse of its own before its
  // structure can be compared.
  auto inner = json::parse((*outer)[0][0][1].get<std::string>());
  ASSERT_TRUE(inner);
  EXPECT_EQ(*inner, Json::parse(R"([[null,["photo editor"],[10],[2],4]])"));
}

TEST(GooglePlayReplies, Table) {
  struct Case {
    const char* name;
    std::string body;
    Texts texts;
  };
  // Two entries beyond the limit: s10 and s11 must be cut off.
  std::vector<Json> twelve;
  for (int i = 0; i < 12; ++i) twelve.push_back(Json::array({"s" + std::to_string(i), nullptr}));
  // The first group varies the framing: the prefix is optional and outer white space is ignored.
  // Entries whose first element is not a string are skipped without using up one of the ten
  // places. The remaining cases break one level at a time, from the outer array through the
  // payload string to inner[0][0], and each gives an empty list instead of an error.
  // Length-prefixed chunks belong there too, since the text after the prefix is then no single
  // JSON document.
  const std::vector<Case> cases = {
      {"prefix and blank line",
       batch_reply(suggestion_entries({Json::array({"a", nullptr}), Json::array({"b"})})),
       {"a", "b"}},
      {"no prefix", batch_reply(suggestion_entries({Json::array({"a"})}), false), {"a"}},
      {"surrounding white space",
       "  \n" + batch_reply(suggestion_entries({Json::array({"a"})}), false) + "\n\n",
       {"a"}},
      {"ten at most",
       batch_reply(suggestion_entries(twelve)),
       {"s0", "s1", "s2", "s3", "s4", "s5", "s6", "s7", "s8", "s9"}},
      {"bare strings and odd entries are skipped and don't count",
       batch_reply(suggestion_entries({Json("bare"), Json::array(), Json::array({5}),
                                       Json::array({nullptr, "x"}), Json::object(),
                                       Json::array({"kept"})})),
       {"kept"}},
      {"empty entry list", batch_reply(suggestion_entries({})), {}},
      {"empty body", "", {}},
      {"prefix only", ")]}'", {}},
      {"not JSON", ")]}'\n\n<html>Error</html>", {}},
      {"length-prefixed chunks", ")]}'\n\n123\n[[\"wrb.fr\",\"IJ4APc\",\"[]\"]]\n", {}},
      {"outer not an array", R"({"a":1})", {}},
      {"outer empty", "[]", {}},
      {"first element not an array", R"(["wrb.fr"])", {}},
      {"first element too short", R"([["wrb.fr","IJ4APc"]])", {}},
      {"payload null", R"([["wrb.fr","IJ4APc",null]])", {}},
      {"payload not JSON", R"([["wrb.fr","IJ4APc","[[[nope"]])", {}},
      {"inner empty", R"([["wrb.fr","IJ4APc","[]"]])", {}},
      {"inner[0] empty", R"([["wrb.fr","IJ4APc","[[]]"]])", {}},
      {"inner[0] not an array", R"([["wrb.fr","IJ4APc","[5]"]])", {}},
      {"inner[0][0] not an array", R"([["wrb.fr","IJ4APc","[[\"x\"]]"]])", {}},
      {"inner an object", R"([["wrb.fr","IJ4APc","{\"a\":[[[\"x\"]]]}"]])", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_google_play_suggestions(c.body), c.texts);
  }
}

TEST_F(Suggestions, GooglePlayStatusOrShapeProblemsGiveAnEmptyList) {
  server_.on("POST", kBatchPath, Reply::text("Too many", 429));
  auto got = get_google_play_suggestions("x", "en");
  ASSERT_TRUE(got) << got.error();
  EXPECT_TRUE(got->empty());
  // The missing event separates a refused request from an answered one. The page with status 200
  // below also gives an empty list, but it is logged with a count of zero.
  EXPECT_FALSE(logs_.find("Google Play suggestions found")) << "no log event for a refused request";

  // The 429 route has to go first, so that the second call meets the HTML page.
  server_.clear_routes();
  server_.on("POST", kBatchPath, Reply::html("<html>Sorry</html>"));
  got = get_google_play_suggestions("x", "en");
  ASSERT_TRUE(got) << got.error();
  EXPECT_TRUE(got->empty());
  EXPECT_EQ(logs_.find("Google Play suggestions found")->field("count"), "0");
}

}  // namespace
}  // namespace kavrel::scraper
