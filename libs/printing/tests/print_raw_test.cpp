#include "libs/printing/print_raw.h"

#include <cups/cups.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "libs/test_support/cups_fixture.h"

namespace qiv {
namespace {

using testing::CupsFixture;
using Bytes = std::vector<std::uint8_t>;

std::string text_of(const Bytes& b) { return std::string(b.begin(), b.end()); }

// A document no two callers share: a deterministic pseudo-random stream seeded per document.
Bytes document(std::size_t size, std::uint32_t seed) {
  Bytes b(size);
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto& v : b) {
    x = x * 1664525u + 1013904223u;
    v = static_cast<std::uint8_t>(x >> 24);
  }
  return b;
}

struct JobSeen {
  std::string title;
  ipp_jstate_t state;
};

// The scheduler's own record of a queue's jobs (nullptr: every queue), in any state.
std::vector<JobSeen> scheduler_jobs(const char* queue) {
  cups_job_t* jobs = nullptr;
  int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue, 0, CUPS_WHICHJOBS_ALL);
  std::vector<JobSeen> out;
  for (int i = 0; i < n; ++i) out.push_back({jobs[i].title, jobs[i].state});
  cupsFreeJobs(n, jobs);
  return out;
}

// Waits until every job of the queue has reached a final state (the backend's exit is reported
// a moment after its capture is written).
std::vector<JobSeen> finished_jobs(const char* queue, std::size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    auto jobs = scheduler_jobs(queue);
    bool done = jobs.size() >= count && std::all_of(jobs.begin(), jobs.end(), [](const JobSeen& j) {
                  return j.state >= IPP_JSTATE_STOPPED;
                });
    if (done || std::chrono::steady_clock::now() >= deadline) return jobs;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// One scheduler for the suite; each test prints to queues of its own.
class PrintRawTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (CupsFixture::unavailable()) return;
    cups_ = std::make_unique<CupsFixture>();
    cups_->use_in_this_process();
    cupsSetServer(nullptr);  // libcups keeps the scheduler it first read on this thread
    for (const char* q : {"Bytes", "Quiet", "Busy", "Cut"}) cups_->add_queue(q);
  }
  static void TearDownTestSuite() { cups_.reset(); }
  void SetUp() override {
    if (auto why = CupsFixture::unavailable()) GTEST_SKIP() << *why;
  }

  static std::unique_ptr<CupsFixture> cups_;
};
std::unique_ptr<CupsFixture> PrintRawTest::cups_;

TEST_F(PrintRawTest, EveryByteValueAndALargeDocumentArriveUntouchedAsOneJobEach) {
  Bytes all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<std::uint8_t>(i));
  for (std::uint8_t b : {0x1b, 0x40, 0x1d, 0x56, 0x42, 0x00, 0x1b, 0x70, 0x00, 0x19, 0xfa, 0xff, 0x00}) all.push_back(b);
  const Bytes big = document(1024 * 1024, 1);  // sixteen chunks
  const Bytes small = {'o', 'k', '\n'};

  ASSERT_TRUE(print_raw("Bytes", "INV-0001", all).ok());
  ASSERT_TRUE(print_raw("Bytes", "Big one", big).ok());
  // The scheduler's name rule ignores letter case; the job still goes to the queue itself.
  ASSERT_TRUE(print_raw("bYTES", "Test print", small).ok());

  ASSERT_TRUE(cups_->wait_for_jobs("Bytes", 3));
  EXPECT_TRUE(cups_->captured("Bytes") == text_of(all) + text_of(big) + text_of(small));
  EXPECT_EQ(cups_->titles("Bytes"), (std::vector<std::string>{"INV-0001", "Big one", "Test print"}));
  auto jobs = finished_jobs("Bytes", 3);
  ASSERT_EQ(jobs.size(), 3u);
  for (const JobSeen& j : jobs) EXPECT_EQ(j.state, IPP_JSTATE_COMPLETED) << j.title;
}

