#include "apps/pos/app_main.h"

#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <iostream>
#include <system_error>
#include <thread>

#include "apps/pos/command_services.h"
#include "apps/pos/dispatcher.h"
#include "apps/pos/fault_points.h"
#include "apps/pos/save_files.h"
#include "apps/pos/setup.h"
#include "apps/pos/shell/assets.h"
#include "apps/pos/shell/close_signals.h"
#include "apps/pos/shell/dialogs.h"
#include "apps/pos/shell/downloads_placement.h"
#include "apps/pos/shell/glib_log.h"
#include "apps/pos/shell/opener.h"
#include "apps/pos/shell/process_control.h"
#include "apps/pos/shell/serve_host.h"
#include "apps/pos/shell/shell_plugins.h"
#include "apps/pos/shell/single_instance.h"
#include "apps/pos/shell/updater.h"
#include "apps/pos/shell/window_host.h"
#include "apps/pos/shell/window_look.h"
#include "apps/pos/shutdown.h"
#include "libs/core/common/data_dir.h"
#include "libs/core/common/log.h"
#include "libs/store_db/sqlite_process.h"
#include "qiv/build_settings.h"

namespace qiv {
namespace {

struct Options {
  bool serve = false;
  std::uint16_t port = 0;
};

[[noreturn]] void fatal(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
  flush_log();
  ::_exit(1);
}

Result<Options, std::string> parse_options(const std::vector<std::string>& args) {
  Options o;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--serve") {
      o.serve = true;
    } else if (args[i] == "--port") {
      std::string_view value = i + 1 < args.size() ? std::string_view(args[++i]) : "";
      auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), o.port);
      if (value.empty() || ec != std::errc() || end != value.data() + value.size()) {
        return err("--port needs a port number from 0 to 65535, not \"" + std::string(value) + "\"");
      }
    }
  }
  return o;
}

// The context (configuration and the asset index) is built on a thread with an 8 MiB stack.
void build_app_context_on_thread() {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8u * 1024u * 1024u);
  pthread_t thread;
  auto body = [](void*) -> void* {
    content_security_policy();
    std::optional<StoredAsset> entry = find_asset("/index.html");
    if (!entry || !decode_asset(*entry)) return reinterpret_cast<void*>(1);
    return nullptr;
  };
  if (pthread_create(&thread, &attr, body, nullptr) != 0) {
    fatal("unable to create thread with 8MiB stack");
  }
  void* failed = nullptr;
  pthread_join(thread, &failed);
  pthread_attr_destroy(&attr);
  if (failed != nullptr) fatal("the generated application context failed during creation");
}

// The close thread: the close-time backup (or the Warn line), then the process ends with 0.
void start_close_thread(std::shared_ptr<AppState> state, ShutdownControl& shutdown) {
  auto close = [state, &shutdown] {
    close_backup(*state, shutdown.backup);
    flush_log();
    ::_exit(0);
  };
  try {
    std::thread(close).detach();
  } catch (const std::system_error&) {
    close();  // no thread to be had: make the backup here; the window is already hidden
  }
}

// The serve host has no window: no dialog can open, and ending it needs only the log.
class ServeShell final : public ShellHost {
 public:
  _GtkWindow* dialog_parent() override { return nullptr; }
  void shut_down_then(std::function<void()> then) override {
    flush_log();
    then();
  }
};

// Serve mode: SIGINT/SIGTERM are the window's close request. The first runs the orderly
// shut-down; a later one ends the process at once.
[[noreturn]] void run_serve_loop(int close_signals, const std::shared_ptr<AppState>& state,
                                 ShutdownControl& shutdown) {
  for (;;) {
    wait_for_close_signal(close_signals);
    if (shutdown.close_requested.exchange(true)) ::_exit(0);
    start_close_thread(state, shutdown);
  }
}

}  // namespace

