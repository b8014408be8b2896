/*
 * Turns untrusted text from the page into checked values, and shell results into script text for
 * the page. A secret from random_token is built into the bridge by page_script and must be the one
 * later given to parse_ipc_message, whose result goes on to command_call and is answered through
 * reply_script under the same id. The other functions translate shortcuts, decide which addresses
 * may load or be opened outside, pick download names and paths, and map page addresses to paths.
 * Nothing here keeps state between calls, and failures come back as values. Environment, user
 * database and random source are read only in random_token, resolve_app_data_dir and
 * downloads_folder.
 */
#include "platform/shell_ipc.h"

#include <glib.h>
#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <random>
#include <utility>

#include "kavrel/platform/page_scripts.h"
#include "text/text.h"

namespace kavrel::platform {

namespace {

// The page scripts (platform/page_scripts/*.js, built in as kavrel/platform/page_scripts.h):
// kBridgeScript is the bridge between the page and the shell, installed once per page in the
// top frame of the application's own pages only (`__TOKEN__` is replaced by the shell's
// secret, `__FACILITIES__` by the scripts of the facilities added); kStoreScript the
// key-value store (window.__KAVREL__.store.load(path, { defaults, autoSave }) gives a store
// whose methods answer promises); kNotificationScript the standard Notification interface,
// backed by the desktop's notifications; kOpenerScript sends links meant for a new window
// (target _blank, or Control/Shift held) to the system's default handler.
using namespace page_scripts;

// Replaces in place and resumes after the inserted text, so a `to` that itself contains `from` is
// not expanded again. `from` must not be empty, since an empty pattern matches at every position
// and the loop would not end.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

std::string lower(std::string_view text) {
  std::string out(text);
  // std::tolower is undefined for negative values, so each char passes through unsigned char
  // first.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Maps a modifier word, in any letter case, to GTK's bracketed form. "CmdOrCtrl" means Control
// here, while a plain "Cmd" means Super.
std::optional<std::string> modifier_of(std::string_view word) {
  const std::string w = lower(word);
  if (w == "cmdorctrl" || w == "commandorcontrol" || w == "ctrl" || w == "control") {
    return "<Control>";
  }
  if (w == "cmd" || w == "command" || w == "super" || w == "meta") return "<Super>";
  if (w == "shift") return "<Shift>";
  if (w == "alt" || w == "option") return "<Alt>";
  return std::nullopt;
}

// Gives the GDK key name for one key word, or nothing when it is unknown. Single characters are
// settled in the first branch and never reach the tables of longer names.
std::optional<std::string> key_of(std::string_view word) {
  if (word.size() == 1) {
    const unsigned char c = static_cast<unsigned char>(word[0]);
    // Letters come out in lower case, so "Ctrl+A" asks for "a" without implying Shift.
    if (std::isalnum(c)) return std::string(1, static_cast<char>(std::tolower(c)));
    static constexpr std::array<std::pair<char, std::string_view>, 13> kPunct = {{
        {',', "comma"},
        {'.', "period"},
        {'/', "slash"},
        {';', "semicolon"},
        {'\'', "apostrophe"},
        {'[', "bracketleft"},
        {']', "bracketright"},
        {'\\', "backslash"},
        {'-', "minus"},
        {'=', "equal"},
        {'`', "grave"},
        {'+', "plus"},
        {'*', "asterisk"},
    }};
    for (const auto& [ch, name] : kPunct) {
      if (ch == word[0]) return std::string(name);
    }
    return std::nullopt;
  }
  const std::string w = lower(word);
  if (w.size() >= 2 && w[0] == 'f') {
    int n = 0;
    const auto [end, ec] = std::from_chars(w.data() + 1, w.data() + w.size(), n);
    // The whole rest of the word must be a number from 1 to 24 with no leading zero: "f12" gives
    // "F12", while "f01", "f25" and "f1x" fall through to the table below and find nothing there.
    if (ec == std::errc() && end == w.data() + w.size() && n >= 1 && n <= 24 && w[1] != '0') {
      return "F" + std::to_string(n);
    }
  }
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 19> kNamed = {{
      {"space", "space"},         {"tab", "Tab"},       {"enter", "Return"},
      {"return", "Return"},       {"escape", "Escape"}, {"esc", "Escape"},
      {"backspace", "BackSpace"}, {"delete", "Delete"}, {"insert", "Insert"},
      {"home", "Home"},           {"end", "End"},       {"pageup", "Page_Up"},
      {"pagedown", "Page_Down"},  {"up", "Up"},         {"down", "Down"},
      {"left", "Left"},           {"right", "Right"},   {"plus", "plus"},
      {"minus", "minus"},
  }};
  for (const auto& [name, gdk] : kNamed) {
    if (name == w) return std::string(gdk);
  }
  return std::nullopt;
}

// Value of one hex digit in either case, or -1 for any other character, which page_request_path
// treats as a malformed escape.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// A message is four parts split by the first three newlines: token, id, command, arguments.
// "tok\n7\nopen\n{}" gives id 7, command "open" and arguments "{}". The token is compared before
// anything else is read.
std::expected<IpcMessage, std::string> parse_ipc_message(std::string_view text,
                                                         std::string_view token) {
  const auto first = text.find('\n');
  // An empty token refuses every message; otherwise a message with an empty first line would match
  // it.
  if (first == std::string_view::npos || token.empty() || text.substr(0, first) != token) {
    return std::unexpected(std::string("bad token"));
  }
  const auto second = text.find('\n', first + 1);
  if (second == std::string_view::npos) return std::unexpected(std::string("malformed message"));
  const auto third = text.find('\n', second + 1);
  if (third == std::string_view::npos) return std::unexpected(std::string("malformed message"));

  const std::string_view id_text = text.substr(first + 1, second - first - 1);
  IpcMessage message;
  const auto [end, ec] =
      std::from_chars(id_text.data(), id_text.data() + id_text.size(), message.id);
  // Requiring from_chars to stop at the end of the field rejects ids such as "7x", and ids too
  // large for the field fail through ec.
  if (id_text.empty() || ec != std::errc() || end != id_text.data() + id_text.size()) {
    return std::unexpected(std::string("malformed message"));
  }
  message.command = std::string(text.substr(second + 1, third - second - 1));
  // Everything after the third newline belongs to the arguments, so they may contain newlines
  // themselves.
  message.args_text = std::string(text.substr(third + 1));
  return message;
}

// The payload is parsed only to prove that it is valid JSON and the parsed value is dropped;
// event_script takes the text itself.
ShellStatus check_event(std::string_view event, std::string_view payload_json) {
  if (!valid_event_name(event)) return std::unexpected("invalid event name " + std::string(event));
  if (auto parsed = json::parse(payload_json); !parsed) {
    return std::unexpected("invalid event payload: " + parsed.error());
  }
  return {};
}

// Takes the message by value so its strings can be moved into the call. Both the parsed arguments
// and their original text are kept. The moves come after the failure return, which still needs the
// command name for its message.
std::expected<CommandCall, std::string> command_call(IpcMessage message, std::string window_label) {
  auto args = json::parse(message.args_text);
  if (!args) {
    return std::unexpected("invalid arguments for command " + message.command + ": " +
                           args.error());
  }
  CommandCall call;
  call.name = std::move(message.command);
  call.args = std::move(*args);
  call.args_text = std::move(message.args_text);
  call.window_label = std::move(window_label);
  return call;
}

std::string reply_script(std::uint64_t id, bool ok, std::string_view text) {
  // The `&&` guard makes the script do nothing in a page where the bridge is not installed.
  std::string script = "window.__KAVREL_IPC__&&window.__KAVREL_IPC__.reply(";
  script += std::to_string(id);
  script += ok ? ",true," : ",false,";
  json::write_string(script, text);
  script += ");";
  return script;
}

std::string event_script(std::string_view event, std::string_view payload_json) {
  std::string script = "window.__KAVREL_IPC__&&window.__KAVREL_IPC__.event(";
  json::write_string(script, event);
  script += ',';
  // The payload goes in as a string literal holding JSON text, not as a bare object, so the page's
  // side receives text.
  json::write_string(script, payload_json);
  script += ");";
  return script;
}

// Facilities are added in the fixed order below whatever their order in the list, and one listed
// twice is still added once.
std::string page_script(std::string_view token, const std::vector<Facility>& facilities) {
  std::string facility_scripts;
  const auto has = [&](Facility f) {
    return std::find(facilities.begin(), facilities.end(), f) != facilities.end();
  };
  if (has(Facility::Store)) facility_scripts += kStoreScript;
  if (has(Facility::Notification)) facility_scripts += kNotificationScript;
  if (has(Facility::Opener)) facility_scripts += kOpenerScript;

  std::string script(kBridgeScript);
  // The token is filled in before the facility scripts are inserted, so a `__TOKEN__` inside one
  // of those would stay as written.
  replace_all(script, "__TOKEN__", token);
  replace_all(script, "__FACILITIES__", facility_scripts);
  return script;
}

// Sixteen random bytes written as 32 lower-case hex digits. The result holds no newline, which
// parse_ipc_message relies on to find where the token ends.
std::string random_token() {
  std::array<unsigned char, 16> bytes{};
  std::ifstream source("/dev/urandom", std::ios::binary);
  // A short read counts as a failure too, and the fallback then overwrites all the bytes.
  if (!source.read(reinterpret_cast<char*>(bytes.data()), bytes.size())) {
    // No device to read: the library's own source (non-deterministic where the system has one).
    std::random_device device;
    for (auto& b : bytes) b = static_cast<unsigned char>(device());
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (unsigned char b : bytes) {
    token += kHex[b >> 4];
    token += kHex[b & 0xf];
  }
  return token;
}

// Turns "Ctrl+Shift+A" into "<Control><Shift>a". The key is split off first, then the modifiers
// are read from left to right; one unknown word makes the whole accelerator invalid.
std::expected<std::string, std::string> gtk_accelerator(std::string_view accelerator) {
  const auto invalid = [&] {
    return std::unexpected("invalid accelerator " + std::string(accelerator));
  };
  if (accelerator.empty()) return invalid();

  // The key is what follows the last "+", except in "...++" where it is "+" itself.
  std::string_view modifiers;
  std::string_view key;
  if (accelerator == "+") {
    key = "+";
  } else if (accelerator.size() >= 2 && accelerator.ends_with("++")) {
    // "Ctrl++" splits into the modifiers "Ctrl" and the key "+", giving "<Control>plus".
    key = "+";
    modifiers = accelerator.substr(0, accelerator.size() - 2);
  } else if (const auto plus = accelerator.rfind('+'); plus == std::string_view::npos) {
    key = accelerator;
  } else {
    key = accelerator.substr(plus + 1);
    modifiers = accelerator.substr(0, plus);
  }
  // Catches a trailing plus with no key, as in "Ctrl+".
  if (key.empty()) return invalid();

  std::string out;
  while (!modifiers.empty()) {
    const auto plus = modifiers.find('+');
    const std::string_view word = modifiers.substr(0, plus);
    const auto modifier = modifier_of(word);
    if (!modifier) return invalid();
    // Synonyms collapse: "Ctrl+Control+A" gives a single "<Control>".
    if (out.find(*modifier) == std::string::npos) out += *modifier;
    if (plus == std::string_view::npos) break;
    modifiers.remove_prefix(plus + 1);
    // Modifiers that end in a plus have an empty word between two separators, as in "Ctrl++A", and
    // are refused.
    if (modifiers.empty()) return invalid();
  }
  const auto gdk_key = key_of(key);
  if (!gdk_key) return invalid();
  return out + *gdk_key;
}

// Only builds the path; no folder is created. A HOME that is set and not empty wins over the user
// database.
std::expected<std::filesystem::path, std::string> resolve_app_data_dir(
    std::string_view identifier) {
  std::filesystem::path home;
  if (const char* env = std::getenv("HOME"); env != nullptr && env[0] != '\0') {
    home = env;
  } else {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf may answer -1 for "no fixed limit", hence the default size.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // getpwuid_r returns 0 even when the user has no entry, so `found` has to be checked as well.
    // Its strings live in `buffer`, and the assignment to `home` copies the folder out before the
    // buffer goes away.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] != '\0') {
      home = found->pw_dir;
    }
  }
  if (home.empty()) return std::unexpected(std::string("failed to resolve app data dir"));
  return home / "Library" / "Application Support" / std::filesystem::path(identifier);
}

namespace {

// The cast keeps bytes of 0x80 and above from turning negative where char is signed, which would
// make them look like controls.
bool has_control_or_space(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u <= 0x20 || u == 0x7f;
  });
}

}  // namespace

// Accepts an address only if it has a listed scheme, in lower case, with something after it:
// "mailto:" alone is refused. One space or control character anywhere refuses the whole address.
bool opener_allows(std::string_view url) {
  if (has_control_or_space(url)) return false;
  for (std::string_view scheme : {"http://", "https://", "mailto:", "tel:"}) {
    if (url.starts_with(scheme)) return url.size() > scheme.size();
  }
  return false;
}

// The application's own pages load in place, clicked or not. Other web addresses leave for the
// system handler only after a click, so a page's script or redirect cannot open them through here.
// "mailto:" and "tel:" links are refused here even though opener_allows accepts them.
Navigation navigation_for(std::string_view uri, bool link_clicked) {
  if (is_app_page(uri)) return Navigation::Allow;
  if (link_clicked && (uri.starts_with("http://") || uri.starts_with("https://")) &&
      opener_allows(uri)) {
    return Navigation::OpenExternally;
  }
  return Navigation::Refuse;
}

namespace {

// Characters a file name must not carry: controls (C0, DEL, C1) and the bidirectional
// formatting marks that make "exe.csv" of "\u202Evsc.exe" in a file manager.
bool unsafe_in_file_name(char32_t ch) {
  return ch < 0x20 || (ch >= 0x7F && ch <= 0x9F) || ch == 0x061C || ch == 0x200E || ch == 0x200F ||
         (ch >= 0x202A && ch <= 0x202E) || (ch >= 0x2066 && ch <= 0x2069);
}

// The longest extension a cut name keeps (".json", ".tar.gz", ".markdown").
constexpr std::size_t kMaxExtensionBytes = 16;

// Where the extension of `name` starts ("report.tar.gz" -> ".tar.gz", then ".gz" when the
// whole is too long); npos when it has none worth keeping.
std::size_t extension_start(const std::string& name) {
  // The search starts at 1 so that a leading dot does not count as the start of an extension.
  const std::size_t first = name.find('.', 1);
  if (first == std::string::npos) return first;
  if (name.size() - first <= kMaxExtensionBytes) return first;
  const std::size_t last = name.rfind('.');
  if (last > 0 && name.size() - last <= kMaxExtensionBytes) return last;
  return std::string::npos;
}

// `text` cut to at most `bytes` bytes, never inside a UTF-8 character.
std::string cut_at_character(std::string text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  // A byte of the form 10xxxxxx continues a character, so the cut moves back to that character's
  // first byte and drops it whole. Cutting a two-byte character at 1 leaves nothing of it.
  std::size_t cut = bytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
  return text;
}

}  // namespace

// Reduces a suggested name to one plain file name of at most 200 bytes, never empty. Folders go
// first, then unsafe characters, then the dots and spaces at the edges, since removing characters
// can expose new ones there.
std::string download_file_name(std::string_view suggested) {
  // Both kinds of slash count as separators, so "../a\\b.csv" becomes "b.csv".
  const auto slash = suggested.find_last_of("/\\");
  if (slash != std::string_view::npos) suggested.remove_prefix(slash + 1);
  std::string name;
  for (std::size_t at = 0; at < suggested.size();) {
    const text::Decoded d = text::decode_at(suggested, at);
    // Stepping at least one byte keeps the loop moving when the decoder reports no length.
    const std::size_t length = d.length == 0 ? 1 : d.length;
    if (!unsafe_in_file_name(d.ch)) text::append_utf8(name, d.ch);
    at += length;
  }
  // Leading dots are removed, so a download does not become a hidden file: ".profile" turns into
  // "profile".
  const auto start = name.find_first_not_of(". ");
  name = start == std::string::npos ? std::string() : name.substr(start);
  while (!name.empty() && (name.back() == ' ')) name.pop_back();
  constexpr std::size_t kMaxBytes = 200;
  if (name.size() > kMaxBytes) {
    // The stem gives way, so the file still opens with the program its type belongs to.
    const std::size_t dot = extension_start(name);
    const std::string ext = dot == std::string::npos ? std::string() : name.substr(dot);
    // For a 300-byte name ending in ".csv" the stem is cut to 196 bytes, and the extension brings
    // it back to 200. Spaces and dots left at the cut are trimmed before the extension is added.
    name = cut_at_character(name.substr(0, name.size() - ext.size()), kMaxBytes - ext.size());
    while (!name.empty() && (name.back() == ' ' || name.back() == '.')) name.pop_back();
    name += ext;
  }
  // Names such as ".." or "folder/" have nothing left by now and get a fixed one.
  if (name.empty() || name.find_first_not_of(". ") == std::string::npos) name = "download";
  return name;
}

// Tries the plain name, then "(1)" up to "(9999)", and fails after that. The `exists` callback
// decides what counts as taken; nothing is created or reserved here.
std::expected<std::filesystem::path, std::string> free_download_path(
    const std::filesystem::path& folder, std::string_view name,
    const std::function<bool(const std::filesystem::path&)>& exists) {
  const std::string file(name);
  std::filesystem::path candidate = folder / file;
  if (!exists(candidate)) return candidate;
  // "report.tar.gz" -> "report (1).tar.gz"; a leading dot is no extension.
  const auto dot = file.find('.', 1);
  const std::string stem = dot == std::string::npos ? file : file.substr(0, dot);
  const std::string ext = dot == std::string::npos ? std::string() : file.substr(dot);
  for (int n = 1; n < 10000; ++n) {
    candidate = folder / (stem + " (" + std::to_string(n) + ")" + ext);
    if (!exists(candidate)) return candidate;
  }
  return std::unexpected("no free file name for " + file);
}

std::filesystem::path downloads_folder() {
  // GLib returns null when no folder is configured and keeps ownership of the string, so it is
  // copied into a path and not freed.
  if (const char* configured = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) {
    const std::filesystem::path folder(configured);
    // Without a configured folder some desktops answer the home folder itself.
    if (!folder.empty() && folder != std::filesystem::path(g_get_home_dir())) return folder;
  }
  const char* home = std::getenv("HOME");
  const std::filesystem::path base = home != nullptr && home[0] != '\0' ? home : g_get_home_dir();
  return base / "Downloads";
}

// Extracts the decoded path from an address of the page scheme: the host part is dropped, as are
// the query and fragment. A path of "/a%20b?x=1" gives "/a b". Other schemes and malformed escapes
// give nothing.
std::optional<std::string> page_request_path(std::string_view uri) {
  const std::string prefix = std::string(kPageScheme) + "://";
  if (!uri.starts_with(prefix)) return std::nullopt;
  uri.remove_prefix(prefix.size());
  const auto slash = uri.find_first_of("/?#");
  std::string_view path = slash == std::string_view::npos ? std::string_view() : uri.substr(slash);
  // The query is cut off before decoding, so an escaped "%3F" stays in the path as a question
  // mark.
  if (const auto end = path.find_first_of("?#"); end != std::string_view::npos) {
    path = path.substr(0, end);
  }
  std::string decoded;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '%') {
      // Two digits must follow the percent sign: "%41" at the very end passes, "%4" does not.
      if (i + 2 >= path.size()) return std::nullopt;
      const int hi = hex_value(path[i + 1]);
      const int lo = hex_value(path[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      const char c = static_cast<char>(hi * 16 + lo);
      // A zero byte would end the path early in any C call that takes it.
      if (c == '\0') return std::nullopt;
      decoded += c;
      i += 2;
    } else {
      decoded += path[i];
    }
  }
  if (decoded.empty()) decoded = "/";
  return decoded;
}

// Builds the address a window opens with, dropping a final "index.html" so the page sees its
// folder as the location. "/docs/index.html?x=1" becomes "docs/?x=1" below the origin.
std::string window_start_uri(std::string_view url) {
  while (url.starts_with('/')) url.remove_prefix(1);
  const std::size_t end = url.find_first_of("?#");
  std::string_view path = url.substr(0, end);
  const std::string_view rest = end == std::string_view::npos ? "" : url.substr(end);
  constexpr std::string_view kStart = "index.html";
  // The name must be the whole path or follow a slash, so "myindex.html" is kept.
  if (path.ends_with(kStart) &&
      (path.size() == kStart.size() || path[path.size() - kStart.size() - 1] == '/')) {
    path.remove_suffix(kStart.size());
  }
  return std::string(kPageOrigin) + "/" + std::string(path) + std::string(rest);
}

bool is_app_page(std::string_view uri) {
  const std::string origin(kPageOrigin);
  if (!uri.starts_with(origin)) return false;
  const std::string_view rest = uri.substr(origin.size());
  // The origin has to end where the match ends; without this check a longer host that merely
  // begins with the same text would count as the application's own page.
  return rest.empty() || rest[0] == '/' || rest[0] == '?' || rest[0] == '#';
}

}  // namespace kavrel::platform
