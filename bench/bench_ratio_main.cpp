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
      // Cases that measure the whole process's CPU time are compared on it: a busy machine
      // stretches the wall clock of each side differently, not the work done.
      const std::string name = run.run_name.str();
      const bool process = name.find("/process_time") != std::string::npos;
      times_[name].push_back(process ? run.GetAdjustedCPUTime() : run.GetAdjustedRealTime());
    }
  }

  void PrintRatios() const {
    std::printf("\n%-40s %12s\n", "case", "qx / peer");
    for (const auto& [name, times] : times_) {
      const auto at = name.find("/qx");
      if (at == std::string::npos) continue;
      const std::string label = name.substr(0, at) + name.substr(at + 3);
      PrintRatio(label, Median(times), name.substr(0, at) + "/peer" + name.substr(at + 3));
      // A second peer, "<area>/peer_<who>/<arg>", gets a line of its own.
      for (const auto& [other, unused] : times_) {
        const auto peer_at = other.find("/peer_");
        if (peer_at != at || other.compare(0, at, name, 0, at) != 0) continue;
        const auto end = other.find('/', peer_at + 1);
        if (other.substr(end == std::string::npos ? other.size() : end) != name.substr(at + 3))
          continue;
        PrintRatio(label + " vs " + other.substr(peer_at + 6, end - peer_at - 6), Median(times),
                   other);
      }
    }
  }

  void PrintRatio(const std::string& label, double time, const std::string& peer) const {
    const auto found = times_.find(peer);
    if (found == times_.end()) return;
    const double peer_time = Median(found->second);
    if (peer_time > 0) std::printf("%-40s %12.2f\n", label.c_str(), time / peer_time);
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
