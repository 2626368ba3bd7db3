// GLib, GTK and WebKit messages go into the application log (there is no console output):
// a log writer that hands each message to the process logger, with the message's log
// domain as the target. Error and critical become Error, warning Warn, message and info
// Info, debug Debug (which the log's filter drops for these targets). Installed once, at
// start-up, before GTK is touched; a build without the window has nothing to install.
#pragma once

namespace qiv {

void install_glib_log_writer();

}  // namespace qiv
