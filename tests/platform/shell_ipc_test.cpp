// The shell's desktop-free parts: the page bridge's wire format and scripts, accelerators,
// the data folder resolver, the opener's scope, page addresses and assets, replies, shared
// state and the deep-stack thread.
#include "platform/shell_ipc.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/shell.h"
#include "platform/thread.h"
#include "support/scoped_env.h"

namespace kavrel::platform {
namespace {

// Has the same shape as the result of random_token: 32 lowercase hex digits.
constexpr std::string_view kToken = "0123456789abcdef0123456789abcdef";

// Puts a valid token line in front, so that a case exercises only what follows the token.
std::string msg(std::string_view rest) { return std::string(kToken) + "\n" + std::string(rest); }

// The \\n inside the JSON is a backslash and a letter, not a line break, and must arrive
// unchanged. The real line break at the end is kept as well, because splitting stops after the
// command.
TEST(IpcMessage, SplitsTokenIdCommandAndArguments) {
  auto m = parse_ipc_message(msg("42\ncmd_get_projects\n{\"a\":\"x\\ny\"}\n"), kToken);
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->id, 42u);
  EXPECT_EQ(m->command, "cmd_get_projects");
  // Everything after the third line break belongs to the arguments, line breaks included.
  EXPECT_EQ(m->args_text, "{\"a\":\"x\\ny\"}\n");
}

// The token is judged before anything else: a message that lacks it reports a bad token even if
// the rest is well formed, and so does the right token with no line break after it. Only after a
// match can the error be a malformed message.
TEST(IpcMessage, RejectsForeignAndBrokenMessages) {
  struct Case {
    std::string text;
    std::string error;
  };
  // The id has to be a plain unsigned decimal that fits 64 bits. 18446744073709551616 is 2 to the
  // power of 64, one more than the largest such value, so it must be refused rather than wrap to
  // 0.
  const std::vector<Case> cases = {
      {"ffff\n1\ncmd\n{}", "bad token"},
      {"1\ncmd\n{}", "bad token"},
      {"", "bad token"},
      {std::string(kToken), "bad token"},
      {msg("1\ncmd"), "malformed message"},
      {msg("1"), "malformed message"},
      {msg("\ncmd\n{}"), "malformed message"},
      {msg("x1\ncmd\n{}"), "malformed message"},
      {msg("-1\ncmd\n{}"), "malformed message"},
      {msg("1.5\ncmd\n{}"), "malformed message"},
      {msg("18446744073709551616\ncmd\n{}"), "malformed message"},
  };
  for (const auto& c : cases) {
    auto m = parse_ipc_message(c.text, kToken);
    ASSERT_FALSE(m) << c.text;
    EXPECT_EQ(m.error(), c.error) << c.text;
  }
  // An empty token never matches, not even an empty first line.
  EXPECT_FALSE(parse_ipc_message("\n1\ncmd\n{}", ""));
}

// A good call carries the parsed arguments and also their original text. The window label is
// passed in by the caller and isn't part of the message.
TEST(IpcMessage, ArgumentsAreParsedOrRefusedWithTheParserMessage) {
  auto good = command_call(IpcMessage{7, "cmd_x", R"({"projectId":3})"}, "main");
  ASSERT_TRUE(good) << good.error();
  EXPECT_EQ(good->name, "cmd_x");
  EXPECT_EQ(good->args["projectId"], 3);
  EXPECT_EQ(good->args_text, R"({"projectId":3})");
  EXPECT_EQ(good->window_label, "main");

  // The parser's message follows a prefix that names the command. Columns count the characters
  // read: the stray n is the second character, empty input stops at column 0, and the unfinished
  // list is 11 characters long.
  const std::vector<std::pair<std::string, std::string>> bad = {
      {"{not json", "invalid arguments for command cmd_x: key must be a string at line 1 column 2"},
      {"", "invalid arguments for command cmd_x: EOF while parsing a value at line 1 column 0"},
      {"{\"a\": [1, 2",
       "invalid arguments for command cmd_x: EOF while parsing a list at line 1 column 11"},
  };
  for (const auto& [text, error] : bad) {
    auto call = command_call(IpcMessage{7, "cmd_x", text}, "main");
    ASSERT_FALSE(call) << text;
    EXPECT_EQ(call.error(), error);
  }
}

// The payload crosses as a quoted string, not as script source, so its quotes and line breaks must
// be escaped or they would end the literal early. The id and the success flag go in bare. An event
// payload that is already a JSON string is therefore quoted twice, as with "/insights".
TEST(PageScripts, RepliesAndEventsAreStringLiterals) {
  EXPECT_EQ(reply_script(5, true, R"({"a":"x"})"),
            R"(window.__KAVREL_IPC__&&window.__KAVREL_IPC__.reply(5,true,"{\"a\":\"x\"}");)");
  EXPECT_EQ(
      reply_script(6, false, "Command x not found\n\"</script>"),
      R"(window.__KAVREL_IPC__&&window.__KAVREL_IPC__.reply(6,false,"Command x not found\n\"</script>");)");
  EXPECT_EQ(
      event_script("tray-navigate", R"("/insights")"),
      R"(window.__KAVREL_IPC__&&window.__KAVREL_IPC__.event("tray-navigate","\"/insights\"");)");
}

