// The sale's commit against its floors, on copies of the page benchmarks' store taken once the
// program has stopped (the store itself is left for the statement replay). The plans are the
// ones the page recorded for one case (e.g. the 20-line sale's db_batch), each applied once:
//
//   sale_commit_bench <data folder> <machine key file> <recorded calls file> <case> [--json=FILE]
//     the plans alternately through the program's db_batch (the dispatcher, in process) and raw
//     on an encrypted copy, and raw on a plaintext copy of the same store made with
//     sqlcipher_export (same library, same pragmas, no key); beside them the fsync floor of the
//     same disk (a 4 KiB write and fdatasync on a file in the copies' folder). Prints p50 per
//     side, the pages each commit writes (frames appended to the write-ahead log) and, for the
//     last commit, which tables and indexes those pages belong to, grouped by the step that
//     writes the table (tables no step names are written by triggers).
//   sale_commit_bench ... --fixed
//     for callgrind (--instr-atstart=no): every plan through db_batch on one encrypted copy and
//     raw on another, so that both sides write the same pages; the first plan warms each side
//     up, the others are zeroed before and dumped after as "sale/command", "sale/raw"; then
//     "sale/parse", the same plans' argument texts only parsed, as the hosts parse every call.
#include <sys/stat.h>
#include <valgrind/callgrind.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "apps/pos/app_state.h"
#include "apps/pos/bench/fsync_floor.h"
#include "apps/pos/bench/raw_runner.h"
#include "apps/pos/bench/recorded_calls.h"
#include "apps/pos/command_services.h"
#include "apps/pos/dispatcher.h"
#include "apps/pos/shell/task_runtime.h"
#include "libs/core/common/data_dir.h"
#include "libs/core/keys/database_key.h"
#include "libs/core/keys/vault.h"
#include "libs/core/store/db_state.h"
#include "libs/core/store/machine_id.h"
#include "libs/store_db/open_keyed_database.h"
#include "libs/store_db/sqlite_process.h"

namespace qiv::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "sale_commit_bench: %s\n", what.c_str());
  std::exit(1);
}

void exec_or_fail(sqlite3* db, const std::string& sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    std::string why = message != nullptr ? message : sqlite3_errmsg(db);
    sqlite3_free(message);
    fail(sql.substr(0, 60) + ": " + why);
  }
}

// One recorded plan: its steps as the raw runner takes them, and the db_batch arguments as the
// page sent them.
struct Plan {
  std::vector<RawStatement> raw;
  std::string args_text;
};

std::vector<Plan> read_plans(const fs::path& file, const std::string& name) {
  auto cases = read_recorded_cases(file);
  if (!cases.ok()) fail(cases.error());
  std::ifstream in(file);
  const json root = json::parse(in, nullptr, false);
  std::vector<Plan> plans;
  for (std::size_t c = 0; c < cases.value().size(); ++c) {
    const RecordedCase& recorded = cases.value()[c];
    if (recorded.name != name) continue;
    const json& runs = root["cases"][c]["runs"];
    for (std::size_t r = 0; r < recorded.runs.size(); ++r) {
      for (std::size_t k = 0; k < recorded.runs[r].size(); ++k) {
        const auto* plan = std::get_if<RecordedPlan>(&recorded.runs[r][k]);
        if (plan == nullptr) continue;
        plans.push_back({plan->steps, json({{"steps", runs[r][k]["steps"]}}).dump()});
      }
    }
  }
  if (plans.size() < 4) fail(file.string() + ": case \"" + name + "\" holds " + std::to_string(plans.size()) + " plans, at least 4 needed");
  return plans;
}

// A copy of the store's database and vault, opened the way the program opens it: the key
// from the vault, then open_keyed_database (its pragmas).
struct EncryptedCopy {
  std::shared_ptr<AppState> state;
  fs::path db_path;
  sqlite3* db = nullptr;
};

