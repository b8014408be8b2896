// Argument decoding, one table per argument kind: what each kind accepts and the exact
// refusal frame for absent keys, nulls, wrong types, negative and fractional numbers, numeric
// strings, out-of-range numbers, repeated keys and byte payloads; the AI endpoint record in its
// object and array forms; and the same texts as the page receives them through the shell.
#include "commands/args.h"

#include <gtest/gtest.h>

#include <any>
#include <string>
#include <vector>

#include "ai/client.h"
#include "command_env.h"
#include "commands/routes.h"
#include "json/json.h"

namespace kavrel::commands {
namespace {

using testing::Answer;
using testing::CommandEnv;

// Finds a parameter's declaration in the real route table, so the tests decode with the same kind
// the dispatcher uses. A misspelled command or key throws and fails the test with its name,
// instead of passing on a null pointer. The returned reference points into the route's own list.
const Param& param_of(std::string_view command, std::string_view key) {
  const Route* route = find_route(command);
  if (route == nullptr) throw std::logic_error("no route " + std::string(command));
  for (const Param& p : route->params)
    if (p.key == key) return p;
  throw std::logic_error("no param " + std::string(key));
}

// An absent value becomes the bare word none. A text that happens to say none is still
// distinguishable, because show_text puts quotes around it.
template <class T>
std::string show_optional(const std::optional<T>& v, std::string (*f)(const T&)) {
  return v ? f(*v) : std::string("none");
}
// Quoting keeps an empty text visible as a pair of quotes, which the optional kinds need to tell
// it from no value.
std::string show_text(const std::string& s) { return json::quote(s); }
std::string show_list(const std::vector<std::string>& v) { return json::to_compact(json::Json(v)); }

// A decoded value as text (or the refusal prefixed with "error: ").
std::string show(const std::expected<std::any, std::string>& decoded, ArgKind kind) {
  if (!decoded) return "error: " + decoded.error();
  const std::any& a = *decoded;
  // Each cast must name exactly the type the reader stored for that kind. A mismatch throws
  // bad_any_cast, so a change to a stored type shows up here as a failing test, not as a wrong
  // text.
  switch (kind) {
    case ArgKind::Text:
      return show_text(std::any_cast<const std::string&>(a));
    case ArgKind::Id:
      return std::to_string(std::any_cast<std::uint64_t>(a));
    case ArgKind::OptU32: {
      auto v = std::any_cast<std::optional<std::uint32_t>>(a);
      return v ? std::to_string(*v) : "none";
    }
    case ArgKind::OptU64: {
      auto v = std::any_cast<std::optional<std::uint64_t>>(a);
      return v ? std::to_string(*v) : "none";
    }
    case ArgKind::OptText:
      return show_optional<std::string>(std::any_cast<std::optional<std::string>>(a), show_text);
    case ArgKind::OptFlag: {
      auto v = std::any_cast<std::optional<bool>>(a);
      return v ? (*v ? "true" : "false") : "none";
    }
    case ArgKind::TextList:
      return show_list(std::any_cast<const std::vector<std::string>&>(a));
    case ArgKind::OptTextList:
      return show_optional<std::vector<std::string>>(
          std::any_cast<std::optional<std::vector<std::string>>>(a), show_list);
    // Pairs are joined without a separator, as in (t1,Hello)(t2,World), so an empty list gives an
    // empty text.
    case ArgKind::TextPairList: {
      std::string out;
      for (const auto& [k, v] :
           std::any_cast<const std::vector<std::pair<std::string, std::string>>&>(a))
        out += "(" + k + "," + v + ")";
      return out;
    }
    // The three fields are joined with bars. A missing key reads "no key" and an empty one "key=",
    // so the two can't be confused in the tables.
    case ArgKind::Record: {
      const auto& c = std::any_cast<const ai::AIConfig&>(a);
      return c.api_base_url + "|" + (c.api_key ? "key=" + *c.api_key : "no key") + "|" +
             c.model_name;
    }
    // Only the fact that decoding succeeded is shown for this kind, not the contents.
    case ArgKind::RecordList:
      return "records";
  }
  // Reached only by a kind that has no case above.
  return "?";
}

// Builds a call holding both forms of the arguments. The raw text is kept beside the parsed value
// because a repeated key is visible in the text, while a parsed object has one entry per key.
// Parsing comes first, since the text is moved into the call afterwards. Malformed JSON is an
// error in the test itself and throws.
platform::CommandCall call_with(std::string args_text) {
  platform::CommandCall call;
  auto parsed = json::parse(args_text);
  if (!parsed) throw std::logic_error(parsed.error());
  call.args = std::move(*parsed);
  call.args_text = std::move(args_text);
  return call;
}

// `payload` with `key` set to `value` (the whole payload when value is empty).
std::string read_arg(std::string_view command, std::string_view key, const std::string& payload) {
  // The payload is used as it stands and only the named parameter is decoded. Other required keys
  // of the same command may therefore be absent: a languages case needs no idea or aiConfig.
  const auto call = call_with(payload);
  const Param& p = param_of(command, key);
  return show(ArgReader(call, command).read(p), p.kind);
}

// One table row: the JSON arguments, and the text that show must produce for them, either a value
// or a refusal beginning with "error: ".
struct Case {
  std::string payload;
  std::string expected;
};

// Every row runs even after a failure, and the message names the command and payload, because all
// rows share this one line.
void check(std::string_view command, std::string_view key, const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    EXPECT_EQ(read_arg(command, key, c.payload), c.expected) << command << " " << c.payload;
  }
}

// The refusal as the page receives it, and as read_arg shows it.
std::string refused(std::string_view key, std::string_view command, std::string_view reason) {
  // For key url, command c and reason r this gives: invalid args `url` for command `c`: r. The
  // reason is the only part that varies with the kind of mistake.
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + std::string(reason);
}
std::string missing_text(std::string_view key, std::string_view command) {
  // The reason names the command and key itself, so both occur twice in the finished text.
  return refused(key, command,
                 "command " + std::string(command) + " missing required key " + std::string(key));
}
std::string frame(std::string_view key, std::string_view command, std::string_view reason) {
  // The prefix matches the one show puts before a refusal. Tables use this form and missing, while
  // tests that read a dispatcher's answer use refused and missing_text, which lack it.
  return "error: " + refused(key, command, reason);
}
std::string missing(std::string_view key, std::string_view command) {
  return "error: " + missing_text(key, command);
}

TEST(ArgKinds, Text) {
  const auto c = "cmd_fetch_url_text";
  // Keys are matched by exact case, so Url leaves url missing. A null counts as present with the
  // wrong type, which gives a different refusal from an absent key. An array payload has no keys,
  // so its first element isn't taken for the first argument. An empty text is a valid value, and
  // nothing is converted: a number stays a refusal.
  check(c, "url",
        {
            {R"({"url":"https://a.test/"})", R"("https://a.test/")"},
            {R"({"url":""})", R"("")"},
            {R"({})", missing("url", c)},
            {R"({"Url":"x"})", missing("url", c)},
            {R"({"url":null})", frame("url", c, "invalid type: null, expected a string")},
            {R"({"url":7})", frame("url", c, "invalid type: integer `7`, expected a string")},
            {R"({"url":-1})", frame("url", c, "invalid type: integer `-1`, expected a string")},
            {R"({"url":1.5})",
             frame("url", c, "invalid type: floating point `1.5`, expected a string")},
            {R"({"url":["x"]})", frame("url", c, "invalid type: sequence, expected a string")},
            {R"({"url":"a","url":"b"})", frame("url", c, "duplicate field `url`")},
            {R"(["https://a.test/"])", missing("url", c)},
        });
}

TEST(ArgKinds, Identifier) {
  const auto c = "cmd_get_scan_meta";
  // The accepted range runs from 0 to 18446744073709551615, the largest 64-bit value. One more no
  // longer fits an integer, is parsed as floating point and is refused as such, rounded to
  // 1.8446744073709552e19. A negative integer has the right type but the wrong range, hence
  // "invalid value" and not "invalid type". A number written with a point or an exponent is
  // refused even when it is whole: 7.0 keeps its point and 1e3 is reported as 1000.0.
  check(
      c, "scanId",
      {
          {R"({"scanId":7})", "7"},
          {R"({"scanId":0})", "0"},
          {R"({"scanId":18446744073709551615})", "18446744073709551615"},
          {R"({})", missing("scanId", c)},
          {R"({"scanId":null})", frame("scanId", c, "invalid type: null, expected u64")},
          {R"({"scanId":-1})", frame("scanId", c, "invalid value: integer `-1`, expected u64")},
          {R"({"scanId":1.5})",
           frame("scanId", c, "invalid type: floating point `1.5`, expected u64")},
          {R"({"scanId":7.0})",
           frame("scanId", c, "invalid type: floating point `7.0`, expected u64")},
          {R"({"scanId":1e3})",
           frame("scanId", c, "invalid type: floating point `1000.0`, expected u64")},
          {R"({"scanId":"7"})", frame("scanId", c, R"(invalid type: string "7", expected u64)")},
          {R"({"scanId":18446744073709551616})",
           frame("scanId", c,
                 "invalid type: floating point `1.8446744073709552e19`, expected u64")},
          {R"({"scanId":true})", frame("scanId", c, "invalid type: boolean `true`, expected u64")},
          {R"({"scanId":1,"scanId":2})", frame("scanId", c, "duplicate field `scanId`")},
          // The same key twice inside another argument is no concern of this one.
          {R"({"scanId":3,"other":{"scanId":1,"scanId":2}})", "3"},
      });
}

TEST(ArgKinds, OptionalIntegerOf32And64Bits) {
  const auto c = "cmd_get_top_movers";
  // Absent and null both mean no value, but a wrong type is still refused and never treated as
  // absent. 4294967295 is the last 32-bit value, and the next integer is out of range, not of the
  // wrong type. A repeated key is refused even when one of the two is null.
  check(c, "limit",
        {
            {R"({"limit":25})", "25"},
            {R"({"limit":4294967295})", "4294967295"},
            {R"({})", "none"},
            {R"({"limit":null})", "none"},
            {R"({"limit":4294967296})",
             frame("limit", c, "invalid value: integer `4294967296`, expected u32")},
            {R"({"limit":-1})", frame("limit", c, "invalid value: integer `-1`, expected u32")},
            {R"({"limit":1.5})",
             frame("limit", c, "invalid type: floating point `1.5`, expected u32")},
            {R"({"limit":"7"})", frame("limit", c, R"(invalid type: string "7", expected u32)")},
            {R"({"limit":1,"limit":null})", frame("limit", c, "duplicate field `limit`")},
        });
  // The same command takes 4294967296 here, because the width belongs to the parameter and not to
  // the command.
  check(c, "projectId",
        {
            {R"({"projectId":4294967296})", "4294967296"},
            {R"({"projectId":null})", "none"},
            {R"({"projectId":-1})",
             frame("projectId", c, "invalid value: integer `-1`, expected u64")},
            {R"({"projectId":"7"})",
             frame("projectId", c, R"(invalid type: string "7", expected u64)")},
        });
  // The value goes beyond 32 bits and comes out whole. Decoding checks only type and width, so a
  // large count isn't cut down at this stage.
  check("cmd_start_poc_scan", "maxKeywords",
        {
            {R"({"maxKeywords":25})", "25"},
            {R"({"maxKeywords":99999999999})", "99999999999"},
            {R"({"maxKeywords":0.5})", frame("maxKeywords", "cmd_start_poc_scan",
                                             "invalid type: floating point `0.5`, expected u64")},
        });
}

TEST(ArgKinds, OptionalTextAndFlag) {
  const auto c = "cmd_fetch_url_text";
  // An empty text stays a value of its own and isn't turned into none, so a command can tell the
  // two apart. An object is called a map in the refusal.
  check(
      c, "chromePath",
      {
          {R"({"chromePath":"/usr/bin/chromium"})", R"("/usr/bin/chromium")"},
          {R"({"chromePath":""})", R"("")"},
          {R"({})", "none"},
          {R"({"chromePath":null})", "none"},
          {R"({"chromePath":-1})",
           frame("chromePath", c, "invalid type: integer `-1`, expected a string")},
          {R"({"chromePath":{}})", frame("chromePath", c, "invalid type: map, expected a string")},
          {R"({"chromePath":"a","chromePath":"b"})",
           frame("chromePath", c, "duplicate field `chromePath`")},
      });
  // Only the JSON literals true and false are flags. The number 1 and the text "true" are refused,
  // not converted.
  check(c, "headless",
        {
            {R"({"headless":false})", "false"},
            {R"({"headless":true})", "true"},
            {R"({})", "none"},
            {R"({"headless":null})", "none"},
            {R"({"headless":1})",
             frame("headless", c, "invalid type: integer `1`, expected a boolean")},
            {R"({"headless":"true"})",
             frame("headless", c, R"(invalid type: string "true", expected a boolean)")},
            {R"({"headless":1.5})",
             frame("headless", c, "invalid type: floating point `1.5`, expected a boolean")},
        });
}

TEST(ArgKinds, ListsOfTexts) {
  const auto c = "cmd_start_poc_scan";
  // A required list may be empty but not null. One bad element refuses the whole list, and the
  // message describes that element under the list's key without giving its position. A single text
  // isn't wrapped into a list of one.
  check(c, "languages",
        {
            {R"({"languages":["en","de"]})", R"(["en","de"])"},
            {R"({"languages":[]})", "[]"},
            {R"({})", missing("languages", c)},
            {R"({"languages":null})",
             frame("languages", c, "invalid type: null, expected a sequence")},
            {R"({"languages":"en"})",
             frame("languages", c, R"(invalid type: string "en", expected a sequence)")},
            {R"({"languages":["en",7]})",
             frame("languages", c, "invalid type: integer `7`, expected a string")},
            {R"({"languages":["en",null]})",
             frame("languages", c, "invalid type: null, expected a string")},
            {R"({"languages":[],"languages":["en"]})",
             frame("languages", c, "duplicate field `languages`")},
        });
  // An empty list and no list stay distinct here: [] against none. Elements follow the same rule
  // as in a required list.
  check(c, "customKeywords",
        {
            {R"({"customKeywords":["a b"]})", R"(["a b"])"},
            {R"({"customKeywords":[]})", "[]"},
            {R"({"customKeywords":null})", "none"},
            {R"({})", "none"},
            {R"({"customKeywords":[-1]})",
             frame("customKeywords", c, "invalid type: integer `-1`, expected a string")},
            {R"({"customKeywords":{"a":1}})",
             frame("customKeywords", c, "invalid type: map, expected a sequence")},
        });
  const auto t = "cmd_translate_screenshot_texts";
  // Each element must be an array of exactly two texts. The length is refused with its own
  // message, so ["t1"] reports length 1, while ["t1",1] has the right length and fails on the type
  // of its second item.
  check(t, "texts",
        {
            {R"({"texts":[["t1","Hello"],["t2","World"]]})", "(t1,Hello)(t2,World)"},
            {R"({"texts":[]})", ""},
            {R"({"texts":[["t1"]]})",
             frame("texts", t, "invalid length 1, expected a tuple of size 2")},
            {R"({"texts":[["t1",1]]})",
             frame("texts", t, "invalid type: integer `1`, expected a string")},
        });
}

TEST(ArgKinds, AiConfigObjectForm) {
  const auto c = "cmd_test_ai_connection";
  // Field order doesn't matter and unknown fields are ignored. Only api_key may be left out, and
  // null means the same as leaving it out, while an empty key is kept as given. When both required
  // fields are absent, api_base_url is the one reported. Mistakes inside the record are framed
  // under aiConfig, the argument's key, with the field named only in the missing and duplicate
  // texts.
  check(c, "aiConfig",
        {
            {R"({"aiConfig":{"api_base_url":"http://h/v1","api_key":"sk","model_name":"m"}})",
             "http://h/v1|key=sk|m"},
            {R"({"aiConfig":{"api_base_url":"http://h/v1","model_name":"m"}})",
             "http://h/v1|no key|m"},
            {R"({"aiConfig":{"api_base_url":"u","api_key":null,"model_name":"m"}})", "u|no key|m"},
            {R"({"aiConfig":{"api_base_url":"u","api_key":"","model_name":"m"}})", "u|key=|m"},
            {R"({"aiConfig":{"model_name":"m","x":1,"api_base_url":"u"}})", "u|no key|m"},
            {R"({"aiConfig":{"api_base_url":"u"}})",
             frame("aiConfig", c, "missing field `model_name`")},
            {R"({"aiConfig":{"model_name":"m"}})",
             frame("aiConfig", c, "missing field `api_base_url`")},
            {R"({"aiConfig":{}})", frame("aiConfig", c, "missing field `api_base_url`")},
            {R"({"aiConfig":{"api_base_url":5,"model_name":"m"}})",
             frame("aiConfig", c, "invalid type: integer `5`, expected a string")},
            {R"({"aiConfig":{"api_base_url":"u","api_key":5,"model_name":"m"}})",
             frame("aiConfig", c, "invalid type: integer `5`, expected a string")},
            {R"({"aiConfig":{"api_base_url":"u","api_base_url":"v","model_name":"m"}})",
             frame("aiConfig", c, "duplicate field `api_base_url`")},
            // A key the record doesn't have may repeat: it is ignored either way.
            {R"({"aiConfig":{"api_base_url":"u","x":1,"x":2,"model_name":"m"}})", "u|no key|m"},
            {R"({})", missing("aiConfig", c)},
            {R"({"aiConfig":null})",
             frame("aiConfig", c, "invalid type: null, expected struct AIConfig")},
            {R"({"aiConfig":"u"})",
             frame("aiConfig", c, R"(invalid type: string "u", expected struct AIConfig)")},
            {R"({"aiConfig":-1})",
             frame("aiConfig", c, "invalid type: integer `-1`, expected struct AIConfig")},
        });
}

TEST(ArgKinds, AiConfigArrayForm) {
  const auto c = "cmd_test_ai_connection";
  // Position replaces the field names: address, key, model. All three places must be filled, so
  // the key can't be dropped as in the object form and needs an explicit null. Too few and too
  // many elements have different texts: two gives "expected struct AIConfig with 3 elements", four
  // gives "expected fewer elements in array".
  check(c, "aiConfig",
        {
            {R"({"aiConfig":["http://h/v1","sk","m"]})", "http://h/v1|key=sk|m"},
            {R"({"aiConfig":["http://h/v1",null,"m"]})", "http://h/v1|no key|m"},
            {R"({"aiConfig":["u","sk"]})",
             frame("aiConfig", c, "invalid length 2, expected struct AIConfig with 3 elements")},
            {R"({"aiConfig":[]})",
             frame("aiConfig", c, "invalid length 0, expected struct AIConfig with 3 elements")},
            {R"({"aiConfig":["u","sk","m","extra"]})",
             frame("aiConfig", c, "invalid length 4, expected fewer elements in array")},
            {R"({"aiConfig":["u",7,"m"]})",
             frame("aiConfig", c, "invalid type: integer `7`, expected a string")},
        });
}

// A raw byte buffer instead of a JSON object: every key is refused, optional ones too.
TEST(ArgKinds, BytesPayload) {
  platform::CommandCall call;
  // A binary value is neither an object nor an array, so there is nothing to look a key up in.
  call.args = json::Json::binary({0x7b, 0x7d});
  // The reason repeats the command and key, as the one for a missing key does, but says what was
  // wrong with the payload as a whole.
  const auto reason = [](std::string_view command, std::string_view key) {
    return "command " + std::string(command) + " expected a value for key " + std::string(key) +
           " but the IPC call used a bytes payload";
  };
  // The pairs mix required and optional parameters of several kinds. Optional ones must not fall
  // back to none here, or a command would run on defaults although its arguments were never read.
  for (const auto& [command, key] :
       std::vector<std::pair<std::string, std::string>>{{"cmd_fetch_url_text", "url"},
                                                        {"cmd_fetch_url_text", "chromePath"},
                                                        {"cmd_fetch_url_text", "headless"},
                                                        {"cmd_get_scan_meta", "scanId"},
                                                        {"cmd_get_top_movers", "limit"},
                                                        {"cmd_start_poc_scan", "customKeywords"},
                                                        {"cmd_test_ai_connection", "aiConfig"}}) {
    const Param& p = param_of(command, key);
    EXPECT_EQ(show(ArgReader(call, command).read(p), p.kind),
              frame(key, command, reason(command, key)));
  }

  // Through the dispatcher: the first parameter refuses, a command without arguments runs.
  CommandEnv env;
  // The promise carries the reply's outcome to the wait below. It can be set only once, so a
  // second reply to the same call would throw.
  std::promise<std::pair<bool, std::string>> answer;
  platform::CommandReply reply([&](bool ok, std::string text) {
    answer.set_value({ok, std::move(text)});
  });
  // The call is copied so that the name is set on the copy alone, which is then moved into the
  // dispatcher.
  platform::CommandCall scan = call;
  scan.name = "cmd_start_poc_scan";
  dispatch_command(env.shell(), std::move(scan), reply);
  // After this the test holds no reply of its own while it waits for the answer.
  reply = platform::CommandReply(nullptr);
  // This blocks until the dispatcher answers. Only idea is named although every argument is
  // unreadable, because decoding stops at the first refusal.
  EXPECT_EQ(answer.get_future().get(),
            std::make_pair(false, refused("idea", "cmd_start_poc_scan",
                                          reason("cmd_start_poc_scan", "idea"))));
  // The refusal comes before the command's own code, so the running flag was never raised.
  EXPECT_FALSE(env.scan().running.load());
}

TEST(RepeatedKeys, FoundAtEveryDepthWithTheirPlace) {
  // Each repetition is reported with the path of the object that holds it. The bracket inside "x]"
  // must not close the list, and the quoted "a" inside the value of s is text, not a key. The two
  // y keys lie three objects below the top and are left out.
  const auto found = repeated_keys(
      R"({"a":1,"b":{"c":1,"c":2},"d":[true,"x]",{"e":1},{"e":1,"e":2}],"a":3,"s":"\"a\":1",)"
      R"("\u0061":4,"deep":{"x":{"z":{"y":1,"y":2}}}})");
  // Results come in the order in which the repeats appear in the text: c in b, e in the list, then
  // the second and third a. A key written three times is therefore reported twice. The size is
  // asserted first because the lines below index into the result.
  ASSERT_EQ(found.size(), 4u);
  EXPECT_EQ(found[0].path, (std::vector<std::string>{"b"}));
  EXPECT_EQ(found[0].key, "c");
  // A list position is a path step of its own, written in brackets and counted from zero. Elements
  // 0 to 2 are true, "x]" and the object with a single e, so the repeat is in [3].
  EXPECT_EQ(found[1].path, (std::vector<std::string>{"d", "[3]"}));
  EXPECT_EQ(found[1].key, "e");
  // An empty path stands for the outermost object.
  EXPECT_TRUE(found[2].path.empty());
  EXPECT_EQ(found[2].key, "a");
  EXPECT_TRUE(found[3].path.empty());  // "\u0061" is "a" again
  EXPECT_EQ(found[3].key, "a");
  // Objects deeper than a record in a list are free-form JSON: not looked at.
  EXPECT_TRUE(repeated_keys(R"({"a":[1,{"a":2}],"b":{"a":3},"c":[[{"k":1,"k":2}]]})").empty());
  // Text that isn't valid JSON yields an empty result instead of an error. Reporting bad syntax is
  // left to the parser.
  EXPECT_TRUE(repeated_keys("{bad").empty());
}

// What the page receives, through the shell's parsing and the dispatcher.
TEST(PageCalls, RefusalsReachThePageAsTheyAre) {
  // All rows share one environment, so the checks after the loop cover every call at once.
  CommandEnv env;
  const std::string c = "cmd_start_poc_scan";
  // The three required arguments in valid form, without the outer braces. Rows add the braces and
  // one faulty key, so the refusal can come only from that key.
  const std::string scan =
      std::string(R"("idea":"x","languages":[],"aiConfig":)") + testing::kAiConfig;
  // The error is the bare text, without the "error: " prefix of the tables above, since that
  // prefix is added by show and never reaches the page. The first three rows supply one more
  // required key each time, which shows that arguments are checked in the order idea, languages,
  // aiConfig and that only the first problem is reported. In the last row the text ends after its
  // eighth character, hence column 8.
  struct Row {
    std::string args;
    std::string error;
  } rows[] = {
      {"{}", missing_text("idea", c)},
      {R"({"idea":"x"})", missing_text("languages", c)},
      {R"({"idea":"x","languages":[]})", missing_text("aiConfig", c)},
      {R"({"idea":"x","languages":[],"aiConfig":{"api_base_url":"u"}})",
       refused("aiConfig", c, "missing field `model_name`")},
      {"{" + scan + R"(,"maxKeywords":-1})",
       refused("maxKeywords", c, "invalid value: integer `-1`, expected u64")},
      {"{" + scan + R"(,"projectId":1.5})",
       refused("projectId", c, "invalid type: floating point `1.5`, expected u64")},
      {"{" + scan + R"(,"headless":"no"})",
       refused("headless", c, R"(invalid type: string "no", expected a boolean)")},
      {"{" + scan + R"(,"idea":"y"})", refused("idea", c, "duplicate field `idea`")},
      // Not JSON at all: the shell refuses before any command sees it.
      {R"({"idea":)",
       "invalid arguments for command cmd_start_poc_scan: EOF while parsing a "
       "value at line 1 column 8"},
  };
  for (const auto& row : rows) {
    // False marks the answer as a refusal. The comparison covers the entire text, so a changed
    // quote or space in a message fails here.
    EXPECT_EQ(env.call(c, row.args), (Answer{false, row.error})) << row.args;
  }
  // None of them started a scan or touched the flag.
  EXPECT_TRUE(env.engine().requests().empty());
  EXPECT_FALSE(env.scan().running.load());
  // Progress events count too: a scan that began and stopped again would leave the flag down but
  // could still have sent one.
  EXPECT_TRUE(env.events("scan-progress").empty());
}

}  // namespace
}  // namespace kavrel::commands
