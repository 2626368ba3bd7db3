// The window's look, which the page sets when its theme changes: GTK's dark or light
// preference, and the colour painted behind the page before it draws. In serve mode there is
// no window and both calls succeed without doing anything.
#pragma once

#include "apps/pos/shell/shell_plugins.h"

namespace qiv {

// Registers "window:set_theme" {theme: "dark" | "light"} and
// "window:set_background_color" {color: "#rrggbb"}.
void register_window_look(ShellPlugins& plugins);

}  // namespace qiv