// The script is made from a template, so no placeholder may survive in the result. A facility's
// command names may appear only if that facility was passed in; with an empty set none of the
// three prefixes is there.
TEST(PageScripts, BridgeCarriesTheTokenAndOnlyTheFacilitiesAdded) {
  const std::string bare = page_script("feedface", {});
  EXPECT_NE(bare.find("const token = \"feedface\";"), std::string::npos);
  EXPECT_EQ(bare.find("__TOKEN__"), std::string::npos);
  EXPECT_EQ(bare.find("__FACILITIES__"), std::string::npos);
  EXPECT_EQ(bare.find("plugin:store|"), std::string::npos);
  EXPECT_EQ(bare.find("plugin:notification|"), std::string::npos);
  EXPECT_EQ(bare.find("plugin:opener|"), std::string::npos);

  const std::string all =
      page_script("feedface", {Facility::Store, Facility::Notification, Facility::Opener});
  EXPECT_NE(all.find("plugin:store|"), std::string::npos);
  EXPECT_NE(all.find("plugin:notification|is_permission_granted"), std::string::npos);
  EXPECT_NE(all.find("plugin:opener|open_url"), std::string::npos);
}

// Two calls in a row must differ. The find_first_not_of check also rules out uppercase digits.
TEST(PageScripts, TokensAreFreshHex) {
  const std::string a = random_token();
  const std::string b = random_token();
  EXPECT_EQ(a.size(), 32u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, b);
}

// Modifiers keep the order in which they were written, and a repeated one appears once, so
// ctrl+ctrl+a gives <Control>a. Single letters become lowercase and some keys take GTK's names,
// such as comma and Page_Down. In CmdOrCtrl++ the first plus separates and the second is the key
// itself.
TEST(Accelerators, MapToGtkNotation) {
  const std::vector<std::pair<std::string, std::string>> good = {
      {"CmdOrCtrl+O", "<Control>o"},          {"CmdOrCtrl+1", "<Control>1"},
      {"CmdOrCtrl+,", "<Control>comma"},      {"CmdOrCtrl+Q", "<Control>q"},
      {"Shift+Alt+F5", "<Shift><Alt>F5"},     {"CommandOrControl+Shift+p", "<Control><Shift>p"},
      {"CmdOrCtrl++", "<Control>plus"},       {"Ctrl+Space", "<Control>space"},
      {"Super+PageDown", "<Super>Page_Down"}, {"F12", "F12"},
      {"ctrl+ctrl+a", "<Control>a"},
  };
  for (const auto& [text, gtk] : good) {
    auto a = gtk_accelerator(text);
    ASSERT_TRUE(a) << text << ": " << a.error();
    EXPECT_EQ(*a, gtk) << text;
  }
  // Refused are a missing key, an unknown modifier, a modifier in the key's place, an empty part
  // between two pluses, a letter outside ASCII, and function keys numbered 0, 25 or with a leading
  // zero. The comma is accepted as a character but not by its name. The error repeats the whole
  // text as given.
  for (const std::string text : {"", "Ctrl+", "Hyper+A", "Ctrl+F25", "Ctrl+F0", "Ctrl+F01",
                                 "Ctrl++A", "+Ctrl", "Ctrl+Ä", "Ctrl+Comma"}) {
    auto a = gtk_accelerator(text);
    ASSERT_FALSE(a) << text;
    EXPECT_EQ(a.error(), "invalid accelerator " + text);
  }
}

