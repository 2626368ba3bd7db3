// The counter's connection step and the link's move to a new address, over real TLS on
// 127.0.0.1 with a scripted main PC; the wall clock is passed in, nothing waits out a back-off.
#include "libs/core/counter/loop.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "libs/core/common/log.h"
#include "libs/core/counter/file.h"
#include "libs/core/store/db_state.h"
#include "libs/core/testing/link_fixture.h"
#include "libs/lan/testing/gate.h"

namespace qiv {
namespace {

namespace fs = std::filesystem;
using lan_testing::FakeBehaviour;
using lan_testing::FakeHub;
using lan_testing::Gate;
using lan_testing::ProxyFault;
using lan_testing::ServerFixture;

// A fixed time in milliseconds. Retry times are checked as this value plus the delay in seconds
// times 1000.
constexpr std::int64_t kNow = 1'767'225'600'000;

class CounterLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep the folders of tests running side by side apart.
    root_ = fs::temp_directory_path() / ("qiv-counter-loop-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
    // Done before the fixture starts, so that the link's log lines land in this test's own folder.
    ASSERT_TRUE(redirect_logger_for_tests(root_));
    ASSERT_NO_FATAL_FAILURE(f_.start());
    // Stands in for the search on the network: it notes which store was asked for and returns
    // whatever the test put in found_, which is nothing by default.
    f_.link().rediscover = [this](std::string_view store_id) {
      std::lock_guard lock(searched_mutex_);
      searched_.push_back(std::string(store_id));
      return found_;
    };
  }
  void TearDown() override { fs::remove_all(root_); }

  // The log lines under qiv::lan written since the test started, without their time.
  std::vector<std::string> lan_lines() {
    // Without the flush, lines still on their way to the file would be missing from the result.
    flush_log();
    std::ifstream in(root_ / "logs" / "app.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
      if (auto at = line.find(" qiv::lan: "); at != std::string::npos) {
        // Cuts after the second space, which drops the two leading time fields: "DATE TIME INFO
        // qiv::lan: text" becomes "INFO  qiv::lan: text", with both spaces after INFO kept.
        lines.push_back(line.substr(line.find(' ', line.find(' ') + 1) + 1));
      }
    }
    return lines;
  }
  // Returns a copy taken under the lock, so a test can check several fields that belong to one
  // moment.
  LinkState state() {
    std::lock_guard lock(f_.link().state_mutex);
    return f_.link().state;
  }
  std::size_t searches() {
    std::lock_guard lock(searched_mutex_);
    return searched_.size();
  }

