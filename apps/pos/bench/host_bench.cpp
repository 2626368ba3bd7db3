// Benchmarks of the host: start-up to the serve line and to the first answered app_info,
// the command channel's round trip against the same dispatch in-process, and asset serving.
//   host_bench <path to qiv-pos-test>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <string>
#include <vector>

#include "apps/pos/bench/bench_figures.h"
#include "apps/pos/bench/channel_client.h"
#include "apps/pos/bench/percentile.h"
#include "apps/pos/bench/served_program.h"
#include "apps/pos/command_services.h"
#include "apps/pos/dispatcher.h"
#include "apps/pos/shell/asset_table.h"
#include "apps/pos/shell/assets.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using qiv::bench::ChannelClient;
using qiv::bench::percentile;
using qiv::bench::ServedProgram;
using qiv::bench::write_figure;

namespace {

double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}


// A figure of /proc/<pid>/status in KiB: "VmRSS:" now, "VmHWM:" the peak so far.
long status_kib(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  long value = 0;
  while (in >> key) {
    if (key == field) {
      in >> value;
      return value;
    }
    in.ignore(4096, '\n');
  }
  return 0;
}

long rss_kib(pid_t pid) { return status_kib(pid, "VmRSS:"); }

// The largest body the host admits, shaped as save_file's arguments: a file's bytes as a
// list of integers. Whatever the command answers, the host reads and parses all of it.
std::string largest_save_file_body() {
  const std::size_t limit = 64ull * 1024 * 1024;
  std::string body = "{\"fileName\":\"x.bin\",\"bytes\":[";
  body.reserve(limit);
  std::uint32_t x = 12345;
  while (body.size() + 6 < limit) {
    x = x * 1103515245u + 12345u;
    if (body.back() != '[') body += ',';
    body += std::to_string((x >> 16) & 0xff);
  }
  body += "]}";
  return body;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: host_bench <qiv-pos-test>\n");
    return 2;
  }
  std::string exe = argv[1];
  fs::path root = fs::temp_directory_path() / ("qiv-bench-" + std::to_string(getpid()));

  // Start-up: the first run is cold (fresh data folder), the rest warm (same folder).
  std::vector<double> warm_line, warm_first;
  double cold_line = 0, cold_first = 0;
  long rss = 0;
  for (int run = 0; run < 11; ++run) {
    fs::path sandbox = root / "startup";
    if (run == 0) fs::remove_all(sandbox);
    auto t0 = Clock::now();
    ServedProgram s(exe, sandbox);
    double to_line = ms_since(t0);
    ChannelClient client(s.port(), s.token());
    client.post("app_info");
    double first = ms_since(t0);
    if (run == 0) {
      cold_line = to_line;
      cold_first = first;
      rss = rss_kib(s.pid());
    } else {
      warm_line.push_back(to_line);
      warm_first.push_back(first);
    }
  }
  std::printf("start-up cold: serve line %.1f ms, first app_info %.1f ms\n", cold_line, cold_first);
  std::printf("start-up warm (median of %zu): serve line %.1f ms, first app_info %.1f ms\n",
              warm_line.size(), percentile(warm_line, 0.5), percentile(warm_first, 0.5));
  std::printf("resident memory after start: %ld KiB\n", rss);
  write_figure("host", {"host", "start-up to the first app_info, warm, p50", percentile(warm_first, 0.5), "ms",
                        std::nullopt, "", std::nullopt, false});

  // Memory around the largest legal body: idle, the peak while it is read and parsed, and
  // what stays held once it was answered.
  {
    ServedProgram s(exe, root / "memory");
    ChannelClient client(s.port(), s.token());
    client.post("app_info");
    long idle = rss_kib(s.pid());
    std::string body = largest_save_file_body();
    std::size_t bytes = body.size();
    auto sent = Clock::now();
    std::string answer = client.post("save_file", std::move(body));
    double answered = ms_since(sent);
    client.post("app_info");
    long peak = status_kib(s.pid(), "VmHWM:");
    std::printf("largest body (save_file, %zu bytes): idle %ld KiB, peak %ld KiB (%.2fx the body above idle, target 2x), "
                "after %ld KiB; answered in %.1f ms\n",
                bytes, idle, peak, (peak - idle) * 1024.0 / static_cast<double>(bytes), rss_kib(s.pid()), answered);
    if (answer.rfind("{\"err\":{\"code\":", 0) != 0) std::printf("  unexpected answer: %.200s\n", answer.c_str());
    constexpr double kMiB = 1024.0 * 1024.0;
    write_figure("host", {"host", "64 MiB save_file body, peak memory above idle", (peak - idle) * 1024.0 / kMiB, "MiB",
                          static_cast<double>(bytes) / kMiB, "the body", 2, true});
  }

  // The command channel against the same dispatch in-process.
  fs::path sandbox = root / "channel";
  std::map<std::string, double> channel_p50;
  {
    ServedProgram s(exe, sandbox);
    ChannelClient client(s.port(), s.token());
    for (const char* command : {"app_info", "boot_progress"}) {
      std::vector<double> samples;
      for (int i = 0; i < 3000; ++i) {
        auto t = Clock::now();
        client.post(command);
        samples.push_back(ms_since(t));
      }
      std::printf("channel %-13s p50 %.3f ms  p99 %.3f ms\n", command, percentile(samples, 0.5),
                  percentile(samples, 0.99));
      channel_p50[command] = percentile(samples, 0.5);
    }
  }

  auto state = qiv::new_app_state(qiv::new_service_state(sandbox / "data", {}, qiv::MachineId{}),
                                  nullptr, nullptr);
  qiv::TaskRuntime runtime;
  qiv::Dispatcher dispatcher(qiv::CommandContext{state, std::make_shared<qiv::CommandServices>()},
                             runtime);
  for (const char* command : {"app_info", "boot_progress"}) {
    std::vector<double> samples;
    for (int i = 0; i < 3000; ++i) {
      std::promise<qiv::CommandAnswer> p;
      auto f = p.get_future();
      auto t = Clock::now();
      dispatcher.dispatch(command, nlohmann::json::object(),
                          [&p](qiv::CommandAnswer a) { p.set_value(std::move(a)); });
      qiv::answer_envelope(f.get());
      samples.push_back(ms_since(t));
    }
    std::printf("in-process %-10s p50 %.3f ms  p99 %.3f ms\n", command, percentile(samples, 0.5),
                percentile(samples, 0.99));
    write_figure("host", {"host", std::string(command) + " through the command channel, p50", channel_p50[command], "ms",
                          percentile(samples, 0.5), "the same dispatch in-process", std::nullopt, false});
  }

  // Asset serving where the answer goes out decoded (the window's scheme, a client that takes no
  // brotli): decompressed on every request.
  const qiv::AssetRecord* largest = nullptr;
  for (const auto& r : qiv::asset_records()) {
    if (largest == nullptr || r.size > largest->size) largest = &r;
  }
  for (std::string path : {std::string("/index.html"), std::string(largest->path)}) {
    std::vector<double> samples;
    std::size_t bytes = 0;
    for (int i = 0; i < 200; ++i) {
      auto t = Clock::now();
      auto a = qiv::decode_asset(*qiv::find_asset(path));
      samples.push_back(ms_since(t));
      bytes = a->size();
    }
    double p50 = percentile(samples, 0.5);
    std::printf("asset %-40s %8zu bytes  p50 %.3f ms  %.1f MB/s\n", path.c_str(), bytes, p50,
                bytes / (p50 / 1000.0) / 1e6);
  }
  fs::remove_all(root);
  return 0;
}
