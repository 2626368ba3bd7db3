#include "libs/lan/lan_hub_call.h"

#include <exception>
#include <utility>

namespace qiv {
namespace {

LanAnswer error_answer(const LanError& error) {
  return {lan_error_status(error.code), write_error_body(ErrorBody{error.code, error.message})};
}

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
  std::string().swap(body);
  if (!request.ok()) return error_answer(lan_bad_request(request.error()));
  return operation(request.value());
}

template <class Request, class Operation>
LanAnswer authenticated(LanHub& hub, std::string& body, WireRead<Request> (*read)(std::string_view),
                        const DeviceAuth& auth, const std::string& peer, Operation operation) {
  return decoded(body, read, [&](const Request& request) {
    Result<CounterIdentity, LanError> identity = hub.authenticate(auth.device_id, auth.device_secret, peer);
    if (!identity.ok()) return error_answer(identity.error());
    return operation(identity.value(), request);
  });
}

LanAnswer dispatch(LanHub& hub, LanRoute route, std::string& body, const std::optional<DeviceAuth>& auth,
                   const std::string& peer) {
  switch (route) {
    case LanRoute::Pair:
      return decoded(body, parse_pair_request, [&](const PairRequest& request) {
        return answer_of(hub.pair(request, peer), write_pair_response);
      });
    case LanRoute::Hello:
      return authenticated(hub, body, parse_hello, *auth, peer, [&](const CounterIdentity& who, const Hello& request) {
        return answer_of(hub.hello(who, request), write_hello_response);
      });
    case LanRoute::Query:
      return authenticated(hub, body, parse_query_request, *auth, peer,
                           [&](const CounterIdentity& who, const QueryRequest& request) {
                             return answer_of(hub.query(who, request), write_answer_value);
                           });
    case LanRoute::Batch:
      return authenticated(hub, body, parse_batch_request, *auth, peer,
                           [&](const CounterIdentity& who, const BatchRequest& request) {
                             return answer_of(hub.batch(who, request), write_answer_value);
                           });
    case LanRoute::Call:
      return authenticated(hub, body, parse_call_request, *auth, peer,
                           [&](const CounterIdentity& who, const CallRequest& request) {
                             return answer_of(hub.call(who, request), write_answer_value);
                           });
    case LanRoute::Ping:
      break;
  }
  return {200, std::string(kEmptyObjectBody)};
}

}  // namespace

LanAnswer run_hub_call(LanHub& hub, LanRoute route, std::string body, const std::optional<DeviceAuth>& auth,
                       const std::string& peer) noexcept {
  try {
    try {
      return dispatch(hub, route, body, auth, peer);
    } catch (const std::exception& e) {
      return error_answer(lan_could_not_finish(e.what()));
    } catch (...) {
      return error_answer(lan_could_not_finish("unknown failure"));
    }
  } catch (...) {
    // Not even the error answer could be made (out of memory): a bare 422 still goes out.
    return {422, std::string()};
  }
}

}  // namespace qiv
