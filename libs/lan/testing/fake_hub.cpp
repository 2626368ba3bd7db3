/*
 * The six request operations go through enter, which records the call, applies the behaviour set
 * for that name and hands back an error or nothing; the operation then builds its own answer. The
 * call list and the behaviours share one mutex, which is released before a gate wait, so other
 * calls and the test's queries go on while one call is held.
 */
#include "libs/lan/testing/fake_hub.h"

#include <pthread.h>

#include <stdexcept>

#include "libs/lan/wire.h"

namespace qiv::lan_testing {
namespace {

// On Linux a thread name is at most 15 characters and a terminator, which fills the 16 bytes.
std::string thread_name() {
  char name[16] = {};
  ::pthread_getname_np(::pthread_self(), name, sizeof name);
  return name;
}

// A request the writer rejects is recorded with the writer's error as its text, and the call still
// goes on.
std::string written(const WireWrite& text) { return text.ok() ? text.value() : "unwritable: " + text.error(); }

}  // namespace

void FakeHub::set(const std::string& operation, FakeBehaviour behaviour) {
  std::lock_guard lock(mutex_);
  // Replaces the operation's whole behaviour, which then holds for later calls until it is set
  // again.
  behaviours_[operation] = std::move(behaviour);
}

std::vector<FakeCall> FakeHub::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<std::string> FakeHub::operations() const {
  std::vector<std::string> out;
  // calls() locks and returns a copy, so this method must not hold the mutex itself.
  for (const FakeCall& c : calls()) out.push_back(c.operation);
  return out;
}

bool FakeHub::wait_for_calls(std::size_t count, std::chrono::milliseconds bound) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, bound, [&] { return calls_.size() >= count; });
}

std::optional<LanError> FakeHub::enter(const std::string& operation, std::string received, std::string_view peer,
                                       std::optional<nlohmann::ordered_json>* value) {
  // An operation with no entry keeps these defaults: no gate, no exception, no error, no value.
  FakeBehaviour behaviour;
  {
    std::lock_guard lock(mutex_);
    // Recorded before the gate, so wait_for_calls can see a call that is still held.
    calls_.push_back({operation, std::move(received), std::string(peer), std::this_thread::get_id(), thread_name()});
    if (auto it = behaviours_.find(operation); it != behaviours_.end()) behaviour = it->second;
  }
  changed_.notify_all();
  // pass gives up after its default 60 seconds, so a gate left shut ends in an exception instead
  // of a hang.
  if (behaviour.gate != nullptr && !behaviour.gate->pass()) throw std::runtime_error("the gate was never opened");
  if (behaviour.throws) throw std::runtime_error(*behaviour.throws);
  if (value != nullptr) *value = behaviour.value;
  return behaviour.error;
}

Result<PairResponse, LanError> FakeHub::pair(const PairRequest& request, std::string_view peer_ip) {
  if (auto e = enter("pair", written(write_pair_request(request)), peer_ip)) return err(*e);
  return pair_response;
}

Result<CounterIdentity, LanError> FakeHub::authenticate(std::string_view device_id, std::string_view device_secret,
                                                        std::string_view peer_ip) {
  std::string received = std::string(device_id) + ":" + std::string(device_secret);
  if (auto e = enter("authenticate", std::move(received), peer_ip)) return err(*e);
  // For the id "7" the name is "Till 7"; the secret is recorded but not compared.
  return CounterIdentity{std::string(device_id), "Till " + std::string(device_id)};
}

Result<HelloResponse, LanError> FakeHub::hello(const CounterIdentity& identity, const Hello& request) {
  if (auto e = enter("hello", written(write_hello(request)), {})) return err(*e);
  return HelloResponse{now_ms(), main_version, "store-1", identity.device_id, identity.device_name, "Main PC"};
}

Result<nlohmann::ordered_json, LanError> FakeHub::query(const CounterIdentity&, const QueryRequest& request) {
  std::optional<nlohmann::ordered_json> value;
  if (auto e = enter("query", written(write_query_request(request)), {}, &value)) return err(*e);
  return value.value_or(nlohmann::ordered_json::parse("[[1]]"));
}

Result<nlohmann::ordered_json, LanError> FakeHub::batch(const CounterIdentity&, const BatchRequest& request) {
  std::optional<nlohmann::ordered_json> value;
  if (auto e = enter("batch", written(write_batch_request(request)), {}, &value)) return err(*e);
  return value.value_or(nlohmann::ordered_json::parse("[1]"));
}

Result<nlohmann::ordered_json, LanError> FakeHub::call(const CounterIdentity&, const CallRequest& request) {
  std::optional<nlohmann::ordered_json> value;
  if (auto e = enter("call", written(write_call_request(request)), {}, &value)) return err(*e);
  // With no value set the answer is JSON null.
  return value.value_or(nlohmann::ordered_json());
}

}  // namespace qiv::lan_testing
