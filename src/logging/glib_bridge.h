// GLib's messages (GTK, WebKit, libsecret) take the same filter and outputs as ours, with the
// GLib domain as target. Only code that loads GLib includes this (the window and keychain
// modules): the core itself does not link GLib, so command-line runs don't load it.
#pragma once

#include <glib.h>

#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "logging/log.h"

namespace kavrel::logging {

namespace detail {

// True for the first caller in the process: GLib takes one writer function, once.
bool claim_glib_bridge();

inline std::optional<Level> from_glib(GLogLevelFlags flags) {
  if (flags & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) return Level::Error;
  if (flags & G_LOG_LEVEL_WARNING) return Level::Warn;
  if (flags & (G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO)) return Level::Info;
  if (flags & G_LOG_LEVEL_DEBUG) return Level::Debug;
  return std::nullopt;
}

inline std::string_view glib_field_text(const GLogField& field) {
  if (field.value == nullptr) return {};
  const char* text = static_cast<const char*>(field.value);
  return field.length < 0 ? std::string_view(text)
                          : std::string_view(text, static_cast<std::size_t>(field.length));
}

inline GLogWriterOutput glib_writer(GLogLevelFlags flags, const GLogField* fields, gsize n_fields,
                                    gpointer) {
  const auto level = from_glib(flags);
  if (!level) return G_LOG_WRITER_HANDLED;
  std::string_view domain;
  std::string_view message;
  for (gsize i = 0; i < n_fields; ++i) {
    if (std::strcmp(fields[i].key, "GLIB_DOMAIN") == 0) domain = glib_field_text(fields[i]);
    if (std::strcmp(fields[i].key, "MESSAGE") == 0) message = glib_field_text(fields[i]);
  }
  const std::string target = domain.empty() ? std::string("glib") : std::string(domain);
  if (enabled(*level, target)) log(*level, target, message);
  return G_LOG_WRITER_HANDLED;
}

}  // namespace detail

// Routes GLib's messages through our logger; later calls do nothing.
inline void install_glib_log_bridge() {
  if (detail::claim_glib_bridge()) g_log_set_writer_func(detail::glib_writer, nullptr, nullptr);
}

}  // namespace kavrel::logging
