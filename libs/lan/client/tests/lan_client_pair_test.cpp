// Pairing, the certificate fetch and the pin as the LAN client's callers see them, against the
// real LAN server on 127.0.0.1 presenting the pinned certificate or another one.
#include "libs/lan/client/lan_client.h"

#include <openssl/ssl.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "libs/lan/client/tests/support/client_test_support.h"
#include "libs/lan/testing/fake_hub.h"
#include "libs/lan/testing/server_fixture.h"

namespace qiv {
namespace {

using client_testing::local_address;
using client_testing::pin_of;
using client_testing::Sleeps;
using lan_testing::FakeHub;
using lan_testing::ServerFixture;

constexpr const char* kPairWrongServer =
    "The PC at this address is not the one whose fingerprint you confirmed. Don't pair: check the address, then "
    "compare the fingerprint again.";

const PairRequest kPairRequest{"123456", "Till 2", "MACHINE-2", "0.2.4"};

// The server keeps the same hub_ object, so a test can change the hub's answers after SetUp has
// started the server, and can read back the calls that reached it.
class LanClientPairing : public ::testing::Test {
 protected:
  // A failed ASSERT here keeps the test body from running, so the bodies use server_ unchecked.
  // other_pin_ comes from an identity given to no server: a well-formed pin that the running
  // server cannot match.
  void SetUp() override {
    auto started = ServerFixture::start(hub_);
    ASSERT_TRUE(started.ok()) << started.error();
    server_ = std::move(started).value();
    auto other = lan_testing::make_test_identity();
    ASSERT_TRUE(other.ok());
    other_pin_ = pin_of(other.value());
  }

  std::string address() const { return local_address(server_->port()); }