// Reads the home directory from the account database, independently of HOME. Without an entry the
// result is empty, and the caller has to check for that.
std::filesystem::path account_home() {
  passwd* entry = ::getpwuid(::getuid());
  return entry != nullptr ? entry->pw_dir : "";
}

// An empty HOME counts the same as a missing one. Each setting has its own block, so that one
// override has ended before the next begins.
TEST(DataFolder, HomeWhenSetAndNotEmptyElseTheAccountsHome) {
  const auto suffix = std::filesystem::path("Library") / "Application Support" / "com.kavrel.app";
  {
    test::ScopedEnv home("HOME", "/srv/someone");
    EXPECT_EQ(resolve_app_data_dir("com.kavrel.app"),
              std::filesystem::path("/srv/someone") / suffix);
  }
  // With an empty account home the expected path would shrink to the bare relative suffix, and the
  // two comparisons below would prove little.
  ASSERT_FALSE(account_home().empty());
  {
    test::ScopedEnv home("HOME", "");
    EXPECT_EQ(resolve_app_data_dir("com.kavrel.app"), account_home() / suffix);
  }
  {
    test::ScopedEnv home("HOME");
    EXPECT_EQ(resolve_app_data_dir("com.kavrel.app"), account_home() / suffix);
  }
}

TEST(Opener, OnlyWebMailAndPhoneAddresses) {
  for (const char* url :
       {"https://example.com/a?b", "http://127.0.0.1:8080/", "mailto:a@b.c", "tel:+4912345"}) {
    EXPECT_TRUE(opener_allows(url)) << url;
  }
  for (const char* url :
       {"ftp://example.com/", "file:///etc/passwd", "javascript:alert(1)", "JavaScript:alert(1)",
        "HTTPS://example.com", "https:/x", "", "kavrel://localhost/", "data:text/html,<b>x</b>",
        "blob:kavrel://localhost/1", "tel:", "mailto:", "http://", "https://a b.com/",
        "https://a.com/\n", "smb://server/share", "/usr/bin/xterm"}) {
    EXPECT_FALSE(opener_allows(url)) << url;
  }
}

// index.html is dropped only where it is the whole last segment of the path; the query and
// fragment stay. So docs/index.html becomes docs/, while myindex.html and an index.html inside a
// query are left alone. An empty address means the root.
TEST(PageAddresses, TheStartPageOpensAsTheRootRoute) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"index.html", "kavrel://localhost/"},
      {"/index.html", "kavrel://localhost/"},
      {"index.html?bridge-check", "kavrel://localhost/?bridge-check"},
      {"index.html#top", "kavrel://localhost/#top"},
      {"docs/index.html", "kavrel://localhost/docs/"},
      {"settings", "kavrel://localhost/settings"},
      {"myindex.html", "kavrel://localhost/myindex.html"},
      {"renderer.html?x=index.html", "kavrel://localhost/renderer.html?x=index.html"},
      {"", "kavrel://localhost/"},
  };
  for (const auto& [url, expected] : cases) EXPECT_EQ(window_start_uri(url), expected) << url;
}

TEST(Navigation, TheWindowNeverLeavesOurPages) {
  struct Case {
    const char* uri;
    bool gesture;
    Navigation expected;
  };
  const Case cases[] = {
      {"kavrel://localhost/index.html", false, Navigation::Allow},
      {"kavrel://localhost/settings", true, Navigation::Allow},
      {"https://example.com/help", true, Navigation::OpenExternally},
      {"http://127.0.0.1:11434/", true, Navigation::OpenExternally},
      // A script going elsewhere by itself opens nothing.
      {"https://example.com/help", false, Navigation::Refuse},
      {"mailto:a@b.c", true, Navigation::Refuse},
      {"file:///etc/passwd", true, Navigation::Refuse},
      {"ftp://example.com/", true, Navigation::Refuse},
      {"javascript:alert(1)", true, Navigation::Refuse},
      {"data:text/html,x", true, Navigation::Refuse},
      // A download link of the page itself is no navigation: files go through the facility.
      {"blob:kavrel://localhost/5b1f", true, Navigation::Refuse},
      {"about:blank", true, Navigation::Refuse},
      {"kavrel://other/", true, Navigation::Refuse},
      {"", true, Navigation::Refuse},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(navigation_for(c.uri, c.gesture), c.expected) << c.uri << " " << c.gesture;
  }
}

