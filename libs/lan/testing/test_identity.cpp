#include "libs/lan/testing/test_identity.h"

#include "libs/lan/hub_tls_config.h"
#include "libs/lan/make_hub_certificate.h"

namespace qiv::lan_testing {

Result<TestIdentity, std::string> make_test_identity() {
  auto made = make_hub_certificate({"test-main"});
  if (!made.ok()) return err(made.error().message());
  auto tls = build_hub_tls_config(made.value());
  if (!tls.ok()) return err(tls.error().message());
  std::string sha256 = certificate_fingerprint_hex(made.value());
  return TestIdentity{std::move(made).value(), std::move(tls).value(), std::move(sha256)};
}

}  // namespace qiv::lan_testing
