// A console reporter for benchmarks that set our code against a bare baseline: it prints the
// library's usual lines, keeps each case's wall time per call, and afterwards prints the pairs'
// ratios against their targets.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qiv::bench {

struct RatioPair {
  std::string label;
  std::string ours;      // the case's function name
  std::string baseline;  // the baseline case's function name
  double target;         // the largest ratio that meets the target
};

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // `ours_column` and `baseline_column` head the two time columns of the table.
  RatioReporter(std::vector<RatioPair> pairs, std::string ours_column, std::string baseline_column);

  void ReportRuns(const std::vector<Run>& runs) override;

  // Seconds per call of a case that ran; none when it was filtered out.
  std::optional<double> seconds(const std::string& function_name) const;

  // One line per pair whose two cases both ran.
  void print_ratios() const;

  // The same pairs as target figures of `section` for the run's closing table (bench_figures.h),
  // the baseline named `floor_name`.
  void write_figures(const std::string& bench, const std::string& section, const std::string& floor_name) const;

 private:
  std::vector<RatioPair> pairs_;
  std::string ours_column_;
  std::string baseline_column_;
  std::map<std::string, double> seconds_;
};

}  // namespace qiv::bench
