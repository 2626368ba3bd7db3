/*
 * Registers two page commands that check their argument first and touch GTK only when the build
 * has a window and the host returns one. A bad argument is answered with a failure message before
 * anything changes; otherwise the reply is success, even where there was no window to act on.
 */
#include "apps/pos/shell/window_look.h"

#include "apps/pos/command_args.h"

#ifdef QIV_HAS_WINDOW
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#endif

namespace qiv {
namespace {

// The length test comes first, so c[0] is read only from a seven-character string: "#1a2B3c"
// passes, while "#fff" and "red" fail although gdk_rgba_parse would take them.
bool is_hex_colour(const std::string& c) {
  if (c.size() != 7 || c[0] != '#') return false;
  for (std::size_t i = 1; i < c.size(); ++i) {
    if (!std::isxdigit(static_cast<unsigned char>(c[i]))) return false;
  }
  return true;
}

}  // namespace

void register_window_look(ShellPlugins& plugins) {
  plugins.add("window:set_theme", [](ShellHost& host, const nlohmann::json& args, ReplyFn reply) {
    CommandArgs reader("window:set_theme", args);
    auto theme = reader.text("theme");
    if (!theme.ok()) return reply(CommandAnswer{false, theme.error()});
    if (theme.value() != "dark" && theme.value() != "light") {
      return reply(CommandAnswer{false, "theme must be \"dark\" or \"light\""});
    }
#ifdef QIV_HAS_WINDOW
    if (host.dialog_parent() != nullptr) {
      g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
                   theme.value() == "dark" ? TRUE : FALSE, nullptr);
    }
#endif
    reply(CommandAnswer{true, nullptr});
  });
  plugins.add("window:set_background_color", [](ShellHost& host, const nlohmann::json& args, ReplyFn reply) {
    CommandArgs reader("window:set_background_color", args);
    auto color = reader.text("color");
    if (!color.ok()) return reply(CommandAnswer{false, color.error()});
    if (!is_hex_colour(color.value())) return reply(CommandAnswer{false, "color must be #rrggbb"});
#ifdef QIV_HAS_WINDOW
    if (GtkWindow* window = host.dialog_parent()) {
      GdkRGBA rgba;
      GtkWidget* child = gtk_bin_get_child(GTK_BIN(window));
      // The child's type is tested at run time because the call below needs a web view; with any
      // other child nothing is painted and the reply is still success.
      if (gdk_rgba_parse(&rgba, color.value().c_str()) && child != nullptr && WEBKIT_IS_WEB_VIEW(child)) {
        webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(child), &rgba);
      }
    }
#endif
    reply(CommandAnswer{true, nullptr});
  });
}

}  // namespace qiv
