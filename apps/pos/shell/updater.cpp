#include "apps/pos/shell/updater.h"

#include "libs/core/app_error.h"

namespace qiv {

void register_updater(ShellPlugins& plugins) {
  for (const char* name :
       {"updater:check", "updater:download", "updater:install", "updater:download_and_install"}) {
    plugins.add(name, [name](ShellHost&, const nlohmann::json&, ReplyFn reply) {
      reply(CommandAnswer{false, serialize_command_error(AppError::not_available(name))});
    });
  }
}

}  // namespace qiv
