/*
 * Collects the wall time per call of finished benchmark runs as the library reports them, then
 * sets paired cases side by side. ReportRuns fills a map keyed by function name; print_ratios and
 * write_figures read it through seconds(), so both belong after the benchmarks have run. A pair
 * with a missing side is skipped.
 */
#include "apps/pos/bench/ratio_reporter.h"

#include "apps/pos/bench/bench_figures.h"

#include <unistd.h>

#include <cstdio>
#include <utility>

namespace qiv::bench {

// Coloured only on a terminal, as the library's own console reporter.
RatioReporter::RatioReporter(std::vector<RatioPair> pairs, std::string ours_column, std::string baseline_column)
    : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Color : OO_None),
      pairs_(std::move(pairs)),
      ours_column_(std::move(ours_column)),
      baseline_column_(std::move(baseline_column)) {}

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
  ConsoleReporter::ReportRuns(runs);
  for (const Run& run : runs) {
    // Aggregate rows such as means would overwrite a real timing, and zero iterations would divide
    // by zero below.
    if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0) continue;
    // The accumulated time covers the whole run: 0.5 s over 1000 iterations is stored as 0.0005. A
    // later run with the same function name, a repetition for instance, replaces the earlier
    // value.
    seconds_[run.run_name.function_name] = run.real_accumulated_time / static_cast<double>(run.iterations);
  }
}

std::optional<double> RatioReporter::seconds(const std::string& function_name) const {
  auto found = seconds_.find(function_name);
  if (found == seconds_.end()) return std::nullopt;
  return found->second;
}

void RatioReporter::print_ratios() const {
  std::printf("%-22s %14s %14s %7s %7s  %s\n", "case", ours_column_.c_str(), baseline_column_.c_str(), "ratio",
              "target", "met");
  for (const RatioPair& p : pairs_) {
    auto ours = seconds(p.ours);
    auto base = seconds(p.baseline);
    if (!ours || !base) continue;  // filtered out
    // Below 1 ours is the faster: 130 us against 100 us gives 1.30x, which meets a target of 1.3
    // or more.
    const double ratio = *ours / *base;
    std::printf("%-22s %11.1f us %11.1f us %6.2fx %6.1fx  %s\n", p.label.c_str(), *ours * 1e6, *base * 1e6, ratio,
                p.target, ratio <= p.target ? "yes" : "NO");
  }
}

void RatioReporter::write_figures(const std::string& bench, const std::string& section,
                                  const std::string& floor_name) const {
  for (const RatioPair& p : pairs_) {
    auto ours = seconds(p.ours);
    auto base = seconds(p.baseline);
    if (!ours || !base) continue;
    write_figure(bench, {section, p.label, *ours * 1e6, "us", *base * 1e6, floor_name, p.target, true});
  }
}

}  // namespace qiv::bench
