// LanHub: what the LAN server calls for each request, on one of its blocking threads. The
// server holds one for its whole life and calls it from several threads at once, so an
// implementation is thread-safe. For hello, query, batch and call the server first calls
// authenticate, before it reads the request's body, and passes the identity to the route's
// operation once the body is in (a later call, maybe on another thread); pair needs no
// authentication; now_ms fills the server-time header of every answer. The main PC's
// implementation is the core's HubHandler (libs/core/hub/handler.h).
#pragma once

#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "libs/lan/counter_identity.h"
#include "libs/lan/lan_error.h"
#include "libs/lan/wire_records.h"
#include "libs/platform/result.h"

namespace qiv {

class LanHub {
 public:
  virtual ~LanHub() = default;

  // `peer_ip` is the counter's IP address without a port, in its usual text form.
  virtual Result<PairResponse, LanError> pair(const PairRequest& request, std::string_view peer_ip) = 0;
  virtual Result<CounterIdentity, LanError> authenticate(std::string_view device_id, std::string_view device_secret,
                                                         std::string_view peer_ip) = 0;
  virtual Result<HelloResponse, LanError> hello(const CounterIdentity& identity, const Hello& request) = 0;
  // The rows, exactly as the local db_query command answers them.
  virtual Result<nlohmann::ordered_json, LanError> query(const CounterIdentity& identity,
                                                         const QueryRequest& request) = 0;
  // The change count of each step, in step order.
  virtual Result<nlohmann::ordered_json, LanError> batch(const CounterIdentity& identity,
                                                         const BatchRequest& request) = 0;
  // The command's result, as the command answers it locally.
  virtual Result<nlohmann::ordered_json, LanError> call(const CounterIdentity& identity,
                                                        const CallRequest& request) = 0;
  // The hub's clock, epoch milliseconds.
  virtual std::int64_t now_ms() = 0;
};

}  // namespace qiv
