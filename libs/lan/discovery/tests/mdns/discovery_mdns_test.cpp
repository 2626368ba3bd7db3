// Advertising and finding main PCs through a real mDNS responder, the private one of
// libs/lan/testing (loopback only, in a namespace of its own). Each test is a process of its
// own with a responder of its own.
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libs/lan/discovery/main_advertisement.h"
#include "libs/lan/discovery/main_pc_browse.h"
#include "libs/lan/testing/mdns_fixture.h"

namespace qiv {
namespace {

using namespace std::chrono_literals;
using lan_testing::MdnsFixture;

// Long enough for a responder on a busy machine to register and answer; the browses that end
// early never wait it out.
constexpr auto kBrowse = 4s;

class Discovery : public ::testing::Test {
 protected:
  void start(const std::string& second_address = "") {
    if (auto why = MdnsFixture::unavailable()) FAIL() << *why;
    fixture_.emplace(second_address);
    fixture_->use_in_this_process();
  }
  void SetUp() override { start(); }

  static std::unique_ptr<MainAdvertisement> advertise(const char* store_id, const char* store_name,
                                                      std::uint16_t port) {
    auto ad = advertise_main(store_id, store_name, "Front desk", "0.2.4", port);
    EXPECT_TRUE(ad.ok()) << (ad.ok() ? "" : ad.error().message);
    return ad.ok() ? std::move(ad).value() : nullptr;
  }

  std::optional<MdnsFixture> fixture_;
};

TEST_F(Discovery, TwoStoresAreBothListedWithTheirStoreIds) {
  auto a = advertise("store-a", "Shifa Pharmacy", 41001);
  auto b = advertise("store-b", "Noor Medical", 41002);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->service_name(), "store-a");

  auto found = discover_main_pcs(kBrowse);
  ASSERT_TRUE(found.ok()) << found.error().message;
  ASSERT_EQ(found->size(), 2u);
  std::map<std::string, FoundMainPc> by_store;
  for (const FoundMainPc& f : *found) by_store[f.store_id] = f;
  ASSERT_EQ(by_store.count("store-a"), 1u);
  ASSERT_EQ(by_store.count("store-b"), 1u);
  const FoundMainPc& first = by_store["store-a"];
  EXPECT_EQ(first.store_name, "Shifa Pharmacy");
  EXPECT_EQ(first.main_name, "Front desk");
  EXPECT_EQ(first.version, "0.2.4");
  EXPECT_EQ(first.address, "127.0.0.1:41001");
  EXPECT_EQ(by_store["store-b"].address, "127.0.0.1:41002");
}

// The responder refuses a second service of the same name: the registration fails as a whole.
TEST_F(Discovery, ASecondAdvertisementOfTheSameStoreIsRefused) {
  auto a = advertise("store-a", "Shifa Pharmacy", 41001);
  ASSERT_TRUE(a);
  auto again = advertise_main("store-a", "Shifa Pharmacy", "Back office", "0.2.4", 41002);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().code, "IO_ERROR");
  EXPECT_EQ(again.error().message.rfind("network discovery: ", 0), 0u) << again.error().message;
}

TEST_F(Discovery, BrowseReturnsAtTheMatchAndNothingForAnUnknownStore) {
  auto a = advertise("store-a", "Shifa Pharmacy", 41001);
  auto b = advertise("store-b", "Noor Medical", 41002);
  ASSERT_TRUE(a && b);

  // Far longer than any resolution: it ends before this only by stopping at the match.
  constexpr auto kPatience = 120s;
  auto began = std::chrono::steady_clock::now();
  auto match = browse_main_pcs("store-b", kPatience);
  ASSERT_TRUE(match.ok()) << match.error().message;
  EXPECT_LT(std::chrono::steady_clock::now() - began, kPatience);
  EXPECT_EQ(*match, std::vector<std::string>{"127.0.0.1:41002"});

  auto none = browse_main_pcs("store-c", 1500ms);
  ASSERT_TRUE(none.ok()) << none.error().message;
  EXPECT_TRUE(none->empty());
  EXPECT_EQ(rediscover_main("store-a"), std::vector<std::string>{"127.0.0.1:41001"});
}

TEST_F(Discovery, AWithdrawnAdvertisementIsNoLongerFound) {
  auto a = advertise("store-a", "Shifa Pharmacy", 41001);
  ASSERT_TRUE(a);
  auto before = browse_main_pcs("store-a", kBrowse);
  ASSERT_TRUE(before.ok()) << before.error().message;
  ASSERT_EQ(before->size(), 1u);

  // Withdrawing says goodbye: copies the responder cached from the announcements expire a
  // second later, where a service that was never withdrawn would stay for its two-minute TTL.
  // So browses begun after the drop stop finding it within a few tries (each runs its full
  // duration, unlike a browse for the store, which would end at once on a cached copy).
  a.reset();
  bool gone = false;
  for (int tries = 0; tries < 8 && !gone; ++tries) {
    auto after = discover_main_pcs(1500ms);
    ASSERT_TRUE(after.ok()) << after.error().message;
    gone = after->empty();
  }
  EXPECT_TRUE(gone);
}

// A PC on two networks: the responder resolves its service once on each interface, each time
// with one address. It is one main PC, at its first address in text order.
class DiscoveryOnTwoInterfaces : public Discovery {
 protected:
  void SetUp() override { start("10.77.0.1/24"); }
};

TEST_F(DiscoveryOnTwoInterfaces, AServiceResolvedTwiceIsListedOnce) {
  auto a = advertise("store-a", "Shifa Pharmacy", 41001);
  ASSERT_TRUE(a);
  auto found = discover_main_pcs(kBrowse);
  ASSERT_TRUE(found.ok()) << found.error().message;
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ(found->front().address, "10.77.0.1:41001");
  EXPECT_EQ(found->front().store_id, "store-a");
}

}  // namespace
}  // namespace qiv
