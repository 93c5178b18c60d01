// JPEG 2000 decoder stages: code-block decoding and the inverse colour transforms.
#include <benchmark/benchmark.h>

#include <grok.h>
#include <openjpeg.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

// Whole 4096 x 4096 RGB code-streams (made by opj_compress through the target jpx_bench_streams),
// decoded to 8-bit interleaved RGB by our code-stream object and by OpenJPEG's library, one thread
// each.
std::vector<QX_BYTE> load_stream(const char* name) {
  std::ifstream in(std::string(JPX_BENCH_DIR) + "/" + name + ".j2k", std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "jpx_bench: %s.j2k is missing; build the target jpx_bench_streams\n",
                 name);
    return {};
  }
  // Read at its size: a vector grown while reading would peak at one and a half times the stream.
  in.seekg(0, std::ios::end);
  std::vector<QX_BYTE> bytes(static_cast<size_t>(in.tellg()));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes;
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

// OpenJPEG's library decoding the whole code-stream, one thread; null on failure.
opj_image_t* decode_peer_to_image(const std::vector<QX_BYTE>& bytes) {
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
  if (!ok && image) {
    opj_image_destroy(image);
    image = nullptr;
  }
  opj_destroy_codec(codec);
  opj_stream_destroy(stream);
  return image;
}

bool decode_peer(const std::vector<QX_BYTE>& bytes, std::vector<QX_BYTE>& rgb) {
  opj_image_t* image = decode_peer_to_image(bytes);
  const bool ok = image != nullptr;
  if (ok) {
    size_t n = static_cast<size_t>(image->comps[0].w) * image->comps[0].h;
    rgb.resize(n * 3);
    for (int c = 0; c < 3; ++c) {
      const OPJ_INT32* s = image->comps[c].data;
      for (size_t i = 0; i < n; ++i) rgb[3 * i + c] = clip8(s[i]);
    }
  }
  if (image) opj_image_destroy(image);
  return ok;
}

