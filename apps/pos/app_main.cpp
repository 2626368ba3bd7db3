#include "apps/pos/app_main.h"

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <thread>

#include "apps/pos/dispatcher.h"
#include "apps/pos/setup.h"
#include "apps/pos/shell/assets.h"
#include "apps/pos/shell/serve_host.h"
#include "apps/pos/shell/single_instance.h"
#include "apps/pos/shutdown.h"
#include "apps/pos/command_services.h"
#include "libs/core/data_dir.h"
#include "libs/core/log.h"

namespace qiv {
namespace {

struct Options {
  bool serve = false;
  std::uint16_t port = 0;
};

[[noreturn]] void fatal(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
  ::_exit(1);
}

Options parse_options(const std::vector<std::string>& args) {
  Options o;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--serve") {
      o.serve = true;
    } else if (args[i] == "--port" && i + 1 < args.size()) {
      o.port = static_cast<std::uint16_t>(std::stoul(args[++i]));
    }
  }
  return o;
}

std::filesystem::path resolve_install_path() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : p;
}

// The context (configuration and the asset index) is built on a thread with an 8 MiB stack.
void build_app_context_on_thread() {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8u * 1024u * 1024u);
  pthread_t thread;
  auto body = [](void*) -> void* {
    content_security_policy();
    serve_asset("/index.html");
    return nullptr;
  };
  if (pthread_create(&thread, &attr, body, nullptr) != 0) {
    fatal("unable to create thread with 8MiB stack");
  }
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

// Serve mode: SIGINT/SIGTERM are the window's close request. The first runs the orderly
// shut-down; a second ends the process at once.
int run_serve_loop(const std::shared_ptr<AppState>& state, ShutdownControl& shutdown) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  for (;;) {
    int sig = 0;
    if (sigwait(&set, &sig) != 0) continue;
    if (shutdown.close_requested.exchange(true)) ::_exit(0);
    std::thread([state, &shutdown] {
      close_backup(*state, shutdown.backup);
      flush_log();
      ::_exit(0);
    }).detach();
  }
}

}  // namespace

int run_app(int argc, char** argv, nlohmann::json test_settings) {
  ::umask(077);  // the data directory is private: folders 0700, files 0600
  // Signals are taken by the serve loop's sigwait, never by a worker thread.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  std::vector<std::string> args(argv, argv + argc);
  Options options = parse_options(args);
  std::filesystem::path install_path = resolve_install_path();

  auto data_dir = resolve_data_dir();
  if (!data_dir.ok()) fatal("error while running Quorvex: " + data_dir.error());

  auto instance = SingleInstance::acquire(data_dir.value(), args);
  if (!instance.ok()) fatal("error while running Quorvex: " + instance.error());
  if (!instance.value()) return 0;  // handed over to the running instance

  build_app_context_on_thread();

  auto setup = setup_app(data_dir.value(), install_path);
  if (!setup.ok()) fatal("error while running Quorvex: " + setup.error());
  std::shared_ptr<AppState> state = setup.value().state;
  if (!setup.value().counter_mode && !start_workers(state)) fatal("failed to spawn thread");

  ShutdownControl shutdown;
  instance.value()->listen([&shutdown](std::vector<std::string>) {
    // Serve mode has no window to bring forward; a second start during close is ignored.
    (void)shutdown;
  });

  auto services = std::make_shared<CommandServices>();
  services->install_path = install_path;
  services->test_settings = std::move(test_settings);
  TaskRuntime runtime;
  Dispatcher dispatcher(CommandContext{state, services}, runtime);

  (void)options;
  auto host = ServeHost::bind(dispatcher, options.port);
  if (!host.ok()) fatal("error while running Quorvex: " + host.error());
  host.value()->start();
  std::cout << "serving on " << host.value()->url() << std::endl;
  return run_serve_loop(state, shutdown);
}

}  // namespace qiv