  fs::path root_;
  std::mutex searched_mutex_;
  std::vector<std::string> searched_;
  std::vector<std::string> found_;
  Gate gate_;
  // Declared last and so destroyed first, while the gate and the search members used by its
  // callback still exist.
  testing::LinkFixture f_;
};

TEST_F(CounterLoopTest, FailedHellosBackOffAndSearchOnlyWhenTheMainPcMayHaveMoved) {
  struct Case {
    const char* code;
    bool searches;
  };
  // The first two codes mean that the paired main PC was not found at this address, so looking
  // elsewhere may help. The other three do not start a search.
  const Case cases[] = {{"LAN_UNREACHABLE", true},   {"LAN_WRONG_SERVER", true}, {"LAN_TIMED_OUT", false},
                        {"LAN_REVOKED", false},      {"LAN_VERSION_MISMATCH", false}};
  // The delay in seconds doubles from 1 to 8; the next would be 16 but is capped at 10 and stays
  // there.
  const std::int64_t delays[] = {1, 2, 4, 8, 10, 10, 10, 10, 10, 10, 10, 10};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    {
      std::lock_guard lock(f_.link().state_mutex);
      // The previous round ended connected, and a connected link sends a heartbeat instead of a
      // hello. The reset also clears a refusal left by the round before.
      f_.link().state = LinkState{};
    }
    const std::size_t searched_before = searches();
    // A hub cannot answer that nobody is there, so this case breaks the connection at the proxy;
    // the other codes are scripted as the hub's answer.
    if (std::string(c.code) == "LAN_UNREACHABLE") {
      f_.proxy().set(ProxyFault::Reset);
    } else {
      f_.hub().set("hello", FakeBehaviour{.error = LanError{c.code, "refused"}});
    }
    std::vector<std::size_t> searched_at;
    for (std::size_t n = 1; n <= std::size(delays); ++n) {
      // The clock moves 100 seconds per failure, so a retry time left over from an earlier step
      // cannot match. For the third failure now is kNow + 300,000 and the retry is due 4,000 ms
      // after it.
      const std::int64_t now = kNow + static_cast<std::int64_t>(n) * 100'000;
      const std::size_t before = searches();
      EXPECT_EQ(counter_link_tick(f_.link(), now).count(), delays[n - 1]) << "failure " << n;
      if (searches() != before) searched_at.push_back(n);
      LinkState s = state();
      EXPECT_EQ(s.failed_attempts, n);
      EXPECT_EQ(s.retry_at_ms, now + delays[n - 1] * 1000);
      EXPECT_FALSE(s.connected);
    }
    // The search comes with the second failure and with every third one after it, which gives four
    // searches in twelve failures.
    const std::vector<std::size_t> expected = c.searches ? std::vector<std::size_t>{2, 5, 8, 11} : std::vector<std::size_t>{};
    EXPECT_EQ(searched_at, expected);
    // The totals agree only if no step searched more than once.
    EXPECT_EQ(searches() - searched_before, searched_at.size());

    // The first hello that passes again connects the link, and says after how many failures.
    f_.proxy().set(ProxyFault::Pass);
    f_.hub().set("hello", {});
    // The clock passed here lies before the stored retry time, and the hello is sent all the same:
    // the step does not hold itself back, and waiting out the returned delay is left to its
    // caller.
    EXPECT_EQ(counter_link_tick(f_.link(), kNow).count(), 1);
    LinkState s = state();
    EXPECT_TRUE(s.connected);
    EXPECT_EQ(s.failed_attempts, 0u);
    EXPECT_EQ(s.retry_at_ms, std::nullopt);
    EXPECT_EQ(lan_lines().back(), "INFO  qiv::lan: reconnected to the main PC after 12 failed attempt(s)");
  }
  // Two of the five codes search, four times each, and each search asks for the paired store.
  EXPECT_EQ(searched_, std::vector<std::string>(8, "store-1"));
}

TEST_F(CounterLoopTest, HeartbeatRefreshesOnlyLatencyAndItsFailureLeadsToAHello) {
  f_.connect();
  {
    std::lock_guard lock(f_.link().state_mutex);
    // Values a working heartbeat has no reason to set, planted to show that it leaves them alone.
    f_.link().state.failed_attempts = 3;
    f_.link().state.retry_at_ms = 42;
  }
  // Counting hellos tells the two kinds of step apart, since both return a delay of one second
  // when they succeed.
  const auto hellos = [&] {
    auto ops = f_.hub().operations();
    return std::count(ops.begin(), ops.end(), "hello");
  };
  const auto hellos_before = hellos();
  EXPECT_EQ(counter_link_tick(f_.link(), kNow).count(), 1);
  LinkState s = state();
  EXPECT_TRUE(s.connected);
  EXPECT_TRUE(s.latency_ms.has_value());
  EXPECT_EQ(s.failed_attempts, 3u);
  EXPECT_EQ(s.retry_at_ms, 42);
  EXPECT_EQ(hellos(), hellos_before);

  // A lost heartbeat disconnects the link and clears the latency. It is not counted as a failed
  // hello: the planted 3 goes back to 0 and the retry is due after one second, so the back-off
  // starts from the beginning.
  f_.proxy().set(ProxyFault::Reset);
  EXPECT_EQ(counter_link_tick(f_.link(), kNow).count(), 1);
  s = state();
  EXPECT_FALSE(s.connected);
  EXPECT_EQ(s.link_error, "LAN_UNREACHABLE");
  EXPECT_EQ(s.latency_ms, std::nullopt);
  EXPECT_EQ(s.failed_attempts, 0u);
  EXPECT_EQ(s.retry_at_ms, kNow + 1000);
  // Nothing is left to block on, so the next step may connect with an ordinary hello.
  EXPECT_EQ(s.sticky_error.has_value(), false);
  ASSERT_FALSE(lan_lines().empty());
  // rfind with position 0 tests for a prefix; the rest of the line is the transport's own wording.
  EXPECT_EQ(lan_lines().back().rfind("WARN  qiv::lan: the main PC stopped answering: ", 0), 0u) << lan_lines().back();

  f_.proxy().set(ProxyFault::Pass);
  EXPECT_EQ(counter_link_tick(f_.link(), kNow + 1000).count(), 1);
  EXPECT_EQ(hellos(), hellos_before + 1);
  EXPECT_TRUE(state().connected);
  EXPECT_EQ(searches(), 0u);
}

