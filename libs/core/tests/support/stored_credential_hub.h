// The real hub for tests over TLS, with authentication done against the device_credentials
// row the way the main PC vouches for a counter: the SHA-256 of the presented secret must
// equal the stored hash of a credential that is not revoked. Everything else is the real
// HubHandler's. Test support only.
#pragma once

#include <memory>
#include <string>

#include "libs/core/db_state.h"
#include "libs/core/hub_handler.h"
#include "libs/lan/lan_hub.h"

namespace qiv::testing {

// 64 lower-case hex digits.
std::string sha256_text_hex(const std::string& text);

class StoredCredentialHub final : public LanHub {
 public:
  StoredCredentialHub(std::shared_ptr<HubHandler> real, std::shared_ptr<DbCell> db)
      : real_(std::move(real)), db_(std::move(db)) {}

  Result<PairResponse, LanError> pair(const PairRequest& request, std::string_view peer) override {
    return real_->pair(request, peer);
  }
  Result<CounterIdentity, LanError> authenticate(std::string_view id, std::string_view secret,
                                                 std::string_view) override;
  Result<HelloResponse, LanError> hello(const CounterIdentity& who, const Hello& request) override {
    return real_->hello(who, request);
  }
  Result<nlohmann::ordered_json, LanError> query(const CounterIdentity& who, const QueryRequest& request) override {
    return real_->query(who, request);
  }
  Result<nlohmann::ordered_json, LanError> batch(const CounterIdentity& who, const BatchRequest& request) override {
    return real_->batch(who, request);
  }
  Result<nlohmann::ordered_json, LanError> call(const CounterIdentity& who, const CallRequest& request) override {
    return real_->call(who, request);
  }
  std::int64_t now_ms() override { return real_->now_ms(); }

 private:
  std::shared_ptr<HubHandler> real_;
  std::shared_ptr<DbCell> db_;
};

}  // namespace qiv::testing