// Only the exact value 1 turns automation on. Surrounding spaces aren't trimmed, and other
// affirmative words such as true don't count.
TEST(Automation, OnlyWhenTheEnvironmentAsksForIt) {
  {
    test::ScopedEnv unset(std::string(kAutomationVariable));
    EXPECT_FALSE(automation_requested());
  }
  for (const char* value : {"", "0", "true", "yes", " 1", "1 "}) {
    test::ScopedEnv env(std::string(kAutomationVariable), value);
    EXPECT_FALSE(automation_requested()) << "'" << value << "'";
  }
  test::ScopedEnv env(std::string(kAutomationVariable), "1");
  EXPECT_TRUE(automation_requested());
}

// Only the part after the last slash or backslash is kept; then leading dots, outer spaces and
// control characters go. For example, ../../.bashrc is first cut to .bashrc and then to bashrc. If
// nothing is left, the name is download.
TEST(Downloads, FileNamesStayInTheFolder) {
  // The pairs C2 85 and C2 9F are the UTF-8 forms of the control characters U+0085 and U+009F, so
  // they have to be recognized as characters, not as single bytes. A byte that isn't valid UTF-8
  // is replaced by U+FFFD instead of being dropped.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"keywords-2026-12-17.csv", "keywords-2026-12-17.csv"},
      {"../../.bashrc", "bashrc"},
      {"/etc/passwd", "passwd"},
      {"a\\b\\c.json", "c.json"},
      {"...", "download"},
      {"", "download"},
      {"  spaced .txt  ", "spaced .txt"},
      {std::string("tab\tand\nline\x7f.csv"), "tabandline.csv"},
      {"Übersicht.csv", "Übersicht.csv"},
      // Bidirectional overrides and marks would show "exe.csv" for a program.
      {"report\u202Evsc.exe", "reportvsc.exe"},
      {"\u2067a\u2069\u200Eb\u200F\u061Cc\u202A.csv", "abc.csv"},
      {"c1\xC2\x85\xC2\x9F.csv", "c1.csv"},
      {"bad\xFF.csv", "bad\uFFFD.csv"},
  };
  for (const auto& [suggested, expected] : cases) {
    EXPECT_EQ(download_file_name(suggested), expected) << suggested;
  }
  // Long names are cut to 200 bytes, never inside a character.
  std::string long_name;
  // Each é takes two bytes in UTF-8, so this is 300 bytes long and 100 whole characters fill the
  // limit exactly.
  for (int i = 0; i < 150; ++i) long_name += "é";
  const std::string cut = download_file_name(long_name);
  EXPECT_EQ(cut.size(), 200u);
  EXPECT_EQ(cut, long_name.substr(0, 200));
  // The leading x shifts every é by one byte. One plus 99 times two is 199, and the next é would
  // straddle the limit, so it is left out whole.
  const std::string odd = download_file_name("x" + long_name);
  EXPECT_EQ(odd.size(), 199u);

  // A long name keeps its extension: the stem gives way.
  const std::string stem(296, 'k');
  // The stem gets what the extension leaves: 200 less 4 is 196 bytes for .csv, and 200 less 7 is
  // 193 for .tar.gz, which counts as one extension.
  EXPECT_EQ(download_file_name(stem + ".csv"), stem.substr(0, 196) + ".csv");
  EXPECT_EQ(download_file_name(stem + ".tar.gz"), stem.substr(0, 193) + ".tar.gz");
  const std::string accented = download_file_name(long_name + ".json");
  // The five bytes of .json leave 195 for the stem, but a two-byte é can't end there, so it stops
  // at 194.
  EXPECT_EQ(accented, long_name.substr(0, 194) + ".json");
  // A dot far from the end is no extension.
  const std::string dotted = "a." + std::string(250, 'b');
  // Keeping 251 bytes as an extension would leave no room for a stem, so the name is simply cut at
  // the limit.
  EXPECT_EQ(download_file_name(dotted), dotted.substr(0, 200));
}

