// The LAN status and clock offset read from each LAN mode, and the hub's cloud waker.
#include "libs/core/hub/lan_mode.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <string>
#include <vector>

#include "libs/core/hub/wake.h"
#include "libs/core/testing/link_fixture.h"

namespace qiv {
namespace {

using nlohmann::json;

class BoundHub final : public HubRuntime {
 public:
  std::uint16_t port() const override { return 4321; }
  std::shared_ptr<HubHandler> handler() const override { return nullptr; }
};

TEST(LanStatusSnapshot, EachModeAnswersItsFormAndListsAddressesOnlyWhileServingOutsideTheMutex) {
  struct Case {
    const char* what;
    std::function<LanMode()> mode;
    std::string status;  // the answer as the page reads it
    int listings;        // times the addresses were listed
  };
  const std::vector<Case> cases = {
      {"single", [] { return LanSingle{}; }, R"({"mode":"single"})", 0},
      {"main, serving", [] { return LanMain{std::make_unique<BoundHub>(), 0, std::nullopt}; },
       R"({"mode":"main","listening":true,"port":4321,"addresses":["10.0.0.5","192.168.1.20"],"error":null})", 1},
      {"main, start failed",
       [] { return LanMain{nullptr, 48620, "io error: port 48620: Address already in use"}; },
       R"({"mode":"main","listening":false,"port":null,"addresses":[],)"
       R"("error":"io error: port 48620: Address already in use"})",
       0},
      {"unpaired", [] { return LanUnpaired{"the pairing file is damaged"}; },
       R"({"mode":"unpaired","error":"the pairing file is damaged"})", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LanState lan;
    lan.mode = c.mode();
    int listings = 0;
    bool listed_with_mutex_free = true;
    const AddressLister lister = [&] {
      ++listings;
      // Asked from another thread: this one may hold the mutex itself.
      listed_with_mutex_free = std::async(std::launch::async, [&] {
                                 if (!lan.mutex.try_lock()) return false;
                                 lan.mutex.unlock();
                                 return true;
                               }).get();
      return std::vector<std::string>{"10.0.0.5", "192.168.1.20"};
    };
    auto status = lan_status_snapshot(lan, lister);
    ASSERT_TRUE(status.ok()) << status.error().message;
    EXPECT_EQ(lan_status_json(status.value()).dump(), c.status);
    EXPECT_EQ(listings, c.listings);
    EXPECT_TRUE(listed_with_mutex_free);
    EXPECT_EQ(counter_clock_offset(lan), 0);
  }
}

// A paired counter's status and clock offset are its link's, as its main PC's answers set them.
TEST(LanStatusSnapshot, APairedCountersStatusAndClockOffsetAreItsLinks) {
  testing::LinkFixture f;
  ASSERT_NO_FATAL_FAILURE(f.start());
  LanState lan;
  lan.mode = LanCounter{f.shared_link()};
  int listings = 0;
  const AddressLister lister = [&] {
    ++listings;
    return std::vector<std::string>{"10.0.0.5"};
  };
  auto status = lan_status_snapshot(lan, lister);
  ASSERT_TRUE(status.ok()) << status.error().message;
  json written = json::parse(lan_status_json(status.value()).dump());
  EXPECT_EQ(lan_status_json(status.value()).begin().key(), "mode");
  EXPECT_EQ(written["mode"], "counter");
  EXPECT_EQ(written["connected"], false);
  EXPECT_EQ(written["deviceName"], "Till A");
  EXPECT_EQ(lan_status_json(status.value()).size(), 14u);
  EXPECT_EQ(counter_clock_offset(lan), 0);

  // The main PC's clock an hour ahead of this PC's.
  f.hub().set_now_ms(lan_wall_clock_ms() + 3'600'000);
  ASSERT_NO_FATAL_FAILURE(f.connect());
  const std::int64_t offset = counter_clock_offset(lan);
  EXPECT_GT(offset, 3'000'000);
  EXPECT_LE(offset, 3'600'000);
  EXPECT_EQ(offset, counter_clock_offset_ms(f.link()));
  status = lan_status_snapshot(lan, lister);
  ASSERT_TRUE(status.ok());
  written = json::parse(lan_status_json(status.value()).dump());
  EXPECT_EQ(written["connected"], true);
  EXPECT_EQ(written["mainName"], "Main PC");
  EXPECT_EQ(written["clockOffsetMs"], offset);
  EXPECT_EQ(listings, 0);  // a counter lists no addresses of its own
}

TEST(HubCloudWaker, RaisesTheSharedFlagAtEveryCallAndReleasesItsShareWhenDropped) {
  auto flag = std::make_shared<std::atomic<bool>>(false);
  {
    std::function<void()> wake = hub_cloud_waker(flag);
    EXPECT_EQ(flag.use_count(), 2);
    wake();
    EXPECT_TRUE(flag->load());
    flag->store(false);  // the cloud worker took it
    wake();
    EXPECT_TRUE(flag->load());
  }
  EXPECT_EQ(flag.use_count(), 1);
}

}  // namespace
}  // namespace qiv
