/*
 * Records log events for tests through the logger's event tap. Each guard registers a shared
 * state, dispatch copies every tapped event into all registered states, and the query methods read
 * the guard's own state. Where both locks are needed, the registry's is taken before a state's;
 * keep that order to avoid a deadlock.
 */
#include "logging/capture.h"

#include <algorithm>
#include <mutex>

#include "logging/filter.h"
#include "logging/test_hooks.h"

namespace kavrel::logging {

struct CaptureGuard::State {
  mutable std::mutex mutex;
  std::vector<CapturedEvent> events;
};

namespace {

std::mutex& registry_mutex() {
  static std::mutex m;
  return m;
}

// Touch the list only while holding registry_mutex().
std::vector<std::shared_ptr<CaptureGuard::State>>& registry() {
  static std::vector<std::shared_ptr<CaptureGuard::State>> r;
  return r;
}

// The logger's event tap while guards live: each event goes to every live guard.
void dispatch(Level level, std::string_view target, std::string_view message,
              std::initializer_list<Field> fields, const std::string& line) {
  // The views and the field list belong to the logging call, so the event takes its own copies,
  // made before any lock is held.
  CapturedEvent event;
  event.level = level;
  event.target = target;
  event.message = message;
  for (const auto& f : fields) event.fields.emplace_back(std::string(f.name), f.value);
  event.line = line;
  if (!event.line.empty() && event.line.back() == '\n') event.line.pop_back();
  std::lock_guard lock(registry_mutex());
  for (const auto& state : registry()) {
    std::lock_guard state_lock(state->mutex);
    state->events.push_back(event);
  }
}

}  // namespace

std::string_view CapturedEvent::text() const {
  // Cuts at the first space only, so padding before a short level name stays. The result points
  // into line and must not outlive this event; a line without a space comes back whole.
  std::string_view view(line);
  const std::size_t space = view.find(' ');
  return space == std::string_view::npos ? view : view.substr(space + 1);
}

std::optional<std::string> CapturedEvent::field(std::string_view name) const {
  for (const auto& [n, v] : fields) {
    if (n == name) return v;
  }
  return std::nullopt;
}

CaptureGuard::CaptureGuard() : state_(std::make_shared<State>()) {
  std::lock_guard lock(registry_mutex());
  registry().push_back(state_);
  // With a second guard this sets the same function again, which changes nothing.
  test_hooks::set_event_tap(&dispatch);
}

CaptureGuard::~CaptureGuard() {
  std::lock_guard lock(registry_mutex());
  std::erase(registry(), state_);
  // While another guard lives the tap must stay, or that guard would stop recording.
  if (registry().empty()) test_hooks::set_event_tap(nullptr);
}

std::vector<CapturedEvent> CaptureGuard::events() const {
  std::lock_guard lock(state_->mutex);
  return state_->events;
}

std::vector<CapturedEvent> CaptureGuard::events_of(std::string_view target) const {
  std::vector<CapturedEvent> out;
  // events() returns a copy, so moving out of it leaves the recorded events intact.
  for (auto& e : events()) {
    if (target_matches(e.target, target)) out.push_back(std::move(e));
  }
  return out;
}

std::vector<std::string> CaptureGuard::lines() const {
  std::vector<std::string> out;
  for (auto& e : events()) out.push_back(std::move(e.line));
  return out;
}

std::optional<CapturedEvent> CaptureGuard::find(std::string_view message) const {
  std::lock_guard lock(state_->mutex);
  for (const auto& e : state_->events) {
    if (e.message == message) return e;
  }
  return std::nullopt;
}

bool CaptureGuard::contains(std::string_view text) const {
  std::lock_guard lock(state_->mutex);
  return std::any_of(state_->events.begin(), state_->events.end(), [&](const CapturedEvent& e) {
    // Searches the whole line, so a level, target or field value can match as well as the message.
    return e.line.find(text) != std::string::npos;
  });
}

void CaptureGuard::clear() {
  std::lock_guard lock(state_->mutex);
  state_->events.clear();
}

FixedTime::FixedTime(std::chrono::system_clock::time_point time) { set(time); }

FixedTime::~FixedTime() { test_hooks::set_fixed_time(std::nullopt); }

void FixedTime::set(std::chrono::system_clock::time_point time) {
  test_hooks::set_fixed_time(time);
}

}  // namespace kavrel::logging
