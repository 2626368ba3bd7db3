// The target figures of a native benchmark for the run's closing table (scripts/bench-report.mjs):
// one JSON line per figure appended to <QIV_BENCH_FIGURES>/<bench>.jsonl. When the variable is
// unset (a benchmark run by hand) nothing is written.
#pragma once

#include <optional>
#include <string>

namespace qiv::bench {

struct BenchFigure {
  std::string section;
  std::string figure;
  double value = 0;
  std::string unit;
  std::optional<double> floor;
  std::string floor_name;
  std::optional<double> target;
  bool target_on_ratio = false;  // the target applies to value / floor, not to the value
};

// Appends the figure to the bench's file; a file that cannot be written is reported on stderr.
void write_figure(const std::string& bench, const BenchFigure& figure);

// The figure as one that could not be measured, and why (the table counts it as missed).
void write_missing_figure(const std::string& bench, const BenchFigure& figure, const std::string& why);

}  // namespace qiv::bench
