// Runs the benchmarks and then prints, for every case measured both ways, the engine's time
// divided by its peer's. Cases are named "<area>/qx/<arg>" and "<area>/peer/<arg>". With
// --benchmark_repetitions each side's time is the median of its repetitions, so one noisy run
// does not decide the ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      times_[run.run_name.str()].push_back(run.GetAdjustedRealTime());
    }
  }

  void PrintRatios() const {
    std::printf("\n%-40s %12s\n", "case", "qx / peer");
    for (const auto& [name, times] : times_) {
      const auto at = name.find("/qx");
      if (at == std::string::npos) continue;
      const std::string peer = name.substr(0, at) + "/peer" + name.substr(at + 3);
      const auto found = times_.find(peer);
      if (found == times_.end()) continue;
      const double peer_time = Median(found->second);
      if (peer_time <= 0) continue;
      const std::string label = name.substr(0, at) + name.substr(at + 3);
      std::printf("%-40s %12.2f\n", label.c_str(), Median(times) / peer_time);
    }
  }

 private:
  std::map<std::string, std::vector<double>> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
