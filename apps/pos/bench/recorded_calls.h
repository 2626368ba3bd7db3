// The calls a page benchmark recorded through its recording driver, read from the JSON file it
// wrote, in the shape the raw runner replays them. The file:
//   {"cases": [{"name": …, "runs": [[call, …], …]}]}
// where a run is what one benchmark iteration sent (a list case: one run per input, with
// "rounds": n and "prepareOnce": true), and a call is
//   {"kind": "query", "sql": …, "params": […], "method": "get" | "all" | "values" | "run", "rows"?: n}
//   {"kind": "batch", "steps": [{"sql": …, "params": […], "expectChanges"?: n}, …]}
// ("rows": how many rows the page got, which the replay must read too). Only the statement
// replay reads it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "apps/pos/bench/raw_runner.h"
#include "libs/platform/result.h"

namespace qiv::bench {

struct RecordedRead {
  ReadMethod method;
  RawStatement statement;
  std::optional<std::int64_t> rows;
};

struct RecordedPlan {
  std::vector<RawStatement> steps;
};

using RecordedCall = std::variant<RecordedRead, RecordedPlan>;
using RecordedRun = std::vector<RecordedCall>;

struct RecordedCase {
  std::string name;
  std::vector<RecordedRun> runs;
  // A list case: at least this many whole rounds over its runs are timed (0: not a list case).
  std::size_t rounds = 0;
  // Its reads are prepared once and stepped again on every run.
  bool prepare_once = false;
};

// True when a run of the case writes: its plans carry their own ids, so each run can be
// applied once only.
bool writes(const RecordedCase& c);

// The cases of one file, in file order; the error names the file and what is wrong with it.
Result<std::vector<RecordedCase>, std::string> read_recorded_cases(const std::filesystem::path& file);

}  // namespace qiv::bench
