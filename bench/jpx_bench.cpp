// JPEG 2000 decoder stages: code-block decoding and the inverse colour transforms.
#include <benchmark/benchmark.h>

#include <grok.h>
#include <openjpeg.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "jpx/j2k_codestream.h"
#include "jpx/j2k_compressed_source.h"
#include "jpx/jk_block_decoder.h"
#include "jpx/jk_decoder.h"
#include "jpx/jk_line_buffer.h"
#include "jpx/jk_ycc_to_rgb.h"
#include "jpx/jpx_module.h"

namespace {

// A 64 x 64 code-block whose passes all read pseudo-random bytes: the decoder's work does not
// depend on where the bytes came from.
void BlockDecode(benchmark::State& state) {
  const int passes = static_cast<int>(state.range(0));
  std::vector<QX_BYTE> bytes(16384 + 2);
  uint32_t seed = 12345;
  for (auto& b : bytes) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<QX_BYTE>(seed >> 24);
    if (b == 0xFF) b = 0xFE;
  }
  std::vector<QX_INT32> lengths(static_cast<size_t>(passes), 0);
  lengths[0] = 16384;
  jk_block_data block;
  block.size.y = block.size.x = 64;
  block.missing_msbs = 30 - (passes + 2) / 3;
  block.K_max_prime = 30;
  block.num_passes = passes;
  block.pass_lengths = lengths.data();
  block.pass_capacity = passes;
  block.byte_buffer = bytes.data();
  block.byte_capacity = static_cast<QX_INT32>(bytes.size());
  jk_block_decoder decoder;
  for (auto _ : state) {
    decoder.decode(block);
    benchmark::DoNotOptimize(block.sample_buffer[0]);
  }
  state.SetItemsProcessed(state.iterations() * 64 * 64);
}

void YccToRgbFloat(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  jk_sample_store store;
  jk_line_buffer lines[3];
  for (auto& line : lines) line.pre_create(&store, width, false, false);
  store.allocate();
  for (auto& line : lines) {
    line.create();
    for (int i = 0; i < width; ++i) line.get_floats()[i] = 0.001f * static_cast<float>(i % 97);
  }
  for (auto _ : state) {
    jk_ycc_to_rgb(lines[0], lines[1], lines[2]);
    benchmark::DoNotOptimize(lines[0].get_floats()[0]);
  }
  state.SetItemsProcessed(state.iterations() * width);
}