// The existence check is passed in, so the test decides which names are taken and needs no real
// files.
TEST(Downloads, TakenNamesGetANumber) {
  std::set<std::string> taken;
  const auto exists = [&](const std::filesystem::path& p) { return taken.contains(p.string()); };
  const std::filesystem::path folder = "/home/u/Downloads";
  EXPECT_EQ(free_download_path(folder, "a.csv", exists), folder / "a.csv");
  // With the plain name and number 1 both taken, the search moves on to 2.
  taken = {"/home/u/Downloads/a.csv", "/home/u/Downloads/a (1).csv"};
  EXPECT_EQ(free_download_path(folder, "a.csv", exists), folder / "a (2).csv");
  taken = {"/home/u/Downloads/backup.tar.gz", "/home/u/Downloads/.env"};
  // The number goes in front of the whole double extension. The leading dot of .env starts the
  // name, not an extension, so there the number goes at the end.
  EXPECT_EQ(free_download_path(folder, "backup.tar.gz", exists), folder / "backup (1).tar.gz");
  EXPECT_EQ(free_download_path(folder, ".env", exists), folder / ".env (1)");
  // When every candidate is taken, the search has to give up with an error instead of running
  // forever.
  const auto full = [](const std::filesystem::path&) { return true; };
  EXPECT_EQ(free_download_path(folder, "a.csv", full).error(), "no free file name for a.csv");
}

TEST(Downloads, TheFolderIsUnderTheHomeWithoutADesktopSetting) {
  // A fresh HOME has no user-dirs.dirs; GLib reads HOME once per process, so only the shape
  // of the answer is checked here.
  const std::filesystem::path folder = downloads_folder();
  EXPECT_TRUE(folder.is_absolute()) << folder;
  EXPECT_FALSE(folder.empty());
}

// The query and fragment are cut off, percent escapes are decoded, and a missing path means the
// root. No path comes back for another scheme or for a bad escape: %zz isn't hex, %4 is too short,
// and %00 would put a null byte into the path.
TEST(PageAddresses, PathsOfTheApplicationsScheme) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"kavrel://localhost/index.html?bridge-check#top", "/index.html"},
      {"kavrel://localhost", "/"},
      {"kavrel://localhost/", "/"},
      {"kavrel://localhost?x", "/"},
      {"kavrel://localhost/a%20b/c", "/a b/c"},
      {"kavrel://localhost/%zz", std::nullopt},
      {"kavrel://localhost/%4", std::nullopt},
      {"kavrel://localhost/%00", std::nullopt},
      {"https://localhost/index.html", std::nullopt},
  };
  for (const auto& [uri, path] : cases) EXPECT_EQ(page_request_path(uri), path) << uri;

  // The host must end where localhost ends. A plain prefix comparison would also accept
  // localhost.example.com.
  EXPECT_TRUE(is_app_page("kavrel://localhost/index.html"));
  EXPECT_TRUE(is_app_page("kavrel://localhost"));
  EXPECT_TRUE(is_app_page("kavrel://localhost?x"));
  EXPECT_FALSE(is_app_page("kavrel://localhost.example.com/"));
  EXPECT_FALSE(is_app_page("kavrel://other/"));
  EXPECT_FALSE(is_app_page("https://localhost/"));
  EXPECT_FALSE(is_app_page("about:blank"));
}

// Each step is tried only if the one before found nothing: /about reaches /about.html, and /docs
// reaches /docs/index.html. Everything unmatched gets the start page, so that the page's own
// routes such as /listings/12 can be opened directly. This also holds for a missing script, which
// yields HTML and not an error.
TEST(Assets, PathThenHtmlThenIndexThenTheStartPage) {
  AppContext context;
  context.assets = {
      Asset{"/index.html", "text/html", "start"},
      Asset{"/about.html", "text/html", "about"},
      Asset{"/docs/index.html", "text/html", "docs"},
      Asset{"/assets/app.js", "text/javascript", "js"},
  };
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/assets/app.js", "js"}, {"/about", "about"},
      {"/about.html", "about"}, {"/docs", "docs"},
      {"/insights", "start"},   {"/listings/12", "start"},
      {"/", "start"},           {"/assets/missing.js", "start"},
  };
  for (const auto& [path, body] : cases) {
    const Asset* a = resolve_asset(context, path);
    ASSERT_NE(a, nullptr) << path;
    EXPECT_EQ(a->bytes, body) << path;
  }
  // With no start page to fall back on the result is null, so callers have to check it.
  AppContext empty;
  EXPECT_EQ(resolve_asset(empty, "/"), nullptr);
}

