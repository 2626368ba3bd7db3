// The records of the LAN protocol between a counter and its main PC, as plain data: what a
// counter sends (pairing, the version handshake, a query, a write plan, a command) and what the
// hub answers. Members are in the order the writers emit them; "integer" members are signed
// 64-bit; `params` and `args` hold the JSON values as sent. Both ends and the server share them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace qiv {

// Counter to hub, /v1/pair.
struct PairRequest {
  std::string code;         // the six-digit pairing code the main PC shows
  std::string device_name;  // the name the user gives this counter
  std::string machine_id;   // the counter's machine code
  std::string app_version;
};

// Hub to counter; the secret is sent once, here.
struct PairResponse {
  std::string device_id;
  std::string device_secret;  // 64 lower-case hex digits
  std::string store_id;
  std::string store_name;
  std::string main_name;
  std::string server_cert_sha256;  // 64 lower-case hex digits; the counter pins it
};

// Counter to hub, /v1/hello.
struct Hello {
  std::string app_version;
  std::string migrations_sha256;
};

struct HelloResponse {
  std::int64_t server_time_ms = 0;  // the hub's clock when it answered
  std::string main_version;
  std::string store_id;
  std::string device_id;
  std::string device_name;
  std::string main_name;
};

// Counter to hub, /v1/query: one statement and how its rows come back ("all", "get", "run",
// "values"; the hub refuses any other text).
struct QueryRequest {
  std::string sql;
  nlohmann::json params = nlohmann::json::array();
  std::string method;
};

// One step of a write plan.
struct Step {
  std::string sql;
  nlohmann::json params = nlohmann::json::array();
  std::optional<std::int64_t> expect_changes;  // the exact count of changed rows; none: no check
};

// Counter to hub, /v1/batch: a plan applied all or nothing, at most once per request id.
struct BatchRequest {
  std::string request_id;
  std::vector<Step> steps;
};

// Counter to hub, /v1/call: a command a counter may run on the main PC.
struct CallRequest {
  std::string command;
  nlohmann::json args;  // null when absent
};

// Hub to counter, the body of every error answer (a LanError on the wire).
struct ErrorBody {
  std::string code;
  std::string message;
};

}  // namespace qiv