// Whole 4096 x 4096 RGB code-streams (made by opj_compress at build time), decoded to 8-bit
// interleaved RGB by our code-stream object and by OpenJPEG's library, one thread each.
std::vector<QX_BYTE> load_stream(const char* name) {
  std::ifstream in(std::string(JPX_BENCH_DIR) + "/" + name + ".j2k", std::ios::binary);
  return std::vector<QX_BYTE>((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
}

const char* const kStreams[] = {"lossless", "lossless_bypass", "irreversible",
                                "irreversible_bypass"};

inline QX_BYTE clip8(QX_INT32 v) { return static_cast<QX_BYTE>(v < 0 ? 0 : v > 255 ? 255 : v); }

// As the region decompressor does for 8-bit output: 16-bit lines, colour transform, transfer.
bool decode_qx(const std::vector<QX_BYTE>& bytes, std::vector<QX_BYTE>& rgb) {
  j2k_simple_mem_source source(bytes.data(), static_cast<QX_INT32>(bytes.size()));
  j2k_codestream cs;
  bool ok = true;
  try {
    cs.create(&source);
    jk_region image;
    cs.get_dims(-1, image);
    rgb.resize(static_cast<size_t>(image.size.y) * image.size.x * 3);
    jk_region tiles;
    cs.get_valid_tiles(tiles);
    for (int ty = 0; ty < tiles.size.y; ++ty) {
      for (int tx = 0; tx < tiles.size.x; ++tx) {
        jk_tile* tile = cs.open_tile(tiles.pos.y + ty, tiles.pos.x + tx);
        jk_sample_store store;
        j2k_synthesis engines[3];
        jk_line_buffer lines[3];
        jk_region region;
        bool reversible = tile->access_component(0)->get_reversible();
        for (int c = 0; c < 3; ++c) {
          jk_resolution_level* res = tile->access_component(c)->access_resolution();
          res->get_dims(region);
          engines[c].create(res, &store, true);
          lines[c].pre_create(&store, region.size.x, reversible, true);
        }
        store.allocate();
        for (auto& line : lines) line.create();
        for (int y = 0; y < region.size.y; ++y) {
          for (int c = 0; c < 3; ++c) engines[c].pull(lines[c]);
          if (tile->get_ycc()) jk_ycc_to_rgb(lines[0], lines[1], lines[2]);
          QX_BYTE* out =
              rgb.data() + (static_cast<size_t>(region.pos.y - image.pos.y + y) * image.size.x +
                            (region.pos.x - image.pos.x)) *
                               3;
          for (int c = 0; c < 3; ++c) {
            const QX_INT16* s = lines[c].get_buf16();
            if (reversible) {
              for (int x = 0; x < region.size.x; ++x) out[3 * x + c] = clip8(s[x] + 128);
            } else {
              for (int x = 0; x < region.size.x; ++x)
                out[3 * x + c] = clip8(((s[x] + 16) >> 5) + 128);
            }
          }
        }
        for (auto& e : engines) e.destroy();
        tile->close_tile();
      }
    }
  } catch (int) {
    ok = false;
  }
  cs.destroy();
  return ok;
}

struct opj_memory {
  const QX_BYTE* data;
  OPJ_SIZE_T size;
  OPJ_SIZE_T pos;
};

OPJ_SIZE_T opj_mem_read(void* buffer, OPJ_SIZE_T n, void* user) {
  auto* m = static_cast<opj_memory*>(user);
  if (m->pos >= m->size) return static_cast<OPJ_SIZE_T>(-1);
  if (n > m->size - m->pos) n = m->size - m->pos;
  std::memcpy(buffer, m->data + m->pos, n);
  m->pos += n;
  return n;
}
OPJ_OFF_T opj_mem_skip(OPJ_OFF_T n, void* user) {
  auto* m = static_cast<opj_memory*>(user);
  m->pos += static_cast<OPJ_SIZE_T>(n);
  return n;
}
OPJ_BOOL opj_mem_seek(OPJ_OFF_T n, void* user) {
  static_cast<opj_memory*>(user)->pos = static_cast<OPJ_SIZE_T>(n);
  return OPJ_TRUE;
}

bool decode_peer(const std::vector<QX_BYTE>& bytes, std::vector<QX_BYTE>& rgb) {
  opj_memory memory{bytes.data(), bytes.size(), 0};
  opj_stream_t* stream = opj_stream_create(1 << 16, OPJ_TRUE);
  opj_stream_set_user_data(stream, &memory, nullptr);
  opj_stream_set_user_data_length(stream, bytes.size());
  opj_stream_set_read_function(stream, opj_mem_read);
  opj_stream_set_skip_function(stream, opj_mem_skip);
  opj_stream_set_seek_function(stream, opj_mem_seek);
  opj_codec_t* codec = opj_create_decompress(OPJ_CODEC_J2K);
  opj_dparameters_t params;
  opj_set_default_decoder_parameters(&params);
  opj_setup_decoder(codec, &params);
  opj_codec_set_threads(codec, 1);
  opj_image_t* image = nullptr;
  bool ok = opj_read_header(stream, codec, &image) && opj_decode(codec, stream, image) &&
            opj_end_decompress(codec, stream);
  if (ok) {
    size_t n = static_cast<size_t>(image->comps[0].w) * image->comps[0].h;
    rgb.resize(n * 3);
    for (int c = 0; c < 3; ++c) {
      const OPJ_INT32* s = image->comps[c].data;
      for (size_t i = 0; i < n; ++i) rgb[3 * i + c] = clip8(s[i]);
    }
  }
  if (image) opj_image_destroy(image);
  opj_destroy_codec(codec);
  opj_stream_destroy(stream);
  return ok;
}

void DecodeQx(benchmark::State& state) {
  std::vector<QX_BYTE> bytes = load_stream(kStreams[state.range(0)]);
  std::vector<QX_BYTE> rgb;
  for (auto _ : state) {
    if (!decode_qx(bytes, rgb)) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(rgb.data());
  }
}

void DecodePeer(benchmark::State& state) {
  std::vector<QX_BYTE> bytes = load_stream(kStreams[state.range(0)]);
  std::vector<QX_BYTE> rgb;
  for (auto _ : state) {
    if (!decode_peer(bytes, rgb)) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(rgb.data());
  }
}

// grok's library as a second peer, one thread, decoding the whole image to 8-bit interleaved RGB.
bool decode_grok(const std::vector<QX_BYTE>& bytes, std::vector<QX_BYTE>& rgb) {
  // Reports false when it finds no plugin, yet sets the library up all the same.
  static const bool initialized = (grk_initialize(nullptr, 1), true);
  benchmark::DoNotOptimize(initialized);
  grk_decompress_core_params params;
  grk_decompress_set_default_params(&params);
  grk_stream_params stream = {};
  stream.buf = const_cast<uint8_t*>(bytes.data());
  stream.len = bytes.size();
  grk_codec* codec = grk_decompress_init(&stream, &params);
  if (!codec) return false;
  grk_header_info header = {};
  bool ok = grk_decompress_read_header(codec, &header) && grk_decompress(codec, nullptr);
  grk_image* image = ok ? grk_decompress_get_composited_image(codec) : nullptr;
  if (image && image->numcomps >= 3) {
    const size_t w = image->comps[0].w, h = image->comps[0].h;
    rgb.resize(w * h * 3);
    for (int c = 0; c < 3; ++c) {
      const grk_image_comp& comp = image->comps[c];
      for (size_t y = 0; y < h; ++y) {
        const int32_t* s = comp.data + y * comp.stride;
        QX_BYTE* out = rgb.data() + y * w * 3 + c;
        for (size_t x = 0; x < w; ++x) out[3 * x] = clip8(s[x]);
      }
    }
  } else {
    ok = false;
  }
  grk_object_unref(codec);
  return ok;
}

// 2048 x 2048 photo-like RGB streams decoded through the codec module to 8-bit interleaved RGB,
// as a page renderer asks for them: synthesis, the colour transform and the output weigh most.
const char* const kPhotoStreams[] = {"photo2048_lossless", "photo2048_irreversible",
                                     "photo2048_irreversible_bypass"};

bool decode_module(const std::vector<QX_BYTE>& bytes, std::vector<QX_BYTE>& rgb) {
  CCodec_JpxModule module;
  CCodec_JpxDecoder* decoder =
      module.CreateDecoder(bytes.data(), static_cast<QX_INT32>(bytes.size()), 0);
  if (!decoder) return false;
  QX_INT32 width = 0, height = 0, components = 0, colours = 0;
  module.GetImageInfo(decoder, &width, &height, &components, &colours, nullptr);
  rgb.resize(static_cast<size_t>(width) * height * 3);
  const QX_BYTE offsets[3] = {0, 1, 2};
  const bool ok = module.Decode(decoder, rgb.data(), width * 3, 0, offsets) == 1;
  module.DestroyDecoder(decoder);
  return ok;
}

// Stream `names[argument]` decoded by `Decode`, one of the decoders above.
template <const char* const* names,
          bool (*Decode)(const std::vector<QX_BYTE>&, std::vector<QX_BYTE>&)>
void DecodeNamed(benchmark::State& state) {
  std::vector<QX_BYTE> bytes = load_stream(names[state.range(0)]);
  std::vector<QX_BYTE> rgb;
  for (auto _ : state) {
    if (!Decode(bytes, rgb)) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(rgb.data());
  }
}

}  // namespace

// Arguments: 0 lossless 5/3, 1 lossless with BYPASS, 2 9/7 at 20:1, 3 9/7 with BYPASS.
BENCHMARK(DecodeQx)
    ->Name("jpx_decode_4096_rgb/qx")
    ->DenseRange(0, 3)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(DecodePeer)
    ->Name("jpx_decode_4096_rgb/peer")
    ->DenseRange(0, 3)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(DecodeNamed<kStreams, decode_grok>)
    ->Name("jpx_decode_4096_rgb/peer_grok")
    ->DenseRange(0, 3)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
// Arguments: 0 lossless 5/3, 1 9/7 at 20:1, 2 9/7 at 20:1 with BYPASS. Timed as the process's
// CPU time: OpenJPEG decodes in a worker thread even when given one, and the ratios then hold on
// a busy machine.
BENCHMARK(DecodeNamed<kPhotoStreams, decode_module>)
    ->Name("jpx_module_2048_rgb/qx")
    ->DenseRange(0, 2)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeNamed<kPhotoStreams, decode_peer>)
    ->Name("jpx_module_2048_rgb/peer")
    ->DenseRange(0, 2)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeNamed<kPhotoStreams, decode_grok>)
    ->Name("jpx_module_2048_rgb/peer_grok")
    ->DenseRange(0, 2)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BlockDecode)->Name("jpx_block_decode/qx")->Arg(10)->Arg(25)->Arg(40);
BENCHMARK(YccToRgbFloat)->Name("jpx_ict/qx")->Arg(4096);