int run_app(int argc, char** argv, nlohmann::json test_settings) {
  // Read first, before anything can replace the file: a restart runs what is installed now.
  const std::filesystem::path install_path = resolve_install_path();
  const int close_signals = install_close_signals();
  // The data directory is private: folders 0700, files 0600. Files saved for the user get
  // the user's own mask.
  const mode_t user_umask = ::umask(077);
  ::signal(SIGPIPE, SIG_IGN);
  // Blocks of a megabyte or more get mappings of their own, returned to the system when
  // freed. Left to itself, glibc raises this threshold after the first large free, and the
  // memory of a large request then stays in a thread's arena, where no trim reaches it.
  ::mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
  // Setting the threshold above also fixes the trim threshold at its 128 KB default, so every
  // answer or request of a few hundred kilobytes handed the top of its thread's heap back to
  // the system when freed, and the next one faulted the same pages in again: a 500 KB answer
  // took twice as long. Free memory of up to 4 MB now stays at the top for the next call; the
  // trims once the commands rest (idle_trim.h) and after a large body (the serve host) still
  // give back the rest.
  ::mallopt(M_TRIM_THRESHOLD, 4 * 1024 * 1024);
  // No fast bins: a long read frees millions of small blocks into them, and the next large
  // request in that arena merges them all under the arena's lock (about 100 ms after a year's
  // report), holding up every other read allocating there. The per-thread caches stay.
  ::mallopt(M_MXFAST, 0);
  if (!configure_sqlite_for_process()) {
    log_error(log_target::kApp, "the database library was in use before its settings");
  }

  const std::vector<std::string> args(argv, argv + argc);
  auto parsed = parse_options(args);
  if (!parsed.ok()) fatal("error while running Quorvex: " + parsed.error());
  const Options options = parsed.value();

  // 1. The builder: the window when a display opens, otherwise the serve host. GLib, GTK and
  // WebKit report into the application log from here on.
  install_glib_log_writer();
  bool with_window = false;
#ifdef QIV_HAS_WINDOW
  with_window = !options.serve && WindowHost::open_display();
#endif

  auto data_dir = resolve_data_dir();
  if (!data_dir.ok()) fatal("error while running Quorvex: " + data_dir.error());

  ShutdownControl shutdown;
  ShellPlugins plugins;

  // 2. Single instance: a second start hands its arguments over and ends here with 0.
  auto instance = SingleInstance::acquire(data_dir.value(), args);
  if (!instance.ok()) fatal("error while running Quorvex: " + instance.error());
  if (!instance.value()) ::_exit(0);

  // 3.–5. Opener, dialogs, process.
  register_opener(plugins);
  register_dialogs(plugins, test_settings);
  register_process(plugins, install_path, args);
  register_window_look(plugins);

  // 6. The setup hook: the updater first (when the build carries it), then the state.
  const auto updater = updater_config(test_settings, install_path);
  auto setup_hook = [&, settings = test_settings]() -> Result<SetupOutcome, std::string> {
    register_updater(plugins, updater);
    return setup_app(data_dir.value(), install_path, settings);
  };

  // 7. The command handler, over the state that setup builds.
  auto services = std::make_shared<CommandServices>();
  services->install_path = install_path;
  services->test_settings = std::move(test_settings);
  services->restore_files = fault_point_files(services->test_settings);
  services->user_umask = user_umask;
  TaskRuntime runtime;
  std::unique_ptr<Dispatcher> dispatcher;

  // 8. The window-event hook: the first close request holds the close back, hides the
  // window and leaves the rest to the close thread; later ones take the default course.
  std::shared_ptr<AppState> state;
#ifdef QIV_HAS_WINDOW
  std::unique_ptr<WindowHost> window;
  auto on_close_request = [&]() -> bool {
    if (shutdown.close_requested.exchange(true)) return false;
    window->hide_main();
    start_close_thread(state, shutdown);
    return true;
  };
#endif

  // 9. The application context.
  build_app_context_on_thread();

  // 10. Run: setup, then the host and its loop.
  auto setup = setup_hook();
  if (!setup.ok()) fatal(setup.error());
  state = setup.value().state;
  if (!setup.value().counter_mode && !start_workers(state)) fatal("failed to spawn thread");
  dispatcher = std::make_unique<Dispatcher>(CommandContext{state, services}, runtime);

#ifdef QIV_HAS_WINDOW
  if (with_window) {
    window = WindowHost::create(*dispatcher, plugins, data_dir.value(), on_close_request,
                                close_signals, services->test_settings);
    plugins.attach(window.get());
    services->save_locations = save_dialog(*window);
    // A second start brings the window forward, unless the program is closing.
    instance.value()->listen([&](std::vector<std::string>) {
      if (shutdown.close_requested.load()) return;
      window->present_main([&] { return !shutdown.close_requested.load(); });
    });
    std::function<void()> after = window->run();
    flush_log();
    if (after) after();
    ::_exit(0);
  }
#endif
  (void)with_window;

  ServeShell serve_shell;
  plugins.attach(&serve_shell);
  services->save_locations = downloads_placement(system_save_files());
  // Serve mode has no window to bring forward; the second start has handed over and ends.
  instance.value()->listen([](std::vector<std::string>) {});
  auto host = ServeHost::bind(*dispatcher, options.port, &plugins);
  if (!host.ok()) fatal("error while running Quorvex: " + host.error());
  if (auto started = host.value()->start(); !started.ok()) {
    fatal("error while running Quorvex: " + started.error());
  }
  std::cout << "serving on " << host.value()->url() << std::endl;
  run_serve_loop(close_signals, state, shutdown);
}

}  // namespace qiv