// size goes in as the capacity of the buffer and comes back as the number of bytes written, which
// the resize then relies on. The check is an EXPECT because a fatal assertion can't be used in a
// function that returns a value.
std::string brotli_encode(std::string_view plain, int quality = BROTLI_MAX_QUALITY) {
  std::size_t size = BrotliEncoderMaxCompressedSize(plain.size()) + 16;
  std::string out(size, '\0');
  EXPECT_TRUE(BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                                    plain.size(), reinterpret_cast<const uint8_t*>(plain.data()),
                                    &size, reinterpret_cast<uint8_t*>(out.data())));
  out.resize(size);
  return out;
}

TEST(Assets, BrotliRoundTrip) {
  // Empty, short, text that compresses well and bytes that don't (larger than one output chunk).
  std::string noise;
  // A fixed start value gives the same bytes in each run. The unsigned arithmetic wraps by design,
  // and the shift keeps the top eight of the 32 bits.
  std::uint32_t x = 12345;
  for (int i = 0; i < 140000; ++i) {
    x = x * 1664525u + 1013904223u;
    noise += static_cast<char>(x >> 24);
  }
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "const a" + std::to_string(i) + " = \"kavrel\";\n";
  for (const std::string& plain : {std::string(), std::string("<!doctype html>"), text, noise}) {
    // Covers a fast setting and the strongest one, as the decoder has to accept streams from both.
    for (int quality : {1, 11}) {
      const std::string packed = brotli_encode(plain, quality);
      auto decoded = brotli_decode(packed, plain.size());
      ASSERT_TRUE(decoded) << decoded.error();
      EXPECT_EQ(*decoded, plain);
    }
  }
  // Shows that the text case really expands while decoding, with output more than ten times the
  // size of its input.
  EXPECT_LT(brotli_encode(text).size(), text.size() / 10);
}

// A stream cut in half, a stray byte after a complete stream and plain text all give the same
// error. The decoder therefore has to use up its whole input, not just reach the end of a stream.
TEST(Assets, BrokenCompressedDataIsAnErrorNotAPage) {
  const std::string plain = "<!doctype html><title>Kavrel</title>";
  const std::string packed = brotli_encode(plain);
  EXPECT_EQ(brotli_decode(packed.substr(0, packed.size() / 2)).error(), "corrupt Brotli data");
  EXPECT_EQ(brotli_decode(packed + "x").error(), "corrupt Brotli data");
  EXPECT_EQ(brotli_decode("not brotli at all, just text").error(), "corrupt Brotli data");

  // The fourth field marks the bytes as compressed and the fifth gives their unpacked size. The
  // plain asset below leaves both out, and its bytes come back unchanged.
  Asset good{"/index.html", "text/html", packed, true, plain.size()};
  EXPECT_EQ(asset_body(good).value(), plain);
  Asset plain_asset{"/a.js", "text/javascript", "let a;"};
  EXPECT_EQ(asset_body(plain_asset).value(), "let a;");
  const std::string half = packed.substr(0, packed.size() - 3);
  Asset truncated{"/index.html", "text/html", half, true, plain.size()};
  EXPECT_EQ(asset_body(truncated).error(), "corrupt compressed asset /index.html");
  // The stream itself is intact here; only the declared size is one too large. That gets its own
  // message, distinct from the one for corrupt data.
  Asset wrong_size{"/index.html", "text/html", packed, true, plain.size() + 1};
  EXPECT_EQ(asset_body(wrong_size).error(), "compressed asset /index.html has the wrong size");
}

// The last extension decides, whatever its case: x.js.map is treated as a map, not as a script. A
// dot in a folder name doesn't count, so /a.d/file has no extension and gets the same general type
// as an unknown one.
TEST(Assets, ContentTypesByExtension) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/index.html", "text/html"},
      {"/assets/index-DEzf6qRH.js", "text/javascript"},
      {"/assets/index-CmNsKau1.css", "text/css"},
      {"/assets/logo-B3tpAKlq.svg", "image/svg+xml"},
      {"/assets/font.WOFF2", "font/woff2"},
      {"/icons/32x32.png", "image/png"},
      {"/manifest.json", "application/json"},
      {"/assets/x.js.map", "application/json"},
      {"/LICENSE", "application/octet-stream"},
      {"/a.d/file", "application/octet-stream"},
      {"/archive.bin", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(mime_type_for(path), type) << path;
}