// Every component of every tile, row by row, with nothing kept but the rows being made: what the
// code-stream object itself needs.
bool decode_qx_rows(const std::vector<QX_BYTE>& bytes) {
  j2k_simple_mem_source source(bytes.data(), static_cast<QX_INT32>(bytes.size()));
  j2k_codestream cs;
  bool ok = true;
  try {
    cs.create(&source);
    jk_region tiles;
    cs.get_valid_tiles(tiles);
    for (int ty = 0; ty < tiles.size.y; ++ty) {
      for (int tx = 0; tx < tiles.size.x; ++tx) {
        jk_tile* tile = cs.open_tile(tiles.pos.y + ty, tiles.pos.x + tx);
        const int comps = tile->get_num_components();
        jk_sample_store store;
        std::vector<j2k_synthesis> engines(static_cast<size_t>(comps));
        std::vector<jk_line_buffer> lines(static_cast<size_t>(comps));
        std::vector<jk_region> regions(static_cast<size_t>(comps));
        for (int c = 0; c < comps; ++c) {
          jk_tile_component* tc = tile->access_component(c);
          jk_resolution_level* res = tc->access_resolution();
          res->get_dims(regions[c]);
          engines[c].create(res, &store, true);
          lines[c].pre_create(&store, regions[c].size.x, tc->get_reversible(), true);
        }
        store.allocate();
        for (auto& line : lines) line.create();
        // Rows of the components in turn, as the region decompressor takes them.
        for (int y = 0;; ++y) {
          bool any = false;
          for (int c = 0; c < comps; ++c) {
            if (y >= regions[c].size.y) continue;
            engines[c].pull(lines[c]);
            any = true;
          }
          if (!any) break;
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

// OpenJPEG's library keeps the decoded image, as it always does.
bool decode_peer_image(const std::vector<QX_BYTE>& bytes) {
  opj_image_t* image = decode_peer_to_image(bytes);
  if (image) opj_image_destroy(image);
  return image != nullptr;
}

// Peak memory is measured in a program of its own: a forked child would start with the
// benchmark's own pages resident and reuse its freed heap without a new page. The benchmark runs
// itself again with JPX_BENCH_PEAK set to "<decoder> <stream>"; that run decodes the stream before
// main, writes its peak resident size (VmHWM, kB) to standard output and ends.
const char kPeakVariable[] = "JPX_BENCH_PEAK";

long own_peak_kb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.compare(0, 6, "VmHWM:") == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

// Peak of a fresh run of this program that loads the stream and hands it to `decoder` ("none"
// loads it only); -1 when it failed.
long fresh_peak_kb(const std::string& decoder, const char* stream) {
  int out[2];
  if (pipe(out) != 0) return -1;
  const std::string request = decoder + " " + stream;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    setenv(kPeakVariable, request.c_str(), 1);
    execl("/proc/self/exe", "jpx_bench", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  std::string text;
  char buffer[64];
  for (ssize_t got; (got = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, got);
  close(out[0]);
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0 || text.empty())
    return -1;
  return std::strtol(text.c_str(), nullptr, 10);
}

// Peak resident memory, in MB, that decoding the stream adds to a run that only loads it.
double peak_mb(const std::string& decoder, const char* stream) {
  const long base = fresh_peak_kb("none", stream);
  const long peak = fresh_peak_kb(decoder, stream);
  if (base < 0 || peak < 0) return -1.0;
  return static_cast<double>(peak - base) / 1024.0;
}

const char* const kMemoryStreams[] = {"single_tile_16384", "tiles_64"};

// Peak memory beside OpenJPEG's and grok's: counters qx_MB, openjpeg_MB and grok_MB (the timing
// means nothing).
void PeakMemory(benchmark::State& state) {
  const std::vector<QX_BYTE> bytes = load_stream(kMemoryStreams[state.range(0)]);
  double qx = 0, peer = 0, grok = 0;
  for (auto _ : state) {
    qx = peak_mb("qx", kMemoryStreams[state.range(0)]);
    peer = peak_mb("openjpeg", kMemoryStreams[state.range(0)]);
    grok = peak_mb("grok", kMemoryStreams[state.range(0)]);
  }
  if (qx < 0 || peer < 0 || grok < 0) state.SkipWithError("decode failed");
  state.counters["qx_MB"] = qx;
  state.counters["openjpeg_MB"] = peer;
  state.counters["grok_MB"] = grok;
  state.counters["stream_MB"] = static_cast<double>(bytes.size()) / (1024.0 * 1024.0);
}

// grok's library as a second peer, one thread, decoding the whole image to 8-bit interleaved RGB.
// grok's library decoding the whole image; `use` takes the composited image.
template <typename Use>
bool with_grok_image(const std::vector<QX_BYTE>& bytes, Use use) {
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
  ok = image && use(*image);
  grk_object_unref(codec);
  return ok;
}

bool decode_grok(const std::vector<QX_BYTE>& bytes, std::vector<QX_BYTE>& rgb) {
  return with_grok_image(bytes, [&](const grk_image& image) {
    if (image.numcomps < 3) return false;
    const size_t w = image.comps[0].w, h = image.comps[0].h;
    rgb.resize(w * h * 3);
    for (int c = 0; c < 3; ++c) {
      const grk_image_comp& comp = image.comps[c];
      for (size_t y = 0; y < h; ++y) {
        const int32_t* s = comp.data + y * comp.stride;
        QX_BYTE* out = rgb.data() + y * w * 3 + c;
        for (size_t x = 0; x < w; ++x) out[3 * x] = clip8(s[x]);
      }
    }
    return true;
  });
}

// grok's library keeps the decoded image, as OpenJPEG's does.
bool decode_grok_image(const std::vector<QX_BYTE>& bytes) {
  return with_grok_image(bytes, [](const grk_image&) { return true; });
}

// A run started by fresh_peak_kb: decodes, reports its peak and ends before main.
[[maybe_unused]] const bool peak_run = [] {
  const char* request = std::getenv(kPeakVariable);
  if (!request) return false;
  const std::string text = request;
  const size_t space = text.find(' ');
  const std::string decoder = text.substr(0, space);
  const std::vector<QX_BYTE> bytes = load_stream(text.substr(space + 1).c_str());
  bool ok = !bytes.empty();
  if (ok && decoder == "qx") ok = decode_qx_rows(bytes);
  else if (ok && decoder == "openjpeg") ok = decode_peer_image(bytes);
  else if (ok && decoder == "grok") ok = decode_grok_image(bytes);
  else ok = ok && decoder == "none";
  std::printf("%ld\n", own_peak_kb());
  std::fflush(stdout);
  _exit(ok ? 0 : 1);
}();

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
// The CPU column counts every thread of the process: OpenJPEG decodes on a worker thread even
// when given one, and on a busy machine CPU time is the steadier measure.
BENCHMARK(DecodeNamed<kStreams, decode_qx>)
    ->Name("jpx_decode_4096_rgb/qx")
    ->DenseRange(0, 3)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->Iterations(3);
BENCHMARK(DecodeNamed<kStreams, decode_peer>)
    ->Name("jpx_decode_4096_rgb/peer")
    ->DenseRange(0, 3)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->Iterations(3);
// Arguments: 0 a 16384 x 16384 gray image in one tile (PCRL, 128 x 128 precincts), 1 the
// 4096 x 4096 RGB image in 64 x 64 tiles; both lossless.
BENCHMARK(PeakMemory)
    ->Name("jpx_peak_memory")
    ->DenseRange(0, 1)
    ->Unit(benchmark::kSecond)
    ->Iterations(1);
BENCHMARK(DecodeNamed<kStreams, decode_grok>)
    ->Name("jpx_decode_4096_rgb/peer_grok")
    ->DenseRange(0, 3)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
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
