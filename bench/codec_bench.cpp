// Codec speed beside the plain libraries doing the same work: PNG decoding through the PNG module
// against libpng's own row reading, and flate decoding against zlib's uncompress.
#include <benchmark/benchmark.h>
#include <png.h>
#include <zlib.h>

#include <cstring>
#include <map>
#include <vector>

#include "base/memory_manager.h"
#include "codec/flate_module.h"
#include "codec/png_module.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Builds width*height*channels bytes from a deterministic mix of i*7, the slowly changing i/97 and
// an extra 0x55 on every 13th byte; i = 0 gives 0 ^ 0 ^ 0x55 = 0x55, and i = 1 gives 7.
Bytes PixelPattern(int width, int height, int channels) {
  Bytes pixels(static_cast<size_t>(width) * height * channels);
  for (size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = static_cast<uint8_t>((i * 7) ^ (i / 97) ^ (i % 13 == 0 ? 0x55 : 0));
  return pixels;
}

// Each input is made once per size (a map, so earlier references stay valid): the benchmarks
// time decoding, not the setup. Each Make function has a cache of its own.
template <Bytes (*Make)(int)>
const Bytes& CachedBySize(int size) {
  // There is one static cache per Make instantiation; the first request for a size calls Make and
  // stores the result, and later requests return that same stored object.
  static std::map<int, Bytes> cache;
  auto found = cache.find(size);
  if (found == cache.end()) found = cache.emplace(size, Make(size)).first;
  return found->second;
}

// An RGBA PNG written by libpng's own simplified writer.
Bytes MakePng(int size) {
  // Four channels per pixel matches PNG_FORMAT_RGBA, so size 512 gives 512*512*4 = 1,048,576 pixel
  // bytes.
  Bytes pixels = PixelPattern(size, size, 4);
  png_image image;
  // libpng's simplified API expects a zeroed png_image with version set before any call.
  std::memset(&image, 0, sizeof(image));
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(size);
  image.height = static_cast<png_uint_32>(size);
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t bytes = 0;
  // The first call, with a null buffer, only asks libpng for the needed size; the second writes
  // into a vector of that size and updates bytes to the real length, which the resize then trims
  // to.
  png_image_write_to_memory(&image, nullptr, &bytes, 0, pixels.data(), 0, nullptr);
  Bytes png(bytes);
  png_image_write_to_memory(&image, png.data(), &bytes, 0, pixels.data(), 0, nullptr);
  png.resize(bytes);
  return png;
}

const Bytes& TestPng(int size) { return CachedBySize<MakePng>(size); }

void PngDecodeQx(benchmark::State& state) {
  // The decoder is created and deleted inside the loop, so header parsing and setup are timed
  // along with the rows, just as the peer creates a new read struct every iteration.
  const Bytes& png = TestPng(static_cast<int>(state.range(0)));
  CCodec_PngModule module;
  Bytes row;
  for (auto _ : state) {
    ICodec_PngDecoder* decoder = module.CreateDecoder(png.data(), png.size(), nullptr);
    decoder->SetStrip16();
    decoder->SetExpandGray();
    decoder->SetGrayToRgb();
    decoder->SetBgrOrder();
    decoder->SetScreenGamma(2.2);
    // All transform requests are made before ApplyTransforms, and GetRowBytes is read after it, so
    // the row buffer matches the transformed output.
    decoder->ApplyTransforms();
    row.resize(decoder->GetRowBytes());
    // One row buffer is reused for every y, so only the last row remains in it afterwards.
    for (int y = 0; y < decoder->GetHeight(); ++y) decoder->ReadScanline(0, y, row.data());
    benchmark::DoNotOptimize(row.data());
    delete decoder;
  }
}

// Holds the read callback's state: the source bytes, plus a cursor that each read advances.
struct MemoryReader {
  const Bytes* data;
  size_t offset;
};

void ReadFromMemory(png_structp png, png_bytep out, size_t length) {
  auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
  // Because offset never passes size, the subtraction cannot wrap; a request longer than what
  // remains goes to png_error instead of reading past the end.
  if (length > reader->data->size() - reader->offset) png_error(png, "short");
  std::memcpy(out, reader->data->data() + reader->offset, length);
  reader->offset += length;
}

void PngDecodePeer(benchmark::State& state) {
  const Bytes& png = TestPng(static_cast<int>(state.range(0)));
  Bytes row;
  for (auto _ : state) {
    // With all three handler arguments null, libpng uses its default error and warning handlers.
    png_structp reader = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(reader);
    MemoryReader memory{&png, 0};
    // memory lives on the stack for one iteration, and the read struct that points at it is
    // destroyed before the iteration ends.
    png_set_read_fn(reader, &memory, ReadFromMemory);
    png_read_info(reader, info);
    png_set_bgr(reader);
    // png_set_bgr must come before png_read_update_info, and png_get_rowbytes is read after it,
    // matching the libpng order for transforms.
    png_read_update_info(reader, info);
    row.resize(png_get_rowbytes(reader, info));
    for (png_uint_32 y = 0; y < png_get_image_height(reader, info); ++y)
      png_read_row(reader, row.data(), nullptr);
    benchmark::DoNotOptimize(row.data());
    png_destroy_read_struct(&reader, &info, nullptr);
  }
}

Bytes MakeFlate(int size) {
  // One row of size single-channel bytes makes the Arg the decompressed size: 4096, 1 MiB or 16
  // MiB.
  Bytes plain = PixelPattern(size, 1, 1);
  // compressBound is zlib's worst-case output size, so compress has enough room; it then sets
  // packed_size to the real length, which resize keeps.
  uLongf packed_size = compressBound(static_cast<uLong>(plain.size()));
  Bytes packed(packed_size);
  compress(packed.data(), &packed_size, plain.data(), static_cast<uLong>(plain.size()));
  packed.resize(packed_size);
  return packed;
}

const Bytes& TestFlate(int size) { return CachedBySize<MakeFlate>(size); }

void FlateDecodeQx(benchmark::State& state) {
  const Bytes& packed = TestFlate(static_cast<int>(state.range(0)));
  CCodec_FlateModule module;
  for (auto _ : state) {
    uint8_t* out = nullptr;
    uint32_t out_size = 0;
    // The module allocates the output itself and returns it through out and out_size, and it is
    // freed with QX_Free each iteration, so that allocation is part of the timing.
    module.DecodeFlateOrLzw(false, packed.data(), static_cast<uint32_t>(packed.size()), false, 0, 0,
                            0, 0, 0, &out, &out_size);
    benchmark::DoNotOptimize(out);
    QX_Free(out, 0);
  }
}

void FlateDecodePeer(benchmark::State& state) {
  const Bytes& packed = TestFlate(static_cast<int>(state.range(0)));
  // The peer's output buffer is allocated once, outside the loop, at the known plain size.
  Bytes out(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    // out_size has to be reset each iteration because uncompress overwrites it with the
    // decompressed length.
    uLongf out_size = static_cast<uLongf>(out.size());
    uncompress(out.data(), &out_size, packed.data(), static_cast<uLong>(packed.size()));
    benchmark::DoNotOptimize(out.data());
  }
}

// The PNG arguments are edge lengths: Arg(64) decodes a 64×64 RGBA image.
BENCHMARK(PngDecodeQx)->Name("png_decode/qx")->Arg(64)->Arg(512)->Arg(2048);
BENCHMARK(PngDecodePeer)->Name("png_decode/peer")->Arg(64)->Arg(512)->Arg(2048);
BENCHMARK(FlateDecodeQx)->Name("flate_decode/qx")->Arg(4096)->Arg(1 << 20)->Arg(16 << 20);
BENCHMARK(FlateDecodePeer)->Name("flate_decode/peer")->Arg(4096)->Arg(1 << 20)->Arg(16 << 20);

}  // namespace
