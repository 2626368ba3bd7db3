/*
 * Carries a request through the hub on a blocking thread and always ends with a value, not an
 * exception. For a call, dispatch picks the record's reader, the hub operation and the writer by
 * route; decoded stops at a body that does not parse, and answer_of turns the hub's result or
 * error into status and text. Both entry points run inside guarded.
 */
#include "libs/lan/lan_hub_call.h"

#include <exception>
#include <utility>

namespace qiv {
namespace {

LanAnswer error_answer(const LanError& error) {
  return {lan_error_status(error.code), write_error_body(ErrorBody{error.code, error.message})};
}

// `write` runs only on success; a hub error skips it and takes its status from the error's code.
template <class T, class Write>
LanAnswer answer_of(const Result<T, LanError>& result, Write write) {
  if (!result.ok()) return error_answer(result.error());
  return {200, write(result.value())};
}

// Reads the record, frees the text (an 8 MiB body need not outlive its decoding), then runs
// `operation` on the record.
template <class Request, class Operation>
LanAnswer decoded(std::string& body, WireRead<Request> (*read)(std::string_view), Operation operation) {
  WireRead<Request> request = read(body);
  // Swapping with a temporary releases the buffer, which clear() need not do. The record and its
  // error are used after this, so neither may hold views into the body.
  std::string().swap(body);
  if (!request.ok()) return error_answer(lan_bad_request(request.error()));
  return operation(request.value());
}

LanAnswer dispatch(LanHub& hub, LanRoute route, std::string& body, const std::optional<CounterIdentity>& who,
                   const std::string& peer) {
  switch (route) {
    case LanRoute::Pair:
      return decoded(body, parse_pair_request, [&](const PairRequest& request) {
        return answer_of(hub.pair(request, peer), write_pair_response);
      });
    case LanRoute::Hello:
      return decoded(body, parse_hello, [&](const Hello& request) {
        return answer_of(hub.hello(*who, request), write_hello_response);
      });
    case LanRoute::Query:
      return decoded(body, parse_query_request, [&](const QueryRequest& request) {
        return answer_of(hub.query(*who, request), write_answer_value);
      });
    case LanRoute::Batch:
      return decoded(body, parse_batch_request, [&](const BatchRequest& request) {
        return answer_of(hub.batch(*who, request), write_answer_value);
      });
    case LanRoute::Call:
      return decoded(body, parse_call_request, [&](const CallRequest& request) {
        return answer_of(hub.call(*who, request), write_answer_value);
      });
    // No hub operation belongs to ping, so it leaves the switch for the empty object below.
    case LanRoute::Ping:
      break;
  }
  return {200, std::string(kEmptyObjectBody)};
}

// Runs `work`, turning whatever it throws into the IO_ERROR answer.
template <class Work>
auto guarded(Work work) noexcept -> decltype(work()) {
  // The function is noexcept, so an exception thrown while building the error answer would
  // terminate the process; the outer try catches that one.
  try {
    try {
      return work();
    } catch (const std::exception& e) {
      return err(error_answer(lan_could_not_finish(e.what())));
    } catch (...) {
      return err(error_answer(lan_could_not_finish("unknown failure")));
    }
  } catch (...) {
    // Not even the error answer could be made (out of memory): a bare 422 still goes out.
    return err(LanAnswer{422, std::string()});
  }
}

}  // namespace

Result<CounterIdentity, LanAnswer> run_authenticate(LanHub& hub, const DeviceAuth& auth,
                                                    const std::string& peer) noexcept {
  return guarded([&]() -> Result<CounterIdentity, LanAnswer> {
    Result<CounterIdentity, LanError> who = hub.authenticate(auth.device_id, auth.device_secret, peer);
    if (!who.ok()) return err(error_answer(who.error()));
    return std::move(who).value();
  });
}

LanAnswer run_hub_call(LanHub& hub, LanRoute route, std::string body, const std::optional<CounterIdentity>& who,
                       const std::string& peer) noexcept {
  // A refusal by the hub or a malformed body is already a finished answer and arrives on the
  // success side; the error side holds only what guarded made from an exception. Both sides have
  // the same type, so either one is the reply.
  Result<LanAnswer, LanAnswer> answer =
      guarded([&]() -> Result<LanAnswer, LanAnswer> { return dispatch(hub, route, body, who, peer); });
  return answer.ok() ? std::move(answer).value() : std::move(answer).error();
}

}  // namespace qiv
