// The shape of one native command: how it is routed on a counter, where it runs, and how its
// arguments become a runnable body. Decoding happens before routing, so a bad argument never
// reaches the router or the body.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "apps/pos/app_state.h"
#include "apps/pos/command_args.h"
#include "libs/core/app_error.h"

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

enum class ThreadKind { Async, Blocking, ForwardOnBlocking };

using CommandValue = nlohmann::ordered_json;
using CommandResult = Result<CommandValue, AppError>;
using CommandBody = std::function<CommandResult()>;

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
};

// Every command of the program, in a fixed order.
const std::vector<CommandSpec>& command_table();
const CommandSpec* find_command(std::string_view name);

// The counter route class of a command: 0 local, 1 forward, 2 main PC only.
int classify_counter_command(std::string_view name);
bool is_remote_callable_command(std::string_view name);

}  // namespace qiv
