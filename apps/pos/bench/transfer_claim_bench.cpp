// transfer_claim answered from the inbox cache, as a receipt asks for a claimed transfer again
// after a restart: a payload of 1,000 lines (the most a transfer carries) through the serve
// host's command channel, beside a raw read of the same row in process once the program has
// stopped (the floor; target 5 ms). Printed beside it: the claim's body in process on that store,
// and the row's text read through db_query on the same channel, to show what the channel adds. No request leaves the PC: the cloud address is a closed port,
// and a cached claim never asks.
//   transfer_claim_bench <path to qiv-pos-test>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "apps/pos/bench/bench_figures.h"
#include "apps/pos/bench/channel_client.h"
#include "apps/pos/bench/percentile.h"
#include "apps/pos/bench/raw_runner.h"
#include "apps/pos/bench/served_program.h"
#include "libs/cloud/cloud_agent.h"
#include "libs/core/backend/cloud_client.h"
#include "libs/core/lifecycle/open_database.h"
#include "libs/core/transfers/claims.h"
#include "libs/store_db/connection.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Json = nlohmann::json;
using qiv::bench::ChannelClient;
using qiv::bench::percentile;
using qiv::bench::ServedProgram;

constexpr const char* kBench = "transfer_claim";
// The same transfer id goes into the payload, the cached row and the arguments of each claim and
// read, so all the measured paths meet one row. It has to stay equal in all of them, or the
// lookups find nothing.
constexpr const char* kTransfer = "0193b7a0-0000-7000-8000-00000000c1a1";
// Written to app_meta as the program's own store id, to the row's store_id and to the payload's
// toStoreId. The raw read below filters on it as well as on the transfer id.
constexpr const char* kStore = "0193b7a0-0000-7000-8000-0000000005e1";
constexpr int kLines = 1000;
constexpr int kSamples = 500;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// Ends the whole process with status 1, so a failed step never reaches the figure written at the
// end of main.
[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "transfer_claim_bench: %s\n", what.c_str());
  std::exit(1);
}

// Judges the answer by its opening bytes alone, without parsing it, and hands back the whole text
// so that the caller can look for more. The error message keeps only the first 300 characters,
// because an answer here can carry the full payload.
std::string expect_ok(ChannelClient& client, const std::string& command, const Json& args) {
  std::string answer = client.post(command, args.dump());
  if (answer.rfind("{\"ok\":", 0) != 0) fail(command + " answered " + answer.substr(0, 300));
  return answer;
}