EncryptedCopy open_encrypted_copy(const fs::path& data, const fs::path& machine_key, const fs::path& dir) {
  fs::create_directories(dir);
  for (const fs::path& from : {database_path(data), fs::path(database_path(data).string() + "-wal"), keystore_path(data)}) {
    std::error_code ec;
    if (!fs::exists(from)) continue;
    fs::copy_file(from, dir / from.filename(), fs::copy_options::overwrite_existing, ec);
    if (ec) fail(from.string() + ": " + ec.message());
  }
  DbState state = new_service_state(dir, {}, MachineId{});
  state.vault.sealer = MachineSealer(machine_key);
  auto key = unlock_with_dpapi(state.vault);
  if (!key.ok()) fail("the copy's vault did not open");
  SecretString literal = key_literal(key.value());
  auto opened = open_keyed_database(database_path(dir), literal.view());
  if (!opened.ok()) fail("the copy did not open: " + opened.error().message());
  EncryptedCopy copy;
  copy.db_path = database_path(dir);
  copy.db = opened.value()->handle();
  state.connection.reset(opened.value().release());
  state.store_id = "bench";
  copy.state = new_app_state(std::move(state), nullptr, nullptr);
  return copy;
}

// The same rows in a plaintext file, opened by the same library with the same pragmas.
sqlite3* open_plain_copy(sqlite3* encrypted, const fs::path& path) {
  fs::remove(path);
  fs::remove(path.string() + "-wal");
  sqlite3_stmt* attach = nullptr;
  if (sqlite3_prepare_v2(encrypted, "ATTACH DATABASE ?1 AS plain KEY ''", -1, &attach, nullptr) != SQLITE_OK) {
    fail(std::string("attach: ") + sqlite3_errmsg(encrypted));
  }
  sqlite3_bind_text(attach, 1, path.c_str(), -1, SQLITE_TRANSIENT);
  const int rc = sqlite3_step(attach);
  sqlite3_finalize(attach);
  if (rc != SQLITE_DONE) fail(std::string("attach: ") + sqlite3_errmsg(encrypted));
  exec_or_fail(encrypted, "SELECT sqlcipher_export('plain')");
  exec_or_fail(encrypted, "DETACH DATABASE plain");
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
    fail(std::string("plain open: ") + sqlite3_errmsg(db));
  }
  for (const char* pragma : {"PRAGMA journal_mode = WAL", "PRAGMA synchronous = FULL", "PRAGMA foreign_keys = ON",
                             "PRAGMA recursive_triggers = ON"}) {
    exec_or_fail(db, pragma);
  }
  sqlite3_busy_timeout(db, 5000);
  return db;
}

// The frames each commit appends to a connection's write-ahead log, seen through the log's
// commit hook. The hook stands in for the library's own automatic checkpoint, which it would
// replace, and does what that does: a passive checkpoint once the log holds 1000 frames.
class CommitFrames {
 public:
  CommitFrames(sqlite3* db, fs::path wal) : wal_(std::move(wal)) { sqlite3_wal_hook(db, &CommitFrames::hook, this); }

  struct Commit {
    int first = 0;  // frame index in the log, from 0
    int count = 0;
  };
  const Commit& last() const { return last_; }

  // The page numbers of the last commit's frames, read from their headers (never encrypted).
  std::vector<std::uint32_t> last_pages(int page_size) const {
    std::vector<std::uint32_t> pages;
    std::ifstream in(wal_, std::ios::binary);
    for (int i = 0; i < last_.count; ++i) {
      unsigned char header[4];
      in.seekg(32 + static_cast<std::streamoff>(last_.first + i) * (24 + page_size));
      if (!in.read(reinterpret_cast<char*>(header), 4)) fail(wal_.string() + ": a frame cannot be read");
      pages.push_back((std::uint32_t{header[0]} << 24) | (std::uint32_t{header[1]} << 16) |
                      (std::uint32_t{header[2]} << 8) | header[3]);
    }
    return pages;
  }

 private:
  static int hook(void* self, sqlite3* db, const char* name, int frames) {
    if (std::string_view(name) != "main") return SQLITE_OK;
    auto* me = static_cast<CommitFrames*>(self);
    // A log restarted after a checkpoint holds this commit's frames alone.
    const int before = frames > me->frames_ ? me->frames_ : 0;
    me->last_ = {before, frames - before};
    me->frames_ = frames;
    if (frames >= 1000) sqlite3_wal_checkpoint(db, name);
    return SQLITE_OK;
  }

  fs::path wal_;
  int frames_ = 0;
  Commit last_;
};

