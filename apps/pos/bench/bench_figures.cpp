/*
 * Appends benchmark figures as JSON lines, one file per bench. Both public functions go through
 * one writer, which tells a measured figure from a missing one by whether the reason text is
 * empty.
 */
#include "apps/pos/bench/bench_figures.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <nlohmann/json.hpp>

namespace qiv::bench {

namespace {

void write_line(const std::string& bench, const BenchFigure& f, const std::string& missing) {
  const char* folder = std::getenv("QIV_BENCH_FIGURES");
  if (folder == nullptr || *folder == '\0') return;
  nlohmann::ordered_json line = {{"section", f.section}, {"figure", f.figure}};
  if (missing.empty()) {
    line["value"] = f.value;
  } else {
    line["missing"] = missing;
  }
  line["unit"] = f.unit;
  if (f.floor) {
    line["floor"] = *f.floor;
    if (!f.floor_name.empty()) line["floorName"] = f.floor_name;
  }
  if (f.target) {
    line["target"] = *f.target;
    line["on"] = f.target_on_ratio ? "ratio" : "value";
  }
  const std::string file = std::string(folder) + "/" + bench + ".jsonl";
  std::ofstream out(file, std::ios::app);
  out << line.dump() << '\n';
  // A failed open also leaves the stream in a failed state, so this check covers a missing folder
  // too.
  if (!out) std::fprintf(stderr, "%s: could not write %s\n", bench.c_str(), file.c_str());
}

}  // namespace

void write_figure(const std::string& bench, const BenchFigure& figure) { write_line(bench, figure, ""); }

void write_missing_figure(const std::string& bench, const BenchFigure& figure, const std::string& why) {
  // An empty reason would be written as a measured value, so a fixed text replaces it.
  write_line(bench, figure, why.empty() ? "not measured" : why);
}

}  // namespace qiv::bench