  std::shared_ptr<FakeHub> hub_ = std::make_shared<FakeHub>();
  std::unique_ptr<ServerFixture> server_;
  Sha256 other_pin_{};
  // The options it hands out hold a callback pointing back to this object, so it has to outlive
  // the clients made from them.
  Sleeps sleeps_;
};

TEST_F(LanClientPairing, PairsWithTheConfirmedCertificateNamedInTheAnswer) {
  hub_->pair_response.server_cert_sha256 = server_->identity().cert_sha256;
  auto paired = LanClient::pair(address(), pin_of(server_->identity()), kPairRequest, sleeps_.options());
  ASSERT_TRUE(paired.ok()) << paired.error().message;
  EXPECT_EQ(paired->device_id, "dev-new");
  EXPECT_EQ(hub_->operations(), std::vector<std::string>{"pair"});
}

// In the first row the pin fails during the handshake, so the hub hears nothing. The second row
// passes the handshake and reaches the hub once; the refusal then comes from the digest in the
// answer, which differs from the pin. Both end in the same code and message.
TEST_F(LanClientPairing, RefusesAServerThatIsNotTheConfirmedOne) {
  struct Row {
    const char* name;
    bool pin_other;            // pin a certificate this server does not present
    bool answer_other_digest;  // the hub names another certificate than the one it presents
    std::size_t hub_calls;
  };
  const Row rows[] = {
      {"the certificate differs", true, false, 0},
      {"the answer names another certificate", false, true, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    hub_->pair_response.server_cert_sha256 =
        row.answer_other_digest ? sha256_hex(other_pin_) : server_->identity().cert_sha256;
    // The hub serves both rows and its list of calls keeps growing, so calls are counted from the
    // start of the row: 0 to 0 in the first, 0 to 1 in the second.
    const std::size_t before = hub_->calls().size();
    auto paired = LanClient::pair(address(), row.pin_other ? other_pin_ : pin_of(server_->identity()), kPairRequest,
                                  sleeps_.options());
    ASSERT_FALSE(paired.ok());
    EXPECT_EQ(paired.error().code, "LAN_WRONG_SERVER");
    EXPECT_EQ(paired.error().message, kPairWrongServer);
    EXPECT_EQ(hub_->calls().size(), before + row.hub_calls);
  }
}

TEST_F(LanClientPairing, HubRefusalsPassAndSilenceIsUnreachable) {
  hub_->set("pair", lan_testing::FakeBehaviour{.error = lan_error("LAN_BAD_CODE", "That code is not valid")});
  auto refused = LanClient::pair(address(), pin_of(server_->identity()), kPairRequest, sleeps_.options());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().code, "LAN_BAD_CODE");
  EXPECT_EQ(refused.error().message, "That code is not valid");

  // The address and the pin are both read through server_, so they are copied out before reset()
  // leaves it null.
  const std::string gone = address();
  const Sha256 pin = pin_of(server_->identity());
  server_.reset();
  auto unreachable = LanClient::pair(gone, pin, kPairRequest, sleeps_.options());
  ASSERT_FALSE(unreachable.ok());
  EXPECT_EQ(unreachable.error().code, "LAN_UNREACHABLE");
  auto fetch = LanClient::fetch_certificate_sha256(gone, sleeps_.options());
  ASSERT_FALSE(fetch.ok());
  EXPECT_EQ(fetch.error().code, "LAN_UNREACHABLE");

  // No server is listening by now, yet the error is about the port: the address is judged before
  // reachability matters.
  auto bad_address = LanClient::pair("host:12a", pin, kPairRequest, sleeps_.options());
  ASSERT_FALSE(bad_address.ok());
  EXPECT_EQ(bad_address.error().message, "The port must be a number");
}

TEST_F(LanClientPairing, PairedClientRefusesAnotherServerBeforeSendingAnything) {
  // A wrong pin does not make this call fail; it shows when a request meets the server's
  // certificate.
  auto lan = LanClient::make(address(), other_pin_, "dev-1", "s3cret", sleeps_.options());
  ASSERT_TRUE(lan.ok());
  auto query = (*lan)->query(QueryRequest{"SELECT 1", nlohmann::json::array(), "get"});
  ASSERT_FALSE(query.ok());
  EXPECT_EQ(query.error().code, "LAN_WRONG_SERVER");
  EXPECT_EQ(query.error().message, "This is not the main PC this counter was paired with");
  auto ping = (*lan)->ping();
  ASSERT_FALSE(ping.ok());
  EXPECT_EQ(ping.error().code, "LAN_WRONG_SERVER");
  EXPECT_TRUE(sleeps_.waits().empty()) << "a wrong server is never tried again";
  server_->stop();
  EXPECT_TRUE(hub_->calls().empty());

  // The fetch only looks, so the user can compare what this server presents.
  auto started = ServerFixture::start(hub_);
  ASSERT_TRUE(started.ok());
  // The fetch takes no pin, and its result is compared with this second server's identity, not
  // with that of the stopped server_.
  auto fetched = LanClient::fetch_certificate_sha256(local_address((*started)->port()), sleeps_.options());
  ASSERT_TRUE(fetched.ok()) << fetched.error().message;
  EXPECT_EQ(*fetched, pin_of((*started)->identity()));
}

TEST(LanClientTlsVersion, AServerBelowTls12IsUnreachable) {
  auto identity = lan_testing::make_test_identity();
  ASSERT_TRUE(identity.ok());
  // The client is given the right pin, so what fails is the protocol version, and the caller sees
  // an unreachable server rather than a wrong one. The pin is taken before the identity is moved
  // away.
  lan_testing::speak_only(*identity, TLS1_1_VERSION);
  const Sha256 pin = pin_of(*identity);
  auto server = ServerFixture::start_presenting(std::make_shared<FakeHub>(), std::move(identity).value());
  ASSERT_TRUE(server.ok()) << server.error();

  Sleeps sleeps;
  auto lan = LanClient::make(local_address((*server)->port()), pin, "dev-1", "s3cret", sleeps.options());
  ASSERT_TRUE(lan.ok());
  auto hello = (*lan)->hello(Hello{"0.2.4", std::string(64, 'c')});
  ASSERT_FALSE(hello.ok());
  EXPECT_EQ(hello.error().code, "LAN_UNREACHABLE") << hello.error().message;
}

}  // namespace
}  // namespace qiv
