// docseal /encrypt and /decrypt of one large PDF, each a whole process under Wine, beside a plain
// copy of the same file by cp; medians of several runs, the ratio to the copy, and the peak memory
// of each run. A copy that is flushed to disk (dd conv=fsync) is shown as well: docseal flushes the
// new file before it replaces the original, and on a slow disk that flush is most of its time.
//
//   docseal_bench WINE_RUN WINE_PREFIX DOCSEAL_EXE [SIZE_MB=512] [RUNS=5] [WORK_FOLDER=/tmp]
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

struct Run {
  double seconds = 0;
  long peakKilobytes = 0;
  int status = -1;
};

// Runs a program to its end; the peak is the largest resident set among it and its descendants.
Run RunProcess(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    if (!freopen("/dev/null", "w", stdout)) _exit(126);
    execv(argv[0], argv.data());
    _exit(127);
  }
  Run run;
  struct rusage usage = {};
  wait4(child, &run.status, 0, &usage);
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.peakKilobytes = usage.ru_maxrss;
  return run;
}

std::string WindowsPath(const std::string& path) {
  std::string windows = "Z:" + path;
  std::replace(windows.begin(), windows.end(), '/', '\\');
  return windows;
}

bool WriteSample(const std::string& path, size_t megabytes) {
  std::ofstream out(path, std::ios::binary);
  out << "%PDF-1.7\n";
  std::mt19937_64 random(megabytes);
  std::vector<uint64_t> block((1u << 20) / sizeof(uint64_t));
  for (size_t i = 0; i < megabytes; ++i) {
    for (uint64_t& word : block) word = random();
    // No '/': random bytes would now and then spell a name (/XFA) that makes docseal refuse.
    char* bytes = reinterpret_cast<char*>(block.data());
    std::replace(bytes, bytes + (1 << 20), '/', '.');
    out.write(reinterpret_cast<const char*>(block.data()), 1 << 20);
  }
  out << "\n%%EOF\n";
  return static_cast<bool>(out);
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

bool SameFiles(const std::string& a, const std::string& b) {
  return RunProcess({"/usr/bin/cmp", "-s", a, b}).status == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s WINE_RUN WINE_PREFIX DOCSEAL_EXE [SIZE_MB] [RUNS] [WORK]\n",
                 argv[0]);
    return 2;
  }
  const std::string wineRun = argv[1], prefix = argv[2], docseal = argv[3];
  const size_t megabytes = argc > 4 ? std::strtoul(argv[4], nullptr, 10) : 512;
  const int runs = argc > 5 ? std::atoi(argv[5]) : 5;
  const std::string work =
      std::string(argc > 6 ? argv[6] : "/tmp") + "/docseal_bench_" + std::to_string(getpid());
  const std::string documents = work + "/documents", master = work + "/master.pdf";
  const std::string document = documents + "/sample.pdf", copy = work + "/copy.pdf";
  mkdir(work.c_str(), 0755);
  mkdir(documents.c_str(), 0755);
  if (!WriteSample(master, megabytes)) return 1;
  setenv("SEALCORE_STORE", WindowsPath(work + "/store").c_str(), 1);
  const std::vector<std::string> wine = {wineRun, "--prefix", prefix, docseal};

  std::vector<double> encrypt, decrypt, plain, flushed;
  long encryptPeak = 0, decryptPeak = 0;
  bool roundTrips = true;
  // Every timed run starts with the disk settled: otherwise a run pays for writing back what the
  // one before it left in the cache.
  const auto settled = [](const std::vector<std::string>& command) {
    RunProcess({"/bin/sync"});
    return RunProcess(command);
  };
  for (int i = 0; i < runs; ++i) {
    RunProcess({"/bin/cp", master, document});
    std::vector<std::string> command = wine;
    command.insert(command.end(),
                   {"/encrypt", WindowsPath(documents), "/template", "Confidential"});
    const Run sealed = settled(command);
    command = wine;
    command.insert(command.end(), {"/decrypt", WindowsPath(documents)});
    const Run opened = settled(command);
    const bool same = SameFiles(master, document);
    if (sealed.status != 0 || opened.status != 0 || !same)
      std::fprintf(stderr, "run %d: encrypt status %d, decrypt status %d, same %d\n", i,
                   sealed.status, opened.status, same);
    roundTrips = roundTrips && sealed.status == 0 && opened.status == 0 && same;
    const Run copied = settled({"/bin/cp", master, copy});
    const Run synced =
        settled({"/bin/dd", "if=" + master, "of=" + copy, "bs=1M", "conv=fsync", "status=none"});
    encrypt.push_back(sealed.seconds);
    decrypt.push_back(opened.seconds);
    plain.push_back(copied.seconds);
    flushed.push_back(synced.seconds);
    encryptPeak = std::max(encryptPeak, sealed.peakKilobytes);
    decryptPeak = std::max(decryptPeak, opened.peakKilobytes);
  }
  const double copyTime = Median(plain), flushedTime = Median(flushed);
  std::printf("file %zu MB, %d runs, medians\n", megabytes, runs);
  std::printf("copy (cp)             %7.3f s\n", copyTime);
  std::printf("copy flushed (dd)     %7.3f s\n", flushedTime);
  std::printf("docseal /encrypt      %7.3f s  ratio %5.2f (flushed copy %5.2f)  peak %ld MB\n",
              Median(encrypt), Median(encrypt) / copyTime, Median(encrypt) / flushedTime,
              encryptPeak / 1024);
  std::printf("docseal /decrypt      %7.3f s  ratio %5.2f (flushed copy %5.2f)  peak %ld MB\n",
              Median(decrypt), Median(decrypt) / copyTime, Median(decrypt) / flushedTime,
              decryptPeak / 1024);
  std::printf("round trips byte for byte: %s\n", roundTrips ? "yes" : "NO");
  RunProcess({"/bin/rm", "-rf", work});
  return roundTrips ? 0 : 1;
}