std::int64_t pages_written(sqlite3* db) {
  int current = 0, high = 0;
  sqlite3_db_status(db, SQLITE_DBSTATUS_CACHE_WRITE, &current, &high, 0);
  return current;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[(v.size() - 1) / 2];
}

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }


const CommandSpec& db_batch() {
  const CommandSpec* spec = find_command("db_batch");
  if (spec == nullptr) fail("no db_batch command");
  return *spec;
}

// The command side as the hosts run it: the args text parsed, the dispatcher's run, the answer
// envelope text. The plan must apply.
__attribute__((noinline)) void run_command(Dispatcher& dispatcher, const Plan& plan) {
  const json args = json::parse(plan.args_text);
  const std::string answer = answer_envelope(dispatcher.run(db_batch(), args));
  if (!answer.starts_with("{\"ok\":")) fail("db_batch: " + answer.substr(0, 300));
}

void run_raw(sqlite3* db, const Plan& plan) {
  if (std::string why; !run_raw_plan(db, plan.raw, &why)) fail("the raw plan did not apply: " + why);
}

// The table a step writes: INSERT INTO / REPLACE INTO / UPDATE <table>.
std::string written_table(const std::string& sql) {
  static const std::regex target(R"(^\s*(?:INSERT(?:\s+OR\s+\w+)?\s+INTO|REPLACE\s+INTO|UPDATE(?:\s+OR\s+\w+)?)\s+[`"\[]?(\w+))",
                                 std::regex::icase);
  std::smatch m;
  return std::regex_search(sql, m, target) ? m[1].str() : std::string("?");
}

std::uint32_t be32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// The b-tree (table or index) each page of a plaintext database file belongs to, walked from
// every root that sqlite_schema names (the file checkpointed first). Overflow and free pages
// belong to none.
std::map<std::uint32_t, std::string> btree_pages(sqlite3* db, const fs::path& file, int page_size) {
  exec_or_fail(db, "PRAGMA wal_checkpoint(TRUNCATE)");
  std::ifstream in(file, std::ios::binary);
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::uint32_t pages = static_cast<std::uint32_t>(bytes.size() / page_size);
  std::vector<std::pair<std::string, std::uint32_t>> roots = {{"sqlite_schema", 1}};
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, "SELECT name, rootpage FROM sqlite_schema WHERE rootpage > 0", -1, &stmt, nullptr);
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    roots.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)),
                       static_cast<std::uint32_t>(sqlite3_column_int64(stmt, 1)));
  }
  sqlite3_finalize(stmt);
  std::map<std::uint32_t, std::string> owner;
  for (const auto& [name, root] : roots) {
    std::vector<std::uint32_t> todo = {root};
    while (!todo.empty()) {
      const std::uint32_t page = todo.back();
      todo.pop_back();
      if (page == 0 || page > pages || owner.count(page) != 0) continue;
      owner[page] = name;
      const unsigned char* p = bytes.data() + static_cast<std::size_t>(page - 1) * page_size;
      const unsigned char* header = p + (page == 1 ? 100 : 0);
      if (header[0] != 0x02 && header[0] != 0x05) continue;  // a leaf
      const int cells = (header[3] << 8) | header[4];
      for (int i = 0; i < cells; ++i) {
        const int cell = (header[12 + 2 * i] << 8) | header[13 + 2 * i];
        todo.push_back(be32(p + cell));
      }
      todo.push_back(be32(header + 8));
    }
  }
  return owner;
}

