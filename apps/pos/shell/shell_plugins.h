// The shell's own calls, apart from the program's commands: file dialogs, opening addresses
// in the user's browser, ending or restarting the process, the updater. Each plug-in adds its
// calls under "<plug-in>:<call>" (a command name never holds a ':'), and both hosts route a
// page call here before the command dispatcher. The answer uses the commands' envelope.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "apps/pos/dispatcher.h"

struct _GtkWindow;

namespace qiv {

// What a plug-in needs of the host that runs the page (the window or the serve host).
class ShellHost {
 public:
  virtual ~ShellHost() = default;
  // The window dialogs belong to; null when no window is shown (the serve host).
  virtual _GtkWindow* dialog_parent() = 0;
  // Ends the host in order (window gone, log written out) and then runs `then`, which does
  // not return (it exits or replaces the process image).
  virtual void shut_down_then(std::function<void()> then) = 0;
};

class ShellPlugins {
 public:
  // Runs on the host's calling thread (the GTK thread in the window); answers through
  // `reply` exactly once, now or later.
  using Handler = std::function<void(ShellHost& host, const nlohmann::json& args, ReplyFn reply)>;

  // A plug-in registers its calls before the host runs.
  void add(std::string name, Handler handler);
  // The host attaches itself once it exists; calls arrive only after that.
  void attach(ShellHost* host) { host_ = host; }

  // True when `name` has the plug-in form; the call was then answered (an unknown plug-in
  // call gets the not-found text). False leaves the name to the command dispatcher.
  bool call(const std::string& name, const nlohmann::json& args, ReplyFn reply) const;

  static bool is_plugin_call(std::string_view name) { return name.find(':') != std::string_view::npos; }

 private:
  std::map<std::string, Handler, std::less<>> handlers_;
  ShellHost* host_ = nullptr;
};

}  // namespace qiv