// The main PC answers at a second port with the same certificate; a foreign hub at a third.
class CounterMoveTest : public CounterLoopTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(CounterLoopTest::SetUp());
    // The same certificate at another port is what makes this server the paired main PC to the
    // link, whatever its address.
    auto moved = ServerFixture::start_presenting(std::make_shared<FakeHub>(), lan_testing::same_identity(f_.identity()));
    ASSERT_TRUE(moved.ok()) << moved.error();
    moved_ = std::move(moved).value();
    auto foreign = ServerFixture::start(std::make_shared<FakeHub>());
    ASSERT_TRUE(foreign.ok()) << foreign.error();
    foreign_ = std::move(foreign).value();
    // If both had the same certificate, the cases that expect the foreign hub to be turned away
    // would prove nothing.
    ASSERT_NE(foreign_->identity().cert_sha256, f_.identity().cert_sha256);

    db_ = new_service_state(root_ / "data", {}, MachineId{});
    db_.vault.sealer = MachineSealer(root_ / "machine.key");
    // The starting address is saved first, so that a failed move can be seen to leave the stored
    // pairing as it was.
    ASSERT_TRUE(save_counter_config(db_, f_.config()).ok());
    f_.link().pairing_store = [this](const CounterConfig& config) -> Result<void, AppError> {
      // The gate is passed before db_mutex_ is taken, so a move held here does not keep the test's
      // other threads from that mutex.
      if (store_gate_) store_gate_->pass();
      if (store_fails_) return err(AppError::io("disk full"));
      std::lock_guard lock(db_mutex_);
      auto saved = save_counter_config(db_, config);
      events_.push_back("saved");
      return saved;
    };
  }

  // Gives "?" when no pairing can be loaded, which equals no real address and so fails the
  // comparison.
  std::string saved_address() {
    std::lock_guard lock(db_mutex_);
    auto loaded = load_counter_config(db_);
    return loaded.ok() && loaded.value() ? loaded.value()->main_address : "?";
  }
  std::string link_address() { return counter_config_snapshot(f_.link()).main_address; }
  std::string moved_address() const { return "127.0.0.1:" + std::to_string(moved_->port()); }
  std::string foreign_address() const { return "127.0.0.1:" + std::to_string(foreign_->port()); }

  std::unique_ptr<ServerFixture> moved_, foreign_;
  std::mutex db_mutex_;
  DbState db_;
  bool store_fails_ = false;
  Gate* store_gate_ = nullptr;
  std::vector<std::string> events_;
};