// Which table and index each page of a commit belongs to, grouped by the step that writes the
// table, in plan order; tables no step names come last, as written by triggers.
json page_owners(sqlite3* db, const std::vector<std::uint32_t>& pages, const std::map<std::uint32_t, std::string>& owner,
                 const std::vector<RawStatement>& plan) {
  std::map<std::string, std::string> table_of;  // b-tree name → its table
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, "SELECT name, tbl_name FROM sqlite_schema WHERE type IN ('table', 'index')", -1, &stmt, nullptr);
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    table_of[reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))] =
        reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1));
  }
  sqlite3_finalize(stmt);
  std::map<std::string, int> btree_pages_written;
  int unowned = 0;
  for (std::uint32_t page : std::set<std::uint32_t>(pages.begin(), pages.end())) {
    auto o = owner.find(page);
    if (o == owner.end()) {
      ++unowned;
    } else {
      ++btree_pages_written[o->second];
    }
  }

  std::vector<std::string> order;
  std::map<std::string, int> steps_of;
  for (const RawStatement& s : plan) {
    const std::string table = written_table(s.sql);
    if (steps_of[table]++ == 0) order.push_back(table);
  }
  std::map<std::string, json> groups;
  for (const auto& [btree, n] : btree_pages_written) {
    auto t = table_of.find(btree);
    const std::string table = t == table_of.end() ? btree : t->second;
    json& g = groups[table];
    if (g.is_null()) g = {{"table", table}, {"steps", steps_of.count(table) ? steps_of[table] : 0}, {"pages", 0}, {"btrees", json::array()}};
    g["pages"] = g["pages"].get<int>() + n;
    g["btrees"].push_back({{"name", btree}, {"pages", n}});
  }
  json out = json::array();
  for (const std::string& table : order) {
    if (auto g = groups.find(table); g != groups.end()) {
      out.push_back(g->second);
      groups.erase(g);
    } else {
      out.push_back({{"table", table}, {"steps", steps_of[table]}, {"pages", 0}, {"btrees", json::array()}});
    }
  }
  for (auto& [table, g] : groups) out.push_back(g);
  if (unowned > 0) out.push_back({{"table", "(overflow or free pages)"}, {"steps", 0}, {"pages", unowned}, {"btrees", json::array()}});
  return out;
}

int page_size(sqlite3* db) {
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, "PRAGMA page_size", -1, &stmt, nullptr);
  const int size = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int(stmt, 0) : 4096;
  sqlite3_finalize(stmt);
  return size;
}

int run_fixed(Dispatcher& dispatcher, sqlite3* raw_db, const std::vector<Plan>& plans) {
  auto measure = [&plans](const char* label, const std::function<void(const Plan&)>& call) {
    call(plans[0]);  // warm-up
    CALLGRIND_ZERO_STATS;
    for (std::size_t i = 1; i < plans.size(); ++i) call(plans[i]);
    CALLGRIND_DUMP_STATS_AT(label);
    std::printf("fixed %s plans=%zu\n", label, plans.size() - 1);
  };
  CALLGRIND_START_INSTRUMENTATION;
  measure("sale/command", [&](const Plan& p) { run_command(dispatcher, p); });
  measure("sale/raw", [&](const Plan& p) { run_raw(raw_db, p); });
  measure("sale/parse", [](const Plan& p) {
    const json args = json::parse(p.args_text);
    if (!args.contains("steps")) fail("a plan without its steps");
  });
  CALLGRIND_STOP_INSTRUMENTATION;
  return 0;
}

}  // namespace
}  // namespace qiv::bench

