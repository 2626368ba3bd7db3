#include "apps/pos/shell/shell_plugins.h"

#include <atomic>
#include <exception>
#include <memory>

#include "libs/core/common/app_error.h"
#include "libs/core/common/log.h"

namespace qiv {

void ShellPlugins::add(std::string name, Handler handler) {
  handlers_[std::move(name)] = std::move(handler);
}

bool ShellPlugins::call(const std::string& name, const nlohmann::json& args, ReplyFn reply) const {
  if (!is_plugin_call(name)) return false;
  auto it = handlers_.find(name);
  if (it == handlers_.end() || host_ == nullptr) {
    // A plug-in this build never registered (the updater without a feed) says so by name.
    const std::string plugin = name.substr(0, name.find(':'));
    auto first = handlers_.lower_bound(plugin + ":");
    bool known = first != handlers_.end() && first->first.compare(0, plugin.size() + 1, plugin + ":") == 0;
    reply(CommandAnswer{false, known || host_ == nullptr ? command_not_found_text(name)
                                                         : "plugin " + plugin + " not found"});
    return true;
  }
  // Every call settles exactly once, even when a handler throws after answering or before.
  auto answered = std::make_shared<std::atomic<bool>>(false);
  ReplyFn once = [answered, reply = std::move(reply)](CommandAnswer a) {
    if (!answered->exchange(true)) reply(std::move(a));
  };
  try {
    it->second(*host_, args, once);
  } catch (const std::exception& e) {
    log_error(log_target::kApp, name + " failed: " + e.what());
    once(CommandAnswer{false, serialize_command_error(AppError::io(e.what()))});
  }
  return true;
}

}  // namespace qiv
