/*
 * Routes GLib's structured log records into the application log: the writer picks the message and
 * its domain out of the record's fields, maps the level and passes all three on. Without the
 * window the installer does nothing.
 */
#include "apps/pos/shell/glib_log.h"

#ifdef QIV_HAS_WINDOW

#include <glib.h>

#include <string>
#include <string_view>

#include "libs/core/common/log.h"

namespace qiv {
namespace {

// flags is a bit mask that can carry more than the level, such as the fatal flag, so bits are
// tested, the most severe first.
LogLevel app_log_level(GLogLevelFlags flags) {
  if (flags & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) return LogLevel::Error;
  if (flags & G_LOG_LEVEL_WARNING) return LogLevel::Warn;
  if (flags & (G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO)) return LogLevel::Info;
  return LogLevel::Debug;
}

GLogWriterOutput write_to_app_log(GLogLevelFlags level, const GLogField* fields, gsize n_fields,
                                  gpointer) {
  std::string_view domain = "GLib";
  std::string_view message;
  for (gsize i = 0; i < n_fields; ++i) {
    if (fields[i].value == nullptr) continue;
    std::string_view key = fields[i].key;
    const char* value = static_cast<const char*>(fields[i].value);
    // A negative length marks a text ended by a zero byte; otherwise the length alone says where
    // the value stops.
    std::size_t length = fields[i].length < 0 ? std::char_traits<char>::length(value)
                                              : static_cast<std::size_t>(fields[i].length);
    if (key == "MESSAGE") message = std::string_view(value, length);
    if (key == "GLIB_DOMAIN" && length > 0) domain = std::string_view(value, length);
  }
  write_log_record(app_log_level(level), domain, message);
  return G_LOG_WRITER_HANDLED;
}

}  // namespace

void install_glib_log_writer() { g_log_set_writer_func(write_to_app_log, nullptr, nullptr); }

}  // namespace qiv

#else

namespace qiv {
void install_glib_log_writer() {}
}  // namespace qiv

#endif