int main(int argc, char** argv) {
  // The floor runs with the library set as the program sets it.
  qiv::configure_sqlite_for_process();
  using namespace qiv::bench;
  std::vector<std::string> positional;
  std::string json_out;
  bool fixed = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg.starts_with("--json=")) {
      json_out = std::string(arg.substr(7));
    } else if (arg == "--fixed") {
      fixed = true;
    } else {
      positional.emplace_back(arg);
    }
  }
  if (positional.size() != 4) {
    std::fprintf(stderr, "usage: sale_commit_bench <data folder> <machine key file> <recorded calls file> <case> [--json=FILE] [--fixed]\n");
    return 2;
  }
  const fs::path data = fs::absolute(positional[0]);
  const std::vector<Plan> plans = read_plans(positional[2], positional[3]);
  // Beside the store, on the same disk.
  const fs::path scratch = data.parent_path() / (fixed ? "sale-commit-fixed" : "sale-commit");
  fs::remove_all(scratch);
  EncryptedCopy copy = open_encrypted_copy(data, positional[1], scratch / "encrypted");
  qiv::TaskRuntime runtime;
  qiv::Dispatcher dispatcher(qiv::CommandContext{copy.state, std::make_shared<qiv::CommandServices>()}, runtime);
  if (fixed) {
    EncryptedCopy raw_copy = open_encrypted_copy(data, positional[1], scratch / "raw");
    const int rc = run_fixed(dispatcher, raw_copy.db, plans);
    copy.state.reset();
    raw_copy.state.reset();
    fs::remove_all(scratch);
    return rc;
  }

  sqlite3* plain = open_plain_copy(copy.db, scratch / "plain.db");
  CommitFrames encrypted_frames(copy.db, copy.db_path.string() + "-wal");
  CommitFrames plain_frames(plain, scratch / "plain.db-wal");
  const std::vector<double> fsync = fsync_samples(scratch, 200);

  std::vector<double> command_ms, raw_ms, plain_ms, frames, plain_frame_counts;
  std::vector<std::uint32_t> last_pages;
  std::int64_t cache_writes = 0;
  for (std::size_t i = 0; i < plans.size(); ++i) {
    const std::int64_t written = pages_written(copy.db);
    auto t0 = Clock::now();
    if (i % 2 == 0) {
      run_command(dispatcher, plans[i]);
      command_ms.push_back(ms_since(t0));
    } else {
      run_raw(copy.db, plans[i]);
      raw_ms.push_back(ms_since(t0));
    }
    cache_writes += pages_written(copy.db) - written;
    frames.push_back(encrypted_frames.last().count);
    t0 = Clock::now();
    run_raw(plain, plans[i]);
    plain_ms.push_back(ms_since(t0));
    plain_frame_counts.push_back(plain_frames.last().count);
  }
  // Attributed on the plaintext copy, whose file can be walked: the same rows and b-trees,
  // though packed afresh by the export, so its pages per commit are printed beside.
  const int size = page_size(plain);
  last_pages = plain_frames.last_pages(size);
  const json owners = page_owners(plain, last_pages, btree_pages(plain, scratch / "plain.db", size), plans.back().raw);

  const double fsync_p50 = median(fsync);
  std::printf("%zu plans of %zu steps, each applied once per copy; p50 in ms, ratio to the fsync floor\n", plans.size(),
              plans.front().raw.size());
  auto row = [&](const char* what, double p50) { std::printf("  %-44s %8.3f %7.1fx\n", what, p50, p50 / fsync_p50); };
  row("db_batch in process, encrypted copy", median(command_ms));
  row("raw, encrypted copy", median(raw_ms));
  row("raw, plaintext copy (same library, no key)", median(plain_ms));
  row("fsync floor (4 KiB write + fdatasync)", fsync_p50);
  std::printf("pages written per commit: %.0f (p50 of log frames), plaintext copy %.0f; %lld page writes counted by the pager in all\n",
              median(frames), median(plain_frame_counts), static_cast<long long>(cache_writes));
  std::printf("the last commit's %zu pages (plaintext copy) by the step that writes them:\n", last_pages.size());
  std::printf("  %-26s %6s %6s  %s\n", "table written", "steps", "pages", "tables and indexes (pages)");
  for (const json& g : owners) {
    std::string btrees;
    for (const json& b : g["btrees"]) btrees += b["name"].get<std::string>() + " " + std::to_string(b["pages"].get<int>()) + ", ";
    if (!btrees.empty()) btrees.resize(btrees.size() - 2);
    const int steps = g["steps"].get<int>();
    std::printf("  %-26s %6s %6d  %s\n", g["table"].get<std::string>().c_str(),
                steps == 0 ? "trig" : std::to_string(steps).c_str(), g["pages"].get<int>(), btrees.c_str());
  }
  if (!json_out.empty()) {
    nlohmann::ordered_json out = {
        {"case", positional[3]},
        {"plans", plans.size()},
        {"steps", plans.front().raw.size()},
        {"commandP50Ms", median(command_ms)},
        {"rawP50Ms", median(raw_ms)},
        {"plainP50Ms", median(plain_ms)},
        {"fsyncP50Ms", fsync_p50},
        {"pagesPerCommit", median(frames)},
        {"plainPagesPerCommit", median(plain_frame_counts)},
        {"lastCommit", owners},
    };
    std::ofstream file(json_out);
    file << out.dump(2) << '\n';
    if (!file) fail(json_out + ": cannot be written");
  }
  sqlite3_close_v2(plain);
  {
    std::lock_guard lock(copy.state->db->mutex);
    copy.state->db->state.connection.reset();
  }
  fs::remove_all(scratch);
  return 0;
}
