/*
 * Settles page commands exactly once, finds the embedded page for a request path and gathers the
 * shell's configuration. Copies of a CommandReply share one State, whose atomic flag decides which
 * answer reaches the sink, on whatever thread gave it. ShellBuilder's methods fill one ShellConfig
 * in place and return the builder, so that calls can be chained until take() moves the result out.
 */
#include "platform/shell.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <utility>

namespace kavrel::platform {

// ---- CommandReply ----------------------------------------------------------------------------

struct CommandReply::State {
  explicit State(Sink s) : sink(std::move(s)) {}
  ~State() {
    // The last copy went away without an answer: the page must not wait forever.
    if (!done.exchange(true) && sink) sink(false, "command ended without a reply");
  }
  Sink sink;
  std::atomic<bool> done{false};
};

CommandReply::CommandReply(Sink sink) : state_(std::make_shared<State>(std::move(sink))) {}

void CommandReply::resolve_json(std::string json_text) {
  // The exchange sets the flag and reads its old value in one step, so of two racing answers just
  // one sees false and calls the sink.
  if (!state_->done.exchange(true) && state_->sink) state_->sink(true, std::move(json_text));
}

void CommandReply::reject(std::string message) {
  if (!state_->done.exchange(true) && state_->sink) state_->sink(false, std::move(message));
}

// The flag is set before the sink runs, so true means an answer was claimed, not that the sink has
// finished.
bool CommandReply::answered() const { return state_->done.load(); }

// ---- Names and assets ------------------------------------------------------------------------

bool valid_event_name(std::string_view event) {
  if (event.empty()) return false;
  // isalnum is undefined for negative values, hence the cast for bytes above 127.
  return std::all_of(event.begin(), event.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '/' || c == ':' ||
           c == '_';
  });
}

const Asset* resolve_asset(const AppContext& context, std::string_view path) {
  const auto find = [&](std::string_view key) -> const Asset* {
    for (const Asset& asset : context.assets) {
      if (asset.path == key) return &asset;
    }
    return nullptr;
  };
  // For "/" the tries are "/", "/.html", "//index.html" and at last "/index.html".
  const std::string p(path);
  if (const Asset* a = find(p)) return a;
  if (const Asset* a = find(p + ".html")) return a;
  if (const Asset* a = find(p + "/index.html")) return a;
  return find("/index.html");
}

bool automation_requested() {
  const char* value = std::getenv(std::string(kAutomationVariable).c_str());
  return value != nullptr && std::string_view(value) == "1";
}

// ---- Builder ---------------------------------------------------------------------------------

bool ShellConfig::has(Facility f) const {
  return std::find(facilities.begin(), facilities.end(), f) != facilities.end();
}

ShellBuilder& ShellBuilder::facility(Facility f) {
  // Adding a facility twice keeps its first position.
  if (!config_.has(f)) config_.facilities.push_back(f);
  return *this;
}

ShellBuilder& ShellBuilder::setup(SetupHandler handler) {
  config_.setup = std::move(handler);
  return *this;
}

ShellBuilder& ShellBuilder::on_window_event(WindowEventHandler handler) {
  config_.on_window_event = std::move(handler);
  return *this;
}

ShellBuilder& ShellBuilder::on_command(CommandHandler handler) {
  config_.on_command = std::move(handler);
  return *this;
}

}  // namespace kavrel::platform
