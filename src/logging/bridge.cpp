// Libraries log through GLib (GTK, WebKit, libsecret) or spdlog; their messages take the
// same filter and outputs as ours, with the GLib domain or the spdlog logger name as target.
#include <glib.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "logging/internal.h"

namespace kavrel::logging::detail {

namespace {

std::optional<Level> from_glib(GLogLevelFlags flags) {
  if (flags & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) return Level::Error;
  if (flags & G_LOG_LEVEL_WARNING) return Level::Warn;
  if (flags & (G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO)) return Level::Info;
  if (flags & G_LOG_LEVEL_DEBUG) return Level::Debug;
  return std::nullopt;
}

std::string_view field_text(const GLogField& field) {
  if (field.value == nullptr) return {};
  const char* text = static_cast<const char*>(field.value);
  return field.length < 0 ? std::string_view(text)
                          : std::string_view(text, static_cast<std::size_t>(field.length));
}

GLogWriterOutput glib_writer(GLogLevelFlags flags, const GLogField* fields, gsize n_fields,
                             gpointer) {
  const auto level = from_glib(flags);
  if (!level) return G_LOG_WRITER_HANDLED;
  std::string_view domain;
  std::string_view message;
  for (gsize i = 0; i < n_fields; ++i) {
    if (std::strcmp(fields[i].key, "GLIB_DOMAIN") == 0) domain = field_text(fields[i]);
    if (std::strcmp(fields[i].key, "MESSAGE") == 0) message = field_text(fields[i]);
  }
  const std::string target = domain.empty() ? std::string("glib") : std::string(domain);
  if (enabled(*level, target)) ::kavrel::logging::log(*level, target, message);
  return G_LOG_WRITER_HANDLED;
}

std::optional<Level> from_spdlog(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::trace: return Level::Trace;
    case spdlog::level::debug: return Level::Debug;
    case spdlog::level::info: return Level::Info;
    case spdlog::level::warn: return Level::Warn;
    case spdlog::level::err:
    case spdlog::level::critical: return Level::Error;
    default: return std::nullopt;
  }
}

class BridgeSink final : public spdlog::sinks::base_sink<spdlog::details::null_mutex> {
 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    const auto level = from_spdlog(msg.level);
    if (!level) return;
    const std::string target = msg.logger_name.size() == 0
                                   ? std::string("spdlog")
                                   : std::string(msg.logger_name.data(), msg.logger_name.size());
    if (enabled(*level, target)) {
      ::kavrel::logging::log(*level, target, std::string_view(msg.payload.data(), msg.payload.size()));
    }
  }
  void flush_() override {}
};

}  // namespace

void install_library_bridges() {
  static std::once_flag once;
  std::call_once(once, [] {
    g_log_set_writer_func(glib_writer, nullptr, nullptr);
    auto logger = std::make_shared<spdlog::logger>("", std::make_shared<BridgeSink>());
    logger->set_level(spdlog::level::trace);
    spdlog::set_default_logger(std::move(logger));
  });
}

}  // namespace kavrel::logging::detail
