/*
 * Helpers the codec tests share: paths into the build-time fixture directory, whole-file reads and
 * writes, the parse of the PNG fixture manifest, a one-shot flate or LZW decode that copies out
 * and frees the engine's buffer, and a gate on running host commands. The only state kept between
 * calls is the scratch suffix chosen once per process.
 */
#include "fixtures.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "base/memory_manager.h"
#include "codec/flate_module.h"

namespace codec_test {

Decoded DecodeOneShot(bool lzw, const Bytes& source, int predictor, int colors, int bits,
                      int columns, uint32_t estimate, bool early_change) {
  CCodec_FlateModule module;
  uint8_t* out = nullptr;
  uint32_t size = 0;
  Decoded result;
  result.consumed = module.DecodeFlateOrLzw(
      lzw, source.data(), static_cast<uint32_t>(source.size()), early_change, predictor, colors,
      bits, columns, estimate, &out, &size);
  // Recorded before the copy so a test can tell a null buffer from an empty one.
  result.null_buffer = out == nullptr;
  if (out) result.data.assign(out, out + size);
  QX_Free(out, 0);
  return result;
}

std::string FixturePath(const std::string& name) {
  return std::string(CODEC_FIXTURE_DIR) + "/" + name;
}

std::string ScratchPath(const std::string& name) {
  // A function-local static, so one random suffix is drawn per process and every scratch name in
  // the run shares it: "out.png" becomes "out.png_" followed by that number.
  static const std::string run = std::to_string(std::random_device()());
  return FixturePath(name + "_" + run);
}

bool ReadFile(const std::string& path, Bytes* data) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  data->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

bool WriteFile(const std::string& path, const Bytes& data) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  return static_cast<bool>(out);
}

std::vector<PngFixture> PngFixtures() {
  std::vector<PngFixture> fixtures;
  std::ifstream in(FixturePath("manifest.txt"));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    PngFixture f;
    std::string tags;
    // Tags form one whitespace-free word and are matched as substrings; a line short of five
    // fields is skipped.
    if (fields >> f.name >> f.width >> f.height >> f.color_type >> tags) {
      f.interlaced = tags.find("interlaced") != std::string::npos;
      f.compare = tags.find("nocompare") == std::string::npos;
      f.tolerance = tags.find("tolerance1") != std::string::npos ? 1 : 0;
      f.corrupt = tags.find("corrupt") != std::string::npos;
      fixtures.push_back(f);
    }
  }
  return fixtures;
}

bool HostToolsAvailable() { return CODEC_HOST_TOOLS != 0; }

int RunHostCommand(const std::string& command) {
  if (!HostToolsAvailable()) return -1;
  // The raw std::system status is returned; callers here compare it only with 0.
  int status = std::system(command.c_str());
  return status;
}

}  // namespace codec_test