// Refusals are answered before any job exists: the scheduler's job list does not change.
TEST_F(PrintRawTest, RefusedCallsMakeNoJob) {
  const Bytes some = {'x'};
  const Bytes none;
  struct Case {
    const char* printer;
    const Bytes& bytes;
    PrintError::Kind kind;
    std::string message;
  };
  const Case cases[] = {
      {"Ghost", some, PrintError::Kind::PrinterNotFound, "printer not found: Ghost"},
      {"", some, PrintError::Kind::PrinterNotFound, "printer not found: "},
      {"Quiet/x", some, PrintError::Kind::PrinterNotFound, "printer not found: Quiet/x"},
      {"Quiet#1", some, PrintError::Kind::PrinterNotFound, "printer not found: Quiet#1"},
      {"Quiet Two", some, PrintError::Kind::PrinterNotFound, "printer not found: Quiet Two"},
      {"../printers/Quiet", some, PrintError::Kind::PrinterNotFound, "printer not found: ../printers/Quiet"},
      {"/tmp/Quiet", some, PrintError::Kind::PrinterNotFound, "printer not found: /tmp/Quiet"},
      {"Quiet", none, PrintError::Kind::NothingToPrint, "nothing to print"},
      {"Ghost", none, PrintError::Kind::NothingToPrint, "nothing to print"},
  };
  const std::size_t before = scheduler_jobs(nullptr).size();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.printer);
    auto r = print_raw(c.printer, "INV-0002", c.bytes);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, c.kind);
    EXPECT_EQ(r.error().message(), c.message);
  }
  EXPECT_EQ(scheduler_jobs(nullptr).size(), before);
  EXPECT_TRUE(scheduler_jobs("Quiet").empty());
}

// Jobs sent at once each stay whole: the queue's capture is the documents one after another,
// in the order the scheduler ran them.
TEST_F(PrintRawTest, EightConcurrentJobsArriveWhole) {
  std::vector<Bytes> docs;
  for (std::uint32_t i = 0; i < 8; ++i) docs.push_back(document(200 * 1024 + i, 100 + i));
  std::vector<int> ok(docs.size(), 0);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < docs.size(); ++i) {
    threads.emplace_back([&, i] { ok[i] = print_raw("Busy", "Job " + std::to_string(i), docs[i]).ok(); });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(std::count(ok.begin(), ok.end(), 1), 8);

  ASSERT_TRUE(cups_->wait_for_jobs("Busy", 8));
  const auto titles = cups_->titles("Busy");
  ASSERT_EQ(titles.size(), 8u);
  std::string expected;
  for (const std::string& t : titles) {
    ASSERT_EQ(t.rfind("Job ", 0), 0u) << t;
    expected += text_of(docs.at(std::stoul(t.substr(4))));
  }
  EXPECT_EQ(std::set<std::string>(titles.begin(), titles.end()).size(), 8u);
  EXPECT_TRUE(cups_->captured("Busy") == expected);
}

TEST_F(PrintRawTest, AFailedWriteCancelsTheJobAndWritesNothingAgain) {
  const Bytes doc = document(3 * kRawChunkBytes, 7);
  int calls = 0;
  const ChunkWriter fail_second = [&](std::span<const std::uint8_t> chunk, const SendChunk& send) {
    return ++calls == 1 ? send(chunk) : false;
  };
  auto r = print_raw("Cut", "INV-0003", doc, fail_second);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, PrintError::Kind::Rejected);
  EXPECT_EQ(calls, 2);

  auto jobs = finished_jobs("Cut", 1);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].state, IPP_JSTATE_CANCELED);

  // A queue runs its jobs in order: once the next job is captured, the cancelled one would be too.
  const Bytes next = {'n', 'e', 'x', 't'};
  ASSERT_TRUE(print_raw("Cut", "INV-0004", next).ok());
  ASSERT_TRUE(cups_->wait_for_jobs("Cut", 1));
  EXPECT_EQ(cups_->titles("Cut"), std::vector<std::string>{"INV-0004"});
  EXPECT_EQ(cups_->captured("Cut"), "next");
}

}  // namespace
}  // namespace qiv
