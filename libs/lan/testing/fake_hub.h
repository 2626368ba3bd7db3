// FakeHub: a LanHub for testing the server and the clients without a database. It records
// every call (operation, what it received, the peer, the thread), answers fixed records unless
// told otherwise, and per operation can answer an error, throw, or wait at a gate first. Its
// clock is a settable value. Test support; thread-safe like the real hub.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "libs/lan/lan_hub.h"
#include "libs/lan/testing/gate.h"

namespace qiv::lan_testing {

// What one operation does when called, in this order: wait at the gate, throw, answer the
// error, answer the value (query, batch and call) or the fixed record.
struct FakeBehaviour {
  Gate* gate = nullptr;
  std::optional<std::string> throws = std::nullopt;  // the exception's what()
  std::optional<LanError> error = std::nullopt;
  std::optional<nlohmann::ordered_json> value = std::nullopt;
};

struct FakeCall {
  std::string operation;  // "pair", "authenticate", "hello", "query", "batch" or "call"
  // The request as the counter's writer writes it; "{id}:{secret}" for authenticate.
  std::string received;
  std::string peer;  // empty for the operations that take none
  std::thread::id thread;
  std::string thread_name;
};

class FakeHub final : public LanHub {
 public:
  // The fixed answers.
  PairResponse pair_response{"dev-new", std::string(64, 'a'), "store-1", "Shop", "Main PC", std::string(64, 'b')};
  std::string main_version = "0.2.4";

  void set(const std::string& operation, FakeBehaviour behaviour);
  void set_now_ms(std::int64_t ms) { now_ms_ = ms; }

  std::vector<FakeCall> calls() const;
  std::vector<std::string> operations() const;  // the operations called, in order
  // Waits until at least `count` calls are recorded (a deadlock bound); false if not.
  bool wait_for_calls(std::size_t count, std::chrono::milliseconds bound = std::chrono::seconds(60)) const;

  Result<PairResponse, LanError> pair(const PairRequest& request, std::string_view peer_ip) override;
  Result<CounterIdentity, LanError> authenticate(std::string_view device_id, std::string_view device_secret,
                                                 std::string_view peer_ip) override;
  Result<HelloResponse, LanError> hello(const CounterIdentity& identity, const Hello& request) override;
  Result<nlohmann::ordered_json, LanError> query(const CounterIdentity& identity, const QueryRequest& request) override;
  Result<nlohmann::ordered_json, LanError> batch(const CounterIdentity& identity, const BatchRequest& request) override;
  Result<nlohmann::ordered_json, LanError> call(const CounterIdentity& identity, const CallRequest& request) override;
  std::int64_t now_ms() override { return now_ms_.load(); }

 private:
  // Records the call and applies its behaviour; an error to answer, if any.
  std::optional<LanError> enter(const std::string& operation, std::string received, std::string_view peer,
                                std::optional<nlohmann::ordered_json>* value = nullptr);

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<FakeCall> calls_;
  std::map<std::string, FakeBehaviour> behaviours_;
  std::atomic<std::int64_t> now_ms_{1'767'225'600'000};
};

}  // namespace qiv::lan_testing