// A registered transfer as the sending branch builds it: 1,000 lines, each with a snapshot of
// the product as the send freezes it.
Json payload() {
  // nlohmann::json keeps object keys sorted by default, whatever order they are written in here.
  // The dumped payload therefore starts with fromStoreId, and the check on each claim's answer in
  // main relies on that.
  Json lines = Json::array();
  for (int i = 0; i < kLines; ++i) {
    const std::string n = std::to_string(i);
    Json snapshot = {{"productName", "Paracetamol " + n},
                     {"strength", "500 mg"},
                     {"dosageForm", "Tablet"},
                     {"manufacturerName", "Maker " + std::to_string(i % 40)},
                     {"masterId", "m-" + n},
                     {"generics", Json::array({"Paracetamol"})},
                     {"barcodes", Json::array({Json{{"code", "8964000" + n}, {"unitName", "strip"}, {"factor", 10}}})},
                     {"units", Json::array({Json{{"name", "tablet"}, {"factor", 1}}, Json{{"name", "strip"}, {"factor", 10}}})},
                     {"packUnit", Json{{"name", "strip"}, {"factor", 10}}},
                     {"batchNo", "B" + n},
                     {"expiry", 1798675200000},
                     {"mrpPerPack", 35000},
                     {"tradePricePerPack", 29750},
                     {"unitCostBase", 29'750'000}};
    char id[48];
    // The zero padding keeps each id at the length of a UUID: i = 7 ends in 000000000007. That is
    // 36 characters and the terminator, which fits in the 48 bytes.
    std::snprintf(id, sizeof id, "0193b7a0-0000-7000-8000-%012d", i);
    // Quantities run from 10 to 99 and then repeat, so i = 95 gives 15 and each one takes two
    // digits in the text.
    lines.push_back({{"id", id}, {"qtyBase", 10 + i % 90}, {"unitCostBase", 29'750'000}, {"snapshot", snapshot}});
  }
  // The header values are constants. totalCost is not summed from the lines, so changing the lines
  // above leaves it as it is.
  return {{"fromStoreId", "store-other"}, {"fromStoreName", "Gulberg Branch"}, {"id", kTransfer},
          {"lines", lines},               {"sentAt", 1765843200000},          {"toStoreId", kStore},
          {"toStoreName", "Main Branch"}, {"totalCost", 123'456'789},         {"transferNo", "TRF-2026-000042"}};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: transfer_claim_bench <qiv-pos-test>\n");
    return 2;
  }
  // The process id in the name keeps two runs at the same time out of each other's folder.
  const fs::path sandbox = fs::temp_directory_path() / ("qiv-claim-bench-" + std::to_string(::getpid()));
  // Both halves of the run use this one key file: the served program gets it through its
  // environment, and the in-process opening later seals with the same path.
  const fs::path key_file = sandbox / "machine.key";
  // Dumped once and reused: this exact text is stored in the row, and its length is what the
  // in-process claim is checked against.
  const std::string payload_text = payload().dump();

  std::vector<double> channel, bridge;
  std::size_t answer_bytes = 0;
  {
    // The program lives only in this block, so it has ended before the same data folder is opened
    // in process below.
    ServedProgram program(argv[1], sandbox,
                          {{"QIV_MACHINE_KEY_FILE", key_file.string()},
                           {"QIV_CLOUD_URL", "https://127.0.0.1:9"},
                           {"QIV_CLOUD_ANON_KEY", "bench-anon-key"}});
    ChannelClient client(program.port(), program.token());
    expect_ok(client, "startup", Json::object());
    // The store id can only be inserted after the first startup has answered, and the program is
    // then started up a second time to open the store under that id.
    expect_ok(client, "db_batch",
              {{"steps", Json::array({{{"sql", "INSERT INTO app_meta (key, value) VALUES ('store_id', ?)"},
                                       {"params", Json::array({kStore})}}})}});
    // An "ok" alone proves too little here, since the first startup passes that check too. Only
    // the word "ready" in the second answer shows that the store opened.
    if (expect_ok(client, "startup", Json::object()).find("\"ready\"") == std::string::npos) fail("the store did not open");
    // payload_json and claimed_at are both filled in, so the row stands for a transfer claimed
    // earlier, with its text already in the cache. expectChanges asks for exactly one inserted
    // row.
    expect_ok(client, "db_batch",
              {{"steps", Json::array({{{"sql", "INSERT INTO incoming_transfers (id, store_id, transfer_no, from_store_id, "
                                               "from_store_name, sent_at, registered_at, total_cost, payload_json, "
                                               "claimed_at, cached_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"},
                                       {"params", Json::array({kTransfer, kStore, "TRF-2026-000042", "store-other",
                                                               "Gulberg Branch", 1765843200000, 1765843200000,
                                                               123'456'789, payload_text, 1765843300000,
                                                               1765843300000})},
                                       {"expectChanges", 1}}})}});

    const Json args = {{"id", kTransfer}};
    // Twenty untimed claims come first, so the cost of the first calls stays out of the samples.
    for (int i = 0; i < 20; ++i) expect_ok(client, "transfer_claim", args);
    for (int i = 0; i < kSamples; ++i) {
      auto start = Clock::now();
      std::string answer = client.post("transfer_claim", args.dump());
      channel.push_back(ms_since(start));
      // Checked after the clock has stopped, so it adds nothing to the sample. The prefix also
      // names the payload's first key, which tells a real payload from an empty or differently
      // shaped "ok" answer.
      if (answer.rfind("{\"ok\":{\"fromStoreId\"", 0) != 0) fail("transfer_claim answered " + answer.substr(0, 300));
      answer_bytes = answer.size();
    }
    // The same row's text through the SQL bridge: what the channel costs for these bytes alone.
    const Json read = {{"sql", "SELECT payload_json FROM incoming_transfers WHERE id = ?"},
                       {"params", Json::array({kTransfer})},
                       {"method", "get"}};
    for (int i = 0; i < kSamples; ++i) {
      auto start = Clock::now();
      std::string answer = client.post("db_query", read.dump());
      bridge.push_back(ms_since(start));
      if (answer.rfind("{\"ok\":[", 0) != 0) fail("db_query answered " + answer.substr(0, 300));
    }
  }

  // The same store in process, opened as the program opens it.
  qiv::DbState db = qiv::new_service_state(fs::absolute(sandbox / "data"), {}, qiv::MachineId{});
  // Set before open_database, with the key file the program used for this store.
  db.vault.sealer = qiv::MachineSealer(key_file);
  if (auto opened = qiv::open_database(db, std::nullopt); !opened.ok()) fail("the store did not open: " + opened.error().message);
  std::vector<double> raw, body;
  {
    // The reader works on the connection's raw handle, so its block ends before the connection is
    // reset further down.
    qiv::bench::PreparedReads reads(db.connection->handle());
    const qiv::bench::RawStatement read_row{
        "SELECT payload_json, completed_at FROM incoming_transfers WHERE id = ?1 AND store_id = ?2",
        {std::string(kTransfer), std::string(kStore)}, std::nullopt};
    // 520 passes, of which the first 20 are run and checked but not recorded, leaving 500 samples
    // like the channel's.
    for (int i = 0; i < 20 + kSamples; ++i) {
      auto start = Clock::now();
      const qiv::bench::RawReadResult read = reads.read(qiv::bench::ReadMethod::Get, read_row);
      if (i >= 20) raw.push_back(ms_since(start));
      if (read.rows != 1) fail("the raw read found no row");
    }
  }
  {
    // claim_transfer takes the mutex itself. No other thread uses this one, so the timing contains
    // no waiting.
    std::mutex mutex;
    qiv::CloudClient cloud(qiv::CloudConfig{"https://127.0.0.1:9", "bench-anon-key"}, qiv::new_cloud_http_agent());
    for (int i = 0; i < 20 + kSamples; ++i) {
      auto start = Clock::now();
      auto claimed = qiv::claim_transfer(mutex, db, cloud, kTransfer, 0);
      if (i >= 20) body.push_back(ms_since(start));
      // Compares lengths only: the claim must return as many bytes as the text that was stored.
      if (!claimed.ok() || claimed.value().size() != payload_text.size()) fail("the claim's body failed");
    }
  }
  // The connection is closed before its folder is deleted.
  db.connection.reset();
  fs::remove_all(sandbox);

  const double figure = percentile(channel, 0.5), floor = percentile(raw, 0.5);
  // The verdict is only printed: a median of 4.8 ms says yes and 5.2 ms says NO, and the exit
  // status is 0 in both cases.
  std::printf("transfer_claim from the cache, %d-line payload (%zu bytes answered): p50 %.3f ms, p99 %.3f ms; "
              "raw read of the row %.3f ms (ratio %.1f); the body in process %.3f ms; the row's text through "
              "db_query %.3f ms; target 5 ms: %s\n",
              kLines, answer_bytes, figure, percentile(channel, 0.99), floor, figure / floor, percentile(body, 0.5),
              percentile(bridge, 0.5), figure <= 5 ? "yes" : "NO");
  qiv::bench::write_figure(kBench, {"transfers", "transfer_claim from the cache, 1,000-line payload, p50", figure, "ms",
                                    floor, "a raw read of the row in process", 5, false});
  return 0;
}
