#include "apps/pos/dispatcher.h"

#include <cassert>
#include <exception>
#include <optional>

#include "apps/pos/commands/fiscal_commands.h"
#include "apps/pos/commands/recovery_commands.h"
#include "libs/core/common/log.h"
#include "libs/core/counter/forward.h"
#include "libs/core/counter/routes.h"
#include "libs/platform/utf8_prefix.h"

namespace qiv {
namespace {

CommandAnswer from_result(CommandResult r) {
  if (r.ok()) return {true, std::move(r).value()};
  return {false, serialize_command_error(r.error())};
}

// Every call settles: an exception escaping a body becomes IO_ERROR and an Error record.
CommandAnswer guarded(std::string_view name, const std::function<CommandAnswer()>& work) {
  try {
    return work();
  } catch (const std::exception& e) {
    log_error(log_target::kApp, "command " + std::string(name) + " failed: " + e.what());
    return from_result(err(AppError::io(e.what())));
  } catch (...) {
    log_error(log_target::kApp, "command " + std::string(name) + " failed");
    return from_result(err(AppError::io("unexpected failure")));
  }
}

}  // namespace

std::string command_not_found_text(std::string_view name) {
  return "Command " + utf8_prefix(name) + " not found";
}

std::string answer_envelope(const CommandAnswer& answer) {
  // Written around the value rather than copying it into an envelope object: list answers
  // can hold thousands of values.
  std::string out = answer.ok ? "{\"ok\":" : "{\"err\":";
  if (answer.ok && !answer.text.empty()) {
    out += answer.text;
  } else {
    out += answer.value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  }
  out += '}';
  return out;
}

RouteDecision route_command_on_counter(AppState& state, std::string_view name) {
  CounterLinkView view = counter_link_of(*state.lan);
  if (!view.is_counter()) return {RouteDecision::Kind::Local, nullptr, std::nullopt};
  switch (classify_counter_command(name)) {
    case 0: return {RouteDecision::Kind::Local, nullptr, std::nullopt};
    case 1:
      if (view.unpaired) return {RouteDecision::Kind::Refuse, nullptr, view.unpaired};
      return {RouteDecision::Kind::Forward, view.link, std::nullopt};
    default: return {RouteDecision::Kind::Refuse, nullptr, AppError::main_pc_only()};
  }
}

CommandAnswer Dispatcher::forward(const CommandSpec& spec, CounterLink& link,
                                  const nlohmann::json& args) {
  // The arguments were decoded once already, before routing: here they only take the shapes
  // the forwarding functions send.
  auto value = [](auto r) -> CommandResult {
    if (!r.ok()) return err(std::move(r).error());
    return CommandValue(std::move(r).value());
  };
  switch (spec.forward) {
    case ForwardRoute::Query: {
      QueryMethod method = *parse_query_method(args.at("method").get_ref<const std::string&>());
      const std::string& sql = args.at("sql").get_ref<const std::string&>();
      return from_result(value(forward_query_to_main(link, sql, args.at("params"), method)));
    }
    case ForwardRoute::Batch: {
      auto steps = decode_plan_steps(args.at("steps"));
      if (!steps.ok()) return from_result(err(AppError::io(steps.error())));
      return from_result(value(forward_batch_to_main(link, steps.value())));
    }
    default:
      if (spec.name == "verify_recovery_code") {
        nlohmann::json call_args = {{"code", args.at("code")}};
        return from_result(recovery_check_from_main(forward_call_to_main(link, spec.name, call_args)));
      }
      if (spec.name == "fiscal_connection") {
        return from_result(fiscal_connection_from_main(forward_call_to_main(link, spec.name, nullptr)));
      }
      // The other forwarded commands take no arguments.
      return from_result(value(forward_call_to_main(link, spec.name, nullptr)));
  }
}

CommandAnswer Dispatcher::run(const CommandSpec& spec, const nlohmann::json& args) {
  if (spec.takes_text) return run_text(spec, args.dump());
  return guarded(spec.name, [&]() -> CommandAnswer {
    CommandArgs reader(spec.name, args);
    return run_prepared(spec, reader, args);
  });
}

CommandAnswer Dispatcher::run_text(const CommandSpec& spec, std::string_view args_text) {
  assert(spec.takes_text && spec.route == CounterRoute::Local);
  return guarded(spec.name, [&]() -> CommandAnswer {
    CommandArgs reader = CommandArgs::from_text(spec.name, args_text.empty() ? std::string_view("{}") : args_text);
    // Such a command runs here and is never forwarded, so no JSON form of its arguments is
    // needed.
    return run_prepared(spec, reader, nlohmann::json());
  });
}

CommandAnswer Dispatcher::run_prepared(const CommandSpec& spec, const CommandArgs& reader,
                                       const nlohmann::json& args) {
  auto prepared = spec.prepare(reader, context_);
  if (!prepared.ok()) return {false, nlohmann::ordered_json(prepared.error())};
  if (spec.route == CounterRoute::Forward || spec.route == CounterRoute::MainPcOnly) {
    RouteDecision d = route_command_on_counter(*context_.state, spec.name);
    if (d.kind == RouteDecision::Kind::Refuse) return from_result(err(*d.error));
    if (d.kind == RouteDecision::Kind::Forward) return forward(spec, *d.link, args);
  }
  const CommandBody& body = prepared.value();
  // Taken only here, after routing: a counter's forwarded call hashes nothing itself.
  std::optional<CostlySlot> slot;
  if (spec.thread == ThreadKind::Costly) slot.emplace(runtime_.costly_slots);
  if (body.answers_text()) {
    auto text = body.run_text();
    if (!text.ok()) return from_result(err(std::move(text).error()));
    return {true, nullptr, std::move(text).value()};
  }
  return from_result(body());
}

void Dispatcher::submit(const CommandSpec& spec, std::function<void()> task) {
  if (spec.thread == ThreadKind::Async) {
    runtime_.async_pool.submit(std::move(task));
  } else {
    // Blocking and costly bodies, and every forwarding to the main PC, run on the blocking
    // pool, which grows rather than let one of them wait behind another.
    runtime_.blocking_pool.submit(std::move(task));
  }
}

bool Dispatcher::dispatch(std::string name, nlohmann::json args, ReplyFn reply) {
  const CommandSpec* spec = find_command(name);
  if (spec == nullptr) return false;
  auto task = [this, spec, args = std::move(args), reply = std::move(reply)]() mutable {
    IdleTrim::Command command(runtime_.idle_trim);
    CommandAnswer answer = run(*spec, args);
    // Arguments can be large (a file's bytes): they are freed before the answer leaves, so
    // a host that gives memory back after a large request finds them gone.
    args = nlohmann::json();
    reply(std::move(answer));
  };
  submit(*spec, std::move(task));
  return true;
}

bool Dispatcher::takes_text(std::string_view name) {
  const CommandSpec* spec = find_command(name);
  return spec != nullptr && spec->takes_text;
}

bool Dispatcher::dispatch_text(std::string name, ArgsText args_text, ReplyFn reply) {
  const CommandSpec* spec = find_command(name);
  if (spec == nullptr) return false;
  // Held by a shared pointer, as the task must be copyable; it is still the one text.
  auto text = std::make_shared<ArgsText>(std::move(args_text));
  auto task = [this, spec, text, reply = std::move(reply)]() mutable {
    IdleTrim::Command command(runtime_.idle_trim);
    CommandAnswer answer = run_text(*spec, text->view());
    text->drop();
    reply(std::move(answer));
  };
  submit(*spec, std::move(task));
  return true;
}

}  // namespace qiv
