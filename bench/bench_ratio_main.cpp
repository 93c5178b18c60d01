// Runs the benchmarks and then prints, for every case measured both ways, the engine's time
// divided by its peer's. Cases are named "<area>/qx/<arg>" and "<area>/peer/<arg>".
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      if (run.error_occurred) continue;
      // With --benchmark_repetitions the median of the repetitions stands for the case.
      if (run.run_type == Run::RT_Aggregate) {
        if (run.aggregate_name == "median")
          medians_[run.run_name.str()] = run.GetAdjustedRealTime();
        continue;
      }
      times_[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
  }

  void PrintRatios() {
    for (const auto& [name, time] : medians_) times_[name] = time;
    std::printf("\n%-40s %12s\n", "case", "qx / peer");
    for (const auto& [name, time] : times_) {
      const auto at = name.find("/qx");
      if (at == std::string::npos) continue;
      const std::string peer = name.substr(0, at) + "/peer" + name.substr(at + 3);
      const auto found = times_.find(peer);
      if (found == times_.end() || found->second <= 0) continue;
      const std::string label = name.substr(0, at) + name.substr(at + 3);
      std::printf("%-40s %12.2f\n", label.c_str(), time / found->second);
    }
  }

 private:
  std::map<std::string, double> times_;
  std::map<std::string, double> medians_;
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
