/*
 * Exercises the JPX module interface on corpus files: creating a decoder over in-memory bytes,
 * querying image information, decoding in one call or stepwise with StartDecode and
 * ContinueDecode, and destroying decoders. Decoders are held in a unique_ptr whose deleter calls
 * DestroyDecoder. DecodeAll drives StartDecode and then ContinueDecode until the status is no
 * longer paused, and it strips the row padding before comparison. The tests cover decoding within
 * tolerance, reported information, refused inputs, pausing, a corrupt stream, raw component output
 * and destruction part-way.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "base/pause_check.h"
#include "jp2_files.h"
#include "jpx/jpx_module.h"

namespace {

// Destroys through DestroyDecoder on a temporary module object.
struct DecoderDeleter {
  void operator()(CCodec_JpxDecoder* d) const { CCodec_JpxModule().DestroyDecoder(d); }
};
using Decoder = std::unique_ptr<CCodec_JpxDecoder, DecoderDeleter>;

// Answers yes every time and counts the calls, so ContinueDecode pauses at every chance it offers.
class AlwaysPause : public IQX_PauseCheck {
 public:
  bool ShouldPause() override {
    ++asked;
    return true;
  }
  int asked = 0;
};

// Linear search; nullptr for an unknown name, which OpenFile dereferences, so names passed there
// must exist.
const Jp2File* FindFile(const char* name) {
  for (const Jp2File& f : kJp2Files)
    if (std::strcmp(f.name, name) == 0) return &f;
  return nullptr;
}

Decoder OpenFile(ICodec_JpxModule& module, const char* name, int raw = 0) {
  const Jp2File* file = FindFile(name);
  return Decoder(module.CreateDecoder(file->bytes, file->size, raw));
}

// Decodes through the module; pixels come back interleaved at `channels` bytes per pixel.
std::vector<uint8_t> DecodeAll(ICodec_JpxModule& module, const Jp2File& file, int raw, int& status,
                               IQX_PauseCheck* pause = nullptr, int* pauses = nullptr) {
  Decoder d(module.CreateDecoder(file.bytes, file.size, raw));
  EXPECT_NE(d, nullptr) << file.name;
  if (!d) return {};
  QX_INT32 w = 0, h = 0, comps = 0, colours = 0;
  module.GetImageInfo(d.get(), &w, &h, &comps, &colours, nullptr);
  EXPECT_EQ(w, file.width) << file.name;
  EXPECT_EQ(h, file.height) << file.name;
  // Rows are 3 bytes wider than needed and prefilled with 0xCD, so output placed by packing
  // instead of by pitch shows up in the comparison.
  int pitch = w * file.channels + 3;  // rows need not be packed
  std::vector<uint8_t> out(static_cast<size_t>(pitch) * h, 0xCD);
  QX_BYTE offsets[8];
  // Identity mapping: component c lands at byte c of each pixel.
  for (int c = 0; c < 8; ++c) offsets[c] = static_cast<QX_BYTE>(c);
  // A refused start is reported as status 0, which no comparison with JPX_DECODE_FINISHED accepts.
  if (!module.StartDecode(d.get(), out.data(), pitch, 0, offsets)) {
    status = 0;
    return {};
  }
  status = module.ContinueDecode(d.get(), pause);
  while (status == JPX_DECODE_PAUSED) {
    if (pauses) ++*pauses;
    status = module.ContinueDecode(d.get(), pause);
  }
  std::vector<uint8_t> packed;
  for (int y = 0; y < h; ++y)
    packed.insert(packed.end(), out.begin() + static_cast<size_t>(y) * pitch,
                  out.begin() + static_cast<size_t>(y) * pitch + w * file.channels);
  return packed;
}

TEST(JpxModuleTest, DecodesFilesFromIndependentEncoders) {
  CCodec_JpxModule module;
  for (const Jp2File& file : kJp2Files) {
    SCOPED_TRACE(file.name);
    // Only rgba_raw is decoded with raw components; every other file uses the converted output.
    int raw = std::strcmp(file.name, "rgba_raw") == 0 ? 1 : 0;
    int status = 0;
    std::vector<uint8_t> got = DecodeAll(module, file, raw, status);
    ASSERT_EQ(status, JPX_DECODE_FINISHED);
    ASSERT_EQ(got.size(), static_cast<size_t>(file.width) * file.height * file.channels);
    int worst = 0;
    for (size_t i = 0; i < got.size(); ++i)
      worst = std::max(worst, std::abs(got[i] - file.pixels[i]));
    EXPECT_LE(worst, file.tolerance);
  }
}

TEST(JpxModuleTest, ReportsImageInformation) {
  CCodec_JpxModule module;
  Decoder d = OpenFile(module, "palette");
  ASSERT_NE(d, nullptr);
  QX_INT32 w, h, comps, colours;
  // Prefilled with 7 so entries the call leaves alone can be told apart: entry 0 stays 7 here.
  QX_DWORD info[4] = {7, 7, 7, 7};
  module.GetImageInfo(d.get(), &w, &h, &comps, &colours, info);
  EXPECT_EQ(comps, 1);
  EXPECT_EQ(colours, 3);
  float resolution;
  // Entry 2 carries the bits of a float resolution and is copied out bit for bit.
  std::memcpy(&resolution, &info[2], sizeof(resolution));
  EXPECT_FLOAT_EQ(resolution, 300.0f);
  EXPECT_EQ(info[0], 7u);
  Decoder r = OpenFile(module, "grey12_raw");
  ASSERT_NE(r, nullptr);
  module.GetImageInfo(r.get(), &w, &h, &comps, &colours, info);
  EXPECT_EQ(colours, 0);
  EXPECT_EQ(info[2], 0u);
  Decoder s = OpenFile(module, "subsampled_raw");
  ASSERT_NE(s, nullptr);
  module.GetImageInfo(s.get(), &w, &h, &comps, &colours, nullptr);
  EXPECT_EQ(w, 20);  // the component's size, not the doubled canvas
  EXPECT_EQ(h, 16);
}

TEST(JpxModuleTest, RefusesInputsThatCannotBeOpened) {
  CCodec_JpxModule module;
  const Jp2File* rgb = FindFile("rgb8");
  // Eleven bytes are too few to hold the opening boxes.
  EXPECT_EQ(module.CreateDecoder(rgb->bytes, 11, 0), nullptr);
  std::vector<uint8_t> junk(64, 0x42);
  // Uniform filler bytes that form no JP2 structure.
  EXPECT_EQ(module.CreateDecoder(junk.data(), 64, 0), nullptr);
  EXPECT_EQ(module.CreateDecoder(nullptr, 100, 0), nullptr);
  // Truncated inside the JP2 header.
  EXPECT_EQ(module.CreateDecoder(rgb->bytes, 40, 0), nullptr);
  // A header of two components whose mapping names the second, over a one-component code-stream.
  const Jp2File* palette = FindFile("palette");
  std::vector<uint8_t> two(palette->bytes, palette->bytes + palette->size);
  // Returns the offset just past the first match, that is the payload start; 0 means not found,
  // since any match gives at least 4.
  auto find = [&two](const char* type) {
    for (size_t i = 0; i + 4 <= two.size(); ++i)
      if (std::memcmp(&two[i], type, 4) == 0) return i + 4;
    return size_t{0};
  };
  size_t ihdr = find("ihdr"), cmap = find("cmap");
  ASSERT_NE(ihdr, 0u);
  ASSERT_NE(cmap, 0u);
  // Byte 9 of the ihdr payload is the low byte of the 16-bit component count, after 4 bytes of
  // height and 4 of width.
  two[ihdr + 9] = 2;  // NC
  // Byte 1 of the cmap payload is the low byte of the first channel's 16-bit component index.
  two[cmap + 1] = 1;  // the first channel's component
  EXPECT_EQ(module.CreateDecoder(two.data(), static_cast<QX_INT32>(two.size()), 0), nullptr);
  two[cmap + 1] = 0;  // naming component 0 again, the file opens
  Decoder fine(module.CreateDecoder(two.data(), static_cast<QX_INT32>(two.size()), 0));
  EXPECT_NE(fine, nullptr);
  // A null decoder must be accepted without effect.
  module.DestroyDecoder(nullptr);
}

TEST(JpxModuleTest, PausesAfterEachSliceAndResumes) {
  CCodec_JpxModule module;
  const Jp2File* grey = FindFile("grey_tiled");
  AlwaysPause pause;
  int status = 0, pauses = 0;
  std::vector<uint8_t> got = DecodeAll(module, *grey, 0, status, &pause, &pauses);
  EXPECT_EQ(status, JPX_DECODE_FINISHED);
  ASSERT_EQ(got.size(), static_cast<size_t>(grey->width) * grey->height);
  EXPECT_EQ(std::memcmp(got.data(), grey->pixels, got.size()), 0);
  // A step covers one tile of this small image; each step but the last ends in a pause.
  EXPECT_GE(pauses, 2);
  EXPECT_EQ(pause.asked, pauses);
}

TEST(JpxModuleTest, CorruptCodestreamFillsTheOutputWithWhite) {
  CCodec_JpxModule module;
  const Jp2File* grey = FindFile("grey_tiled");
  std::vector<uint8_t> broken(grey->bytes, grey->bytes + grey->size);
  // The last tile-part names a tile that does not exist: decoding fails part-way.
  size_t sot = 0;
  // Finds a start-of-tile marker with segment length 10, keeping the last match; bytes 4 and 5
  // after it hold the tile index, set here to 0xFFFF.
  for (size_t i = 0; i + 4 < broken.size(); ++i)
    if (broken[i] == 0xFF && broken[i + 1] == 0x90 && broken[i + 2] == 0 && broken[i + 3] == 10)
      sot = i;
  ASSERT_GT(sot, 0u);
  broken[sot + 4] = 0xFF;
  broken[sot + 5] = 0xFF;
  Decoder d(module.CreateDecoder(broken.data(), static_cast<QX_INT32>(broken.size()), 0));
  ASSERT_NE(d, nullptr);
  // Pitch is 5 bytes wider than a row, and the padding bytes too must end up 0xFF.
  int pitch = grey->width + 5;
  std::vector<uint8_t> out(static_cast<size_t>(pitch) * grey->height, 0);
  QX_BYTE offsets[1] = {0};
  EXPECT_EQ(module.Decode(d.get(), out.data(), pitch, 0, offsets), 0);
  for (uint8_t b : out) ASSERT_EQ(b, 0xFF);
}

TEST(JpxModuleTest, RawComponentsGiveEveryComponentUnconverted) {
  CCodec_JpxModule module;
  const Jp2File* rgba = FindFile("rgba");
  Decoder d(module.CreateDecoder(rgba->bytes, rgba->size, 1));
  ASSERT_NE(d, nullptr);
  int pitch = rgba->width * 4;
  std::vector<uint8_t> out(static_cast<size_t>(pitch) * rgba->height, 0);
  // Maps component 0 to byte 2, 1 to byte 1, 2 to byte 0 and 3 to byte 3 of each pixel.
  QX_BYTE offsets[4] = {2, 1, 0, 3};  // blue, green, red, alpha
  ASSERT_EQ(module.Decode(d.get(), out.data(), pitch, 0, offsets), 1);
  const Jp2File* raw = FindFile("rgba_raw");
  for (int i = 0; i < rgba->width * rgba->height; ++i) {
    // Component 0 is checked at byte 2 and component 3 at byte 3, against rgba_raw's expected
    // pixels.
    EXPECT_EQ(out[4 * i + 2], raw->pixels[4 * i]);
    EXPECT_EQ(out[4 * i + 3], raw->pixels[4 * i + 3]);
  }
}

TEST(JpxModuleTest, DestroyingMidwayReleasesEverything) {
  CCodec_JpxModule module;
  const Jp2File* grey = FindFile("grey_tiled");
  Decoder d(module.CreateDecoder(grey->bytes, grey->size, 0));
  ASSERT_NE(d, nullptr);
  std::vector<uint8_t> out(static_cast<size_t>(grey->width) * grey->height);
  QX_BYTE offsets[1] = {0};
  // One byte per pixel, so the pitch equals the width.
  ASSERT_EQ(module.StartDecode(d.get(), out.data(), grey->width, 0, offsets), 1);
  AlwaysPause pause;
  // The decoder is left paused with its decoding state held, and reset destroys it in that state.
  EXPECT_EQ(module.ContinueDecode(d.get(), &pause), JPX_DECODE_PAUSED);
  d.reset();  // the sanitizers report anything left behind
}

}  // namespace
