#ifndef JPX_TESTS_JPX_DECODE_HELPER_H_
#define JPX_TESTS_JPX_DECODE_HELPER_H_

#include <cstdint>
#include <string>
#include <vector>

// One decoded component: samples at the component's own (reduced) size.
struct decoded_component {
  int width = 0;
  int height = 0;
  int precision = 0;
  bool is_signed = false;
  std::vector<int32_t> samples;
};

// Decodes a whole code-stream tile by tile through the code-stream object and its line engines,
// applying the tile's colour transform, into integer samples (irreversible data rounded).
// False (with `error` set) when the decoder raised an error.
// With `region` (y, x, height, width on the canvas) only that part is decoded; each component
// then starts at the region's first sample.
bool decode_codestream(const std::vector<uint8_t>& bytes, int discard_levels, int max_layers,
                       bool use_shorts, std::vector<decoded_component>& out, std::string& error,
                       const int* region = nullptr);

// Where component `c` starts on its own grid, reduced by `discard_levels`: within `region`, or
// in the whole image. False when the header does not read.
bool component_start(const std::vector<uint8_t>& bytes, int discard_levels, int c,
                     const int* region, int& y, int& x);

class j2k_compressed_source;
// The same over a source of the caller's (a source that cannot seek, or one that counts reads).
// With `located`, the number of tiles some of whose precincts PLT lengths located is put there.
bool decode_codestream_from(j2k_compressed_source& source, int discard_levels, int max_layers,
                            bool use_shorts, std::vector<decoded_component>& out,
                            std::string& error, const int* region = nullptr,
                            int* located = nullptr);

class j2k_codestream;
class jk_tile;
// Components of the code-stream's apparent image, all samples 0.
void size_components(j2k_codestream& cs, std::vector<decoded_component>& out);
// Decodes an open tile into its place in `out` (made by size_components). Decoder errors throw.
void decode_tile(j2k_codestream& cs, jk_tile* tile, bool use_shorts,
                 std::vector<decoded_component>& out);

#endif  // JPX_TESTS_JPX_DECODE_HELPER_H_
