// The shape of one native command: how it is routed on a counter, where it runs, and how its
// arguments become a runnable body. Decoding happens before routing, so a bad argument never
// reaches the router or the body.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "apps/pos/app_state.h"
#include "apps/pos/command_args.h"
#include "libs/core/common/app_error.h"

namespace qiv {

// What a PC in counter mode does with the command.
enum class CounterRoute {
  Local,       // always runs here; the router is not asked
  Forward,     // route class 1: forwarded to the main PC
  MainPcOnly,  // route class 2: refused on a counter
  Self,        // the command decides itself (startup)
};

// How a forwarded command reaches the main PC.
enum class ForwardRoute { None, Query, Batch, Call };

// Where a command's task runs (see task_runtime.h).
enum class ThreadKind {
  Async,              // on the asynchronous pool: quick work, or a short wait for a lock
  Blocking,           // on the blocking pool: waits on disks, the network or long locks
  ForwardOnBlocking,  // on the blocking pool, where a counter's forwarding waits on the main PC
  // On the blocking pool, the local body holding a costly slot: Argon2 work, which would
  // otherwise take the asynchronous pool's few threads for seconds each.
  Costly,
};

using CommandValue = nlohmann::ordered_json;
using CommandResult = Result<CommandValue, AppError>;
using CommandTextResult = Result<std::string, AppError>;

// A command's work, ready to run once its arguments are decoded. Most bodies answer a JSON
// value; a body may instead answer compact JSON text it wrote itself (db_query's long lists),
// which the channel forwards as it stands.
class CommandBody {
 public:
  template <class F>
    requires std::is_invocable_r_v<CommandResult, F&> && (!std::is_same_v<std::decay_t<F>, CommandBody>)
  CommandBody(F body) : value_(std::move(body)) {}

  static CommandBody text(std::function<CommandTextResult()> body) {
    CommandBody b;
    b.text_ = std::move(body);
    return b;
  }

  bool answers_text() const { return static_cast<bool>(text_); }
  CommandTextResult run_text() const { return text_(); }

  // The answer as a value (a text answer is read back into one).
  CommandResult operator()() const {
    if (!text_) return value_();
    auto text = text_();
    if (!text.ok()) return err(std::move(text).error());
    return CommandValue::parse(text.value());
  }

 private:
  CommandBody() = default;
  std::function<CommandResult()> value_;
  std::function<CommandTextResult()> text_;
};

struct CommandServices;  // the host's facilities commands may use (see command_services.h)

struct CommandContext {
  std::shared_ptr<AppState> state;
  std::shared_ptr<CommandServices> services;
};

using PrepareCommand = std::function<ArgResult<CommandBody>(const CommandArgs&, const CommandContext&)>;

struct CommandSpec {
  std::string_view name;
  CounterRoute route;
  ForwardRoute forward;
  ThreadKind thread;
  PrepareCommand prepare;
  // The hosts hand this command its arguments as their JSON text, unread, and `prepare` reads
  // them itself (CommandArgs::argument_text): save_file's megabytes of byte values would
  // otherwise become one JSON value each. Only for commands that run here (CounterRoute::Local).
  bool takes_text = false;
};

// Every command of the program, in a fixed order.
const std::vector<CommandSpec>& command_table();
const CommandSpec* find_command(std::string_view name);

}  // namespace qiv