// The marks are the hyphen, slash, colon and underscore. A dot isn't among them, letters must be
// ASCII, and an empty name is refused.
TEST(EventNames, LettersDigitsAndFourMarks) {
  for (const char* name : {"tray-navigate", "scan-progress", "a/b:c_d", "X1"}) {
    EXPECT_TRUE(valid_event_name(name)) << name;
  }
  for (const char* name : {"", "a b", "a\"b", "a.b", "ü"}) EXPECT_FALSE(valid_event_name(name));
}

// All copies share one answered state. The copy used on the thread settles the call, so the later
// reject on the original does nothing, and the original reports itself as answered.
TEST(CommandReply, FirstAnswerWinsFromAnyThread) {
  std::vector<std::pair<bool, std::string>> answers;
  std::mutex mutex;
  {
    CommandReply reply([&](bool ok, std::string text) {
      // The callback runs on whichever thread gives the answer, so the list needs a lock.
      std::lock_guard lock(mutex);
      answers.emplace_back(ok, std::move(text));
    });
    CommandReply copy = reply;
    std::thread t([copy]() mutable { copy.resolve_json("[1]"); });
    t.join();
    reply.reject("too late");
    EXPECT_TRUE(reply.answered());
  }
  // Checked after the block so that every copy is gone by now: destroying an answered reply must
  // not add the message for unanswered calls.
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0], std::make_pair(true, std::string("[1]")));
}

// The callback fires when the last holder is destroyed, not when just any copy is. This is what
// settles a call whose handler simply returns.
TEST(CommandReply, UnansweredCallsAreToldSoWhenTheLastCopyGoes) {
  std::vector<std::pair<bool, std::string>> answers;
  {
    CommandReply reply([&](bool ok, std::string text) { answers.emplace_back(ok, text); });
    // This copy is moved into a short-lived one whose end must stay silent, since the original
    // still holds the call.
    CommandReply copy = reply;
    { CommandReply gone = std::move(copy); }
    EXPECT_TRUE(answers.empty());  // `reply` still holds it
  }
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0], std::make_pair(false, std::string("command ended without a reply")));
}

// The value tells the two registered instances apart.
struct Counter {
  int value = 0;
};

// Values are looked up by type alone. A second manage for the same type returns false and leaves
// the first value in place, so pointers handed out earlier stay valid. A type never registered
// gives null.
TEST(StateRegistry, OneValuePerTypeAndTheFirstStays) {
  StateRegistry state;
  EXPECT_EQ(state.try_get<Counter>(), nullptr);
  EXPECT_FALSE(state.has<Counter>());
  EXPECT_TRUE(state.manage(std::make_shared<Counter>(Counter{1})));
  EXPECT_FALSE(state.manage(std::make_shared<Counter>(Counter{2})));
  ASSERT_NE(state.try_get<Counter>(), nullptr);
  EXPECT_EQ(state.try_get<Counter>()->value, 1);
  EXPECT_EQ(state.try_get<std::string>(), nullptr);
}

TEST(DeepStackThread, RunsWithTheStackAskedForAndPassesFailuresOn) {
  std::size_t stack = 0;
  // run_on_thread returns only after the function has finished, so stack can be read afterwards
  // without a lock. If an ASSERT inside fails, it leaves just the lambda; stack then stays 0 and
  // the size check below fails too.
  auto ran = run_on_thread(8 * 1024 * 1024, [&] {
    pthread_attr_t attr;
    ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
    ASSERT_EQ(pthread_attr_getstacksize(&attr, &stack), 0);
    pthread_attr_destroy(&attr);
  });
  ASSERT_TRUE(ran);
  // At least, not exactly, because the system may give the thread more than was asked for.
  EXPECT_GE(stack, 8u * 1024 * 1024);

  // An exception that escaped the thread itself would end the process, so it has to be carried
  // over and thrown again in the caller.
  EXPECT_THROW((void)run_on_thread(1024 * 1024, [] { throw std::runtime_error("broken"); }),
               std::runtime_error);

  // A stack below the system's minimum can't be had.
  auto tiny = run_on_thread(1, [] {});
  ASSERT_FALSE(tiny);
  // The failure happens while the thread is being created, so the function never runs. The text is
  // the system's message for EINVAL.
  EXPECT_EQ(tiny.error().kind, ThreadError::Kind::Create);
  EXPECT_EQ(tiny.error().system_error, "Invalid argument");
}

}  // namespace
}  // namespace kavrel::platform
