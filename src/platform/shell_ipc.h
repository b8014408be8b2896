// The parts of the shell that need no desktop: the page bridge's wire format, the scripts
// the shell evaluates in pages, accelerators, the data folder resolver, the opener's scope.
//
// Wire format of a command call (the page posts one text):
//   <token> "\n" <call id, decimal> "\n" <command name> "\n" <arguments as JSON text>
// The token is a random secret of the shell's page script, so only that script (injected in
// the top frame of the application's own pages) can call commands.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell.h"

namespace kavrel::platform {

// The name of the page's message handler: window.webkit.messageHandlers.kavrel.
inline constexpr std::string_view kMessageHandlerName = "kavrel";

struct IpcMessage {
  std::uint64_t id = 0;
  std::string command;
  std::string args_text;
};

// Splits a posted text. Errors: "bad token" (nothing is answered then: the sender is not our
// script), "malformed message".
std::expected<IpcMessage, std::string> parse_ipc_message(std::string_view text,
                                                         std::string_view token);

// The command call for a message: its arguments parsed. Error: "invalid arguments for
// command <name>: <parser error>".
std::expected<CommandCall, std::string> command_call(IpcMessage message, std::string window_label);

// Script answering call `id` in the page: ok with JSON text, or the error text.
std::string reply_script(std::uint64_t id, bool ok, std::string_view text);
// Script delivering an event with a JSON payload to the page's listeners.
std::string event_script(std::string_view event, std::string_view payload_json);

// The checks of App::emit, the same for every shell. Errors: "invalid event name <name>",
// "invalid event payload: <parser error>".
ShellStatus check_event(std::string_view event, std::string_view payload_json);

// The shell's page script: the bridge (window.__KAVREL__: invoke, listen, store) and the
// scripts of the facilities added. `token` is a fresh random secret per process.
std::string page_script(std::string_view token, const std::vector<Facility>& facilities);

// 32 random hexadecimal digits from the system's random source.
std::string random_token();

// "CmdOrCtrl+Shift+O" -> "<Control><Shift>o". Modifiers: CmdOrCtrl, CommandOrControl, Ctrl,
// Control, Cmd, Command, Super, Meta, Shift, Alt, Option; the key: a letter, a digit, F1-F24,
// a punctuation character, or a named key (Space, Tab, Enter, Escape, Backspace, Delete,
// Insert, Home, End, PageUp, PageDown, Up, Down, Left, Right, Plus). Error:
// "invalid accelerator <text>".
std::expected<std::string, std::string> gtk_accelerator(std::string_view accelerator);

// The data folder of application `identifier`: <home>/Library/Application Support/<identifier>,
// <home> being HOME when it is set and not empty, else the account's home folder.
// Error: "failed to resolve app data dir".
std::expected<std::filesystem::path, std::string> resolve_app_data_dir(std::string_view identifier);

// Whether the opener may hand `url` to the system: mailto:, tel:, http:// and https:// only
// (as WebKit and URL() write them, in lower case), nothing else (file:, ftp:, javascript:, data:,
// custom schemes), and nothing with control characters or spaces in it.
bool opener_allows(std::string_view url);

// What the window does with a navigation to `uri`: it never leaves the application's pages.
// An http(s) link the user clicked goes to the opener (the default browser); everything else
// is refused, also an http(s) address a script navigated to by itself, so a page can't make
// the desktop open addresses on its own.
enum class Navigation { Allow, OpenExternally, Refuse };
Navigation navigation_for(std::string_view uri, bool link_clicked);

// The name a download is saved under in the Downloads folder: the last part of what the page
// suggested (ill-formed UTF-8 as U+FFFD), without control characters, bidirectional formatting
// characters or leading dots and spaces, at most 200 bytes: a longer name loses the end of its
// stem, at a character boundary, and keeps its extension; "download" when nothing is left.
std::string download_file_name(std::string_view suggested);

// A path in `folder` for `name` that `exists` says is free: the name itself, else
// "<stem> (1)<ext>", "(2)"... Error: "no free file name for <name>" after 9999 tries.
std::expected<std::filesystem::path, std::string> free_download_path(
    const std::filesystem::path& folder, std::string_view name,
    const std::function<bool(const std::filesystem::path&)>& exists);

// The user's Downloads folder: the desktop's configured one when there is one, else
// <home>/Downloads.
std::filesystem::path downloads_folder();

// The path of a page request URI: "kavrel://localhost/a/b?x#y" -> "/a/b" (percent-decoded);
// nullopt when it is not a URI of the application's scheme or the path can't be decoded.
std::optional<std::string> page_request_path(std::string_view uri);

// The address a window opens for its configured start page: "index.html" is opened as its
// folder ("kavrel://localhost/"), so the front end's router sees the route "/" and not a file
// name ("index.html?x" -> "kavrel://localhost/?x", "a/index.html" -> ".../a/"); any other page
// as it is.
std::string window_start_uri(std::string_view url);

// Whether a page address belongs to the application's own pages.
bool is_app_page(std::string_view uri);

}  // namespace kavrel::platform
