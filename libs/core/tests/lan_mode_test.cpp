// The LAN status and clock offset read from each LAN mode, and the hub's cloud waker.
#include "libs/core/lan_mode.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <string>
#include <vector>

#include "libs/core/hub_wake.h"

namespace qiv {
namespace {

using nlohmann::json;

// A hub that serves nothing. The serving case below passes 0 as the second field of LanMain and
// still expects 4321, which shows that the reported port comes from this runtime.
class BoundHub final : public HubRuntime {
 public:
  std::uint16_t port() const override { return 4321; }
  std::shared_ptr<HubHandler> handler() const override { return nullptr; }
};

// A counter link that answers every forwarded request with JSON null. It exists so that a
// LanCounter can be built without a network.
class SilentLink final : public CounterLink {
 public:
  Result<json, AppError> forward_query(const json&, const json&, const json&) override { return json(); }
  Result<json, AppError> forward_batch(const json&) override { return json(); }
  Result<json, AppError> forward_call(const std::string&, const json&) override { return json(); }
  std::int64_t tick(std::int64_t) override { return 1000; }
  std::string store_id() const override { return "store-1"; }
};

TEST(LanStatusSnapshot, EachModeAnswersItsFormAndListsAddressesOnlyWhileServingOutsideTheMutex) {
  struct Case {
    const char* what;
    // A function builds the mode when its case runs, so the table holds no hub itself and its
    // entries can be copied out of the initializer list.
    std::function<LanMode()> mode;
    std::string status;  // the answer as the page reads it
    int listings;        // times the addresses were listed
  };
  // The answers are compared as text, so the order of the keys counts as well as their values. A
  // main PC that failed to start keeps its error and reports a null port, not the 48620 it was
  // given.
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
                                 // A lock that succeeds has to be released again before this
                                 // thread ends, or the mutex would stay locked for good. The get()
                                 // below waits for the answer, so the captured references stay
                                 // valid.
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
    // The flag starts as true and changes only inside the lister, so this line proves something
    // only for the case that lists addresses.
    EXPECT_TRUE(listed_with_mutex_free);
    // None of the modes in the table is a counter, so the clock offset is zero for each of them.
    EXPECT_EQ(counter_clock_offset(lan), 0);
  }
}

TEST(LanStatusSnapshot, ACountersStatusIsItsLinksWhichThisBuildCannotGiveYet) {
  LanState lan;
  lan.mode = LanCounter{std::make_shared<SilentLink>()};
  auto status = lan_status_snapshot(lan, [] { return std::vector<std::string>(); });
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().code, "NOT_AVAILABLE");
}

TEST(HubCloudWaker, RaisesTheSharedFlagAtEveryCallAndReleasesItsShareWhenDropped) {
  auto flag = std::make_shared<std::atomic<bool>>(false);
  {
    std::function<void()> wake = hub_cloud_waker(flag);
    // One share is the test's and the other belongs to the waker, which therefore keeps the flag
    // alive on its own.
    EXPECT_EQ(flag.use_count(), 2);
    wake();
    EXPECT_TRUE(flag->load());
    flag->store(false);  // the cloud worker took it
    // Raising the flag again after it was cleared shows that the waker is not spent by its first
    // call.
    wake();
    EXPECT_TRUE(flag->load());
  }
  EXPECT_EQ(flag.use_count(), 1);
}

}  // namespace
}  // namespace qiv
