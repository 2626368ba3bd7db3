// FiscalGateway: the tax authority's submission channel. Setup builds one, the "fbr" gateway
// relaying through a share of the CloudClient, whenever a cloud configuration exists; the
// application state keeps it and the fiscal worker holds its own share. Its submissions come
// with the fiscal reporting subsystem.
#pragma once

#include <memory>
#include <string_view>
#include <utility>

#include "libs/core/cloud_client.h"

namespace qiv {

class FiscalGateway {
 public:
  virtual ~FiscalGateway() = default;
  // The authority this gateway reports to.
  virtual std::string_view authority() const = 0;
  // Whether a submission whose answer was lost may be sent again without a duplicate at the
  // authority. The fiscal worker reads it once at its start.
  virtual bool resubmit_safe() const = 0;
};

// Reports to FBR through the hosted backend's relay.
class FbrRelayGateway final : public FiscalGateway {
 public:
  explicit FbrRelayGateway(std::shared_ptr<CloudClient> cloud) : cloud_(std::move(cloud)) {}

  std::string_view authority() const override { return "fbr"; }
  bool resubmit_safe() const override { return false; }
  const std::shared_ptr<CloudClient>& cloud() const { return cloud_; }

 private:
  std::shared_ptr<CloudClient> cloud_;
};

}  // namespace qiv
