// The updater plug-in. Setup registers it first when the build carries the updater entry
// (qiv::build::kWithUpdater); a build without it has no updater calls at all, and the page
// then says that automatic updates are not set up. Checking, downloading and installing come
// with the updates screen; until then its calls answer NOT_AVAILABLE.
#pragma once

#include "apps/pos/shell/shell_plugins.h"

namespace qiv {

// Registers "updater:check", "updater:download", "updater:install" and
// "updater:download_and_install".
void register_updater(ShellPlugins& plugins);

}  // namespace qiv
