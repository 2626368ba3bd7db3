// The window host: one GTK 3 window "main" with a WebKitGTK web view showing the embedded
// page from the app:// scheme (every answer with the page's security policy). The page calls
// through the "qiv" script-message handler with a reply: {command, args} in, the commands'
// envelope {"ok": v} / {"err": v} out. Bodies run off the GTK thread through the dispatcher;
// replies go back on the GTK thread. Only the app's own page may call, and the web view never
// leaves the app's origin: other addresses are refused, or opened by the system's handler when
// a link click asks for that. Page storage and cache live in the data directory.
//
// Built only with the window (QIV_HAS_WINDOW). Everything here runs on the GTK thread except
// where a member says "any thread".
#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include <nlohmann/json.hpp>

#include "apps/pos/dispatcher.h"
#include "apps/pos/shell/shell_plugins.h"

namespace qiv {

class WindowHost final : public ShellHost {
 public:
  // The window-event hook for a close request: true holds the close back (the hook hides the
  // window itself); false lets the window close, which ends the event loop.
  using CloseHook = std::function<bool()>;

  // Opens the display; false when none opens (the program then runs the serve host).
  static bool open_display();

  // Creates the window and starts loading the page; a close signal arriving on
  // `close_signals` (see close_signals.h) is a close request. A test build's setting
  // window_probe (the
  // body of an async JavaScript function) is run in the page once it has loaded and its
  // result printed as one line "window probe: <JSON>".
  static std::unique_ptr<WindowHost> create(Dispatcher& dispatcher, const ShellPlugins& plugins,
                                            const std::filesystem::path& data_dir,
                                            CloseHook on_close_request, int close_signals,
                                            const nlohmann::json& test_settings);
  ~WindowHost() override;

  // Runs the event loop until the window is gone or the host was shut down; answers what
  // shut_down_then asked to run afterwards (empty otherwise).
  std::function<void()> run();

  // Any thread: unminimise, show and focus the window, if `still_wanted` holds on the GTK
  // thread.
  void present_main(std::function<bool()> still_wanted);
  void hide_main();

  _GtkWindow* dialog_parent() override;
  void shut_down_then(std::function<void()> then) override;

  struct Impl;

 private:
  explicit WindowHost(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace qiv
