// The command handler both hosts install: it recognises a command name, starts the command as
// a task and returns at once. A task decodes the arguments, asks the counter router, runs the
// body (or forwards it to the main PC) and answers through the reply callback exactly once.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "apps/pos/args_text.h"
#include "apps/pos/command_spec.h"
#include "apps/pos/shell/task_runtime.h"

namespace qiv {

// ok: the command's value; otherwise the failure value (a plain text or a CommandError).
struct CommandAnswer {
  bool ok;
  nlohmann::ordered_json value;
  // A success whose value the body already wrote as compact JSON text (then `value` is unused).
  std::string text = {};
};
using ReplyFn = std::function<void(CommandAnswer)>;

struct RouteDecision {
  enum class Kind { Local, Forward, Refuse } kind;
  std::shared_ptr<CounterLink> link;
  std::optional<AppError> error;
};

RouteDecision route_command_on_counter(AppState& state, std::string_view name);

class Dispatcher {
 public:
  Dispatcher(CommandContext context, TaskRuntime& runtime)
      : context_(std::move(context)), runtime_(runtime) {}

  // False when the name is not a command (the host then answers the not-found text).
  bool dispatch(std::string name, nlohmann::json args, ReplyFn reply);

  // Whether the command `name` takes its arguments as their JSON text: the host then hands
  // over the text it received through dispatch_text, unread.
  static bool takes_text(std::string_view name);
  // The same as dispatch, for such a command only, with the arguments' text ("" counts as
  // "{}"), freed before the answer leaves.
  bool dispatch_text(std::string name, ArgsText args_text, ReplyFn reply);

  // The whole task, synchronously (used by the tasks and by tests). A command that takes its
  // arguments as text gets `args` written out as text.
  CommandAnswer run(const CommandSpec& spec, const nlohmann::json& args);
  CommandAnswer run_text(const CommandSpec& spec, std::string_view args_text);

 private:
  CommandAnswer forward(const CommandSpec& spec, CounterLink& link, const nlohmann::json& args);
  CommandAnswer run_prepared(const CommandSpec& spec, const CommandArgs& reader, const nlohmann::json& args);
  void submit(const CommandSpec& spec, std::function<void()> task);

  CommandContext context_;
  TaskRuntime& runtime_;
};

// "Command <name> not found", the name cut short (a page call may name anything).
std::string command_not_found_text(std::string_view name);

// {"ok":v} or {"err":v}, compact.
std::string answer_envelope(const CommandAnswer& answer);

}  // namespace qiv