TEST_F(CounterMoveTest, SearchSkipsTheCurrentAddressPassesAForeignHubAndFollowsTheMainPc) {
  f_.proxy().set(ProxyFault::Reset);
  // Found only where the link already points, written with the scheme: nothing moves.
  found_ = {"https://" + f_.address()};
  EXPECT_EQ(counter_link_tick(f_.link(), kNow).count(), 1);
  // The second failure starts the search. The address found equals the current one once its scheme
  // is set aside, so no move is tried and nothing is logged.
  EXPECT_EQ(counter_link_tick(f_.link(), kNow).count(), 2);
  EXPECT_EQ(searches(), 1u);
  EXPECT_EQ(link_address(), f_.address());
  EXPECT_TRUE(lan_lines().empty());

  // Reset to the second failure: the foreign hub is passed over, the main PC followed, and the
  // same step's hello connects.
  {
    std::lock_guard lock(f_.link().state_mutex);
    // With one failure on record the next step is the second, the one that searches.
    f_.link().state.failed_attempts = 1;
  }
  // The foreign hub comes first, so the search has to go on after turning it away; the blanks show
  // that a found address is trimmed.
  found_ = {foreign_address(), " " + moved_address() + " "};
  // The proxy still resets connections, so this hello can succeed only because it goes straight to
  // the moved server.
  EXPECT_EQ(counter_link_tick(f_.link(), kNow).count(), 1);
  EXPECT_EQ(link_address(), moved_address());
  EXPECT_EQ(saved_address(), moved_address());
  LinkState s = state();
  EXPECT_TRUE(s.connected);
  EXPECT_EQ(s.failed_attempts, 0u);
  EXPECT_EQ(lan_lines(), (std::vector<std::string>{
                             "WARN  qiv::lan: not moving to " + foreign_address() +
                                 ": This is not the main PC this counter was paired with",
                             "INFO  qiv::lan: the main PC is now at " + moved_address(),
                             "INFO  qiv::lan: reconnected to the main PC after 1 failed attempt(s)",
                         }));
}

TEST_F(CounterMoveTest, AFailedMoveKeepsTheOldClientAndAddress) {
  struct Case {
    const char* what;
    std::string address;
    std::function<void()> arrange;
    const char* code;
  };
  // The cases run in order on one link: the failing store stays set until the last case clears it,
  // and stopping comes last because the link takes no move after it.
  const Case cases[] = {
      {"not an address", "a b", [] {}, "LAN_BAD_REQUEST"},
      {"nothing answers", "127.0.0.1:1", [] {}, "LAN_UNREACHABLE"},
      {"another PC's hub", foreign_address(), [] {}, "LAN_WRONG_SERVER"},
      {"the pairing store fails", moved_address(), [this] { store_fails_ = true; }, "IO_ERROR"},
      {"the link was stopped", moved_address(),
       [this] {
         store_fails_ = false;
         stop_counter_link(f_.link());
       },
       "LAN_NOT_PAIRED"},
  };
  // Holding the old client keeps its memory from being reused, so equal pointers below really mean
  // the same client.
  const std::shared_ptr<LanClient> client = current_client(f_.link());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.arrange();
    auto moved = move_link_to(f_.link(), c.address);
    ASSERT_FALSE(moved.ok());
    EXPECT_EQ(moved.error().code, c.code);
    EXPECT_EQ(current_client(f_.link()), client);
    EXPECT_EQ(link_address(), f_.address());
    EXPECT_EQ(saved_address(), f_.address());
  }
  EXPECT_EQ(move_link_to(f_.link(), moved_address()).error().message, "This PC is no longer a counter.");
  // No case got as far as writing the new pairing.
  EXPECT_TRUE(events_.empty());
}

// Pins the order between stopping and moving: once stop_counter_link returns, no move may still
// write the pairing, or a PC that stopped being a counter could find the record back.
TEST_F(CounterMoveTest, StoppingTheLinkWaitsForAMoveBeingCommitted) {
  store_gate_ = &gate_;
  std::thread mover([&] {
    auto moved = move_link_to(f_.link(), moved_address());
    EXPECT_TRUE(moved.ok());
  });
  // The mover is now inside the pairing store, in the middle of its commit, which is the moment
  // the stop has to wait out.
  ASSERT_TRUE(gate_.wait_for_arrivals(1));
  std::thread stopper([&] {
    stop_counter_link(f_.link());
    std::lock_guard lock(db_mutex_);
    // Noted after the stop has returned, so its place behind "saved" shows that the stop waited.
    events_.push_back("stopped");
  });
  // Give the stopper its chance to overtake the commit; it must not.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  gate_.open();
  mover.join();
  stopper.join();
  EXPECT_EQ(events_, (std::vector<std::string>{"saved", "stopped"}));
  // The move that was already being committed stands; one asked for after the stop is turned down.
  EXPECT_EQ(link_address(), moved_address());
  EXPECT_EQ(move_link_to(f_.link(), f_.address()).error().code, "LAN_NOT_PAIRED");
}

}  // namespace
}  // namespace qiv
