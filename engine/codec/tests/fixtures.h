// Access to the fixtures that independent tools wrote at build time, and the one-shot decode the
// flate and LZW tests share.
#ifndef CODEC_TESTS_FIXTURES_H_
#define CODEC_TESTS_FIXTURES_H_

#include <cstdint>
#include <string>
#include <vector>

namespace codec_test {

using Bytes = std::vector<uint8_t>;

std::string FixturePath(const std::string& name);
// A path beside the fixtures for a file this run writes and reads back: the same test program runs
// several times at once (natively and on emulated processors), and no run may read another's.
std::string ScratchPath(const std::string& name);
// False when the file is missing.
bool ReadFile(const std::string& path, Bytes* data);
bool WriteFile(const std::string& path, const Bytes& data);

struct PngFixture {
  std::string name;
  int width = 0;
  int height = 0;
  int color_type = 0;  // of the application's transformed rows
  bool interlaced = false;
  bool compare = true;   // false when no independent pixels exist (gamma with background)
  int tolerance = 0;     // per sample, where the oracle's arithmetic differs from libpng's
  bool corrupt = false;  // must be refused or fail while reading
};
std::vector<PngFixture> PngFixtures();

struct Decoded {
  uint32_t consumed = 0;
  Bytes data;
  bool null_buffer = true;
};

// CCodec_FlateModule::DecodeFlateOrLzw with its output copied out and freed.
Decoded DecodeOneShot(bool lzw, const Bytes& source, int predictor = 0, int colors = 1,
                      int bits = 8, int columns = 1, uint32_t estimate = 0,
                      bool early_change = true);

// Whether the host's own tools (python3 with Pillow, pngcheck, ghostscript) can be run.
bool HostToolsAvailable();
// Runs a shell command on the host; returns its exit status, or -1.
int RunHostCommand(const std::string& command);

}  // namespace codec_test

#define REQUIRE_FIXTURES()                                                \
  do {                                                                    \
    if (codec_test::PngFixtures().empty()) GTEST_SKIP() << "no fixtures"; \
  } while (0)

#endif  // CODEC_TESTS_FIXTURES_H_
