// CCITT Group 4 decoding beside libtiff decoding the same strip: a 300 dpi page of text-like
// glyph shapes, encoded once by libtiff's own Group 4 encoder.
#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <cstring>
#include <vector>

#include "base/memory_manager.h"
#include "codec/fax_module.h"
#include "text_page.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kWidth = 2480;  // A4 at 300 dpi
constexpr int kHeight = 3508;
// Bytes per packed 1-bit row, rounded up: (2480 + 7) / 8 = 310.
constexpr int kPitch = (kWidth + 7) / 8;

// libtiff's client-I/O handle: the whole file in memory plus a cursor that Read, Write and Seek
// share.
struct MemoryFile {
  Bytes data;
  toff_t position = 0;
};

// Copies at most the bytes past the cursor, so a cursor at or beyond the end reads 0 bytes; asking
// for 100 with 40 left gives 40.
tsize_t Read(thandle_t handle, tdata_t buffer, tsize_t size) {
  auto* file = static_cast<MemoryFile*>(handle);
  toff_t left = file->position < file->data.size() ? file->data.size() - file->position : 0;
  toff_t count = static_cast<toff_t>(size) < left ? static_cast<toff_t>(size) : left;
  std::memcpy(buffer, file->data.data() + file->position, count);
  file->position += count;
  return static_cast<tsize_t>(count);
}
// Grows the buffer to reach the write's end, so a write after seeking past the end leaves zeros in
// the gap.
tsize_t Write(thandle_t handle, tdata_t buffer, tsize_t size) {
  auto* file = static_cast<MemoryFile*>(handle);
  if (file->position + size > file->data.size()) file->data.resize(file->position + size);
  std::memcpy(file->data.data() + file->position, buffer, static_cast<size_t>(size));
  file->position += size;
  return size;
}
// Any whence other than SEEK_SET or SEEK_CUR counts from the end of the data.
toff_t Seek(thandle_t handle, toff_t offset, int whence) {
  auto* file = static_cast<MemoryFile*>(handle);
  if (whence == SEEK_SET) file->position = offset;
  else if (whence == SEEK_CUR) file->position += offset;
  else file->position = file->data.size() + offset;
  return file->position;
}
int Close(thandle_t) { return 0; }
toff_t Size(thandle_t handle) { return static_cast<MemoryFile*>(handle)->data.size(); }
// Reports that nothing is mapped, so libtiff reads through Read.
int Map(thandle_t, tdata_t*, toff_t*) { return 0; }
void Unmap(thandle_t, tdata_t, toff_t) {}

// The MemoryFile must outlive the returned TIFF, whose callbacks all reach it through the handle.
TIFF* OpenMemory(MemoryFile* file, const char* mode) {
  return TIFFClientOpen("page", mode, file, Read, Write, Seek, Close, Size, Map, Unmap);
}

struct Fixture {
  MemoryFile tiff;
  Bytes strip;  // the raw Group 4 data
};

// Built once, on the first call: the text page is written as a single strip (rows per strip equal
// the height), then that strip's raw bytes are read back, so both decoders get the same Group 4
// data.
const Fixture& Page() {
  static const Fixture fixture = [] {
    Fixture f;
    Bytes page = MakeTextPage(kWidth, kHeight);
    TIFF* out = OpenMemory(&f.tiff, "w");
    TIFFSetField(out, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(out, TIFFTAG_IMAGELENGTH, kHeight);
    TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, kHeight);
    TIFFSetField(out, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(out, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFWriteEncodedStrip(out, 0, page.data(), static_cast<tsize_t>(page.size()));
    TIFFClose(out);
    // Writing leaves the cursor at the end; reading must start at the header.
    f.tiff.position = 0;
    TIFF* in = OpenMemory(&f.tiff, "r");
    f.strip.resize(static_cast<size_t>(TIFFRawStripSize(in, 0)));
    TIFFReadRawStrip(in, 0, f.strip.data(), static_cast<tsize_t>(f.strip.size()));
    TIFFClose(in);
    return f;
  }();
  return fixture;
}

// The engine's rows (bit 1 white) are the inverse of libtiff's for a min-is-white page.
bool SameImage(const Fixture& page) {
  // Both buffers hold kPitch * kHeight = 310 * 3508 = 1,087,480 bytes.
  Bytes ours(static_cast<size_t>(kPitch) * kHeight), theirs(ours.size());
  int position = 0;
  Codec_FaxG4Decode(page.strip.data(), static_cast<uint32_t>(page.strip.size()), &position,
                    ours.data(), kWidth, kHeight, kPitch);
  // A copy, so the shared fixture's cursor stays where it is.
  MemoryFile tiff = page.tiff;
  tiff.position = 0;
  TIFF* in = OpenMemory(&tiff, "r");
  TIFFReadEncodedStrip(in, 0, theirs.data(), static_cast<tsize_t>(theirs.size()));
  TIFFClose(in);
  for (size_t i = 0; i < ours.size(); ++i) {
    if (static_cast<uint8_t>(~ours[i]) != theirs[i]) return false;
  }
  return true;
}

// The agreement check runs once, before timing; each timed iteration makes a fresh decoder and
// pulls every row through it.
void LinesQx(benchmark::State& state) {
  const Fixture& page = Page();
  if (!SameImage(page)) state.SkipWithError("the decoders disagree");
  CCodec_FaxModule module;
  for (auto _ : state) {
    ICodec_ScanlineDecoder* decoder =
        module.CreateDecoder(page.strip.data(), static_cast<uint32_t>(page.strip.size()), kWidth,
                             kHeight, -1, false, false, false, 0, 0);
    for (int y = 0; y < kHeight; ++y) benchmark::DoNotOptimize(decoder->GetScanline(y));
    delete decoder;
  }
}

// Decodes the whole strip into one buffer, with position starting again at 0 on each pass.
void ImageQx(benchmark::State& state) {
  const Fixture& page = Page();
  Bytes image(static_cast<size_t>(kPitch) * kHeight);
  for (auto _ : state) {
    int position = 0;
    Codec_FaxG4Decode(page.strip.data(), static_cast<uint32_t>(page.strip.size()), &position,
                      image.data(), kWidth, kHeight, kPitch);
    benchmark::DoNotOptimize(image.data());
  }
}

void Peer(benchmark::State& state) {
  // A copy of the fixture, so this benchmark can move its own cursor.
  Fixture page = Page();
  Bytes image(static_cast<size_t>(kPitch) * kHeight);
  for (auto _ : state) {
    page.tiff.position = 0;
    TIFF* in = OpenMemory(&page.tiff, "r");
    TIFFReadEncodedStrip(in, 0, image.data(), static_cast<tsize_t>(image.size()));
    TIFFClose(in);
    benchmark::DoNotOptimize(image.data());
  }
}

// Peer decodes the whole strip in both groups, so each engine result has the same libtiff timing
// beside it.
BENCHMARK(LinesQx)->Name("fax_g4_lines/qx")->Unit(benchmark::kMillisecond);
BENCHMARK(Peer)->Name("fax_g4_lines/peer")->Unit(benchmark::kMillisecond);
BENCHMARK(ImageQx)->Name("fax_g4_image/qx")->Unit(benchmark::kMillisecond);
BENCHMARK(Peer)->Name("fax_g4_image/peer")->Unit(benchmark::kMillisecond);

}  // namespace
