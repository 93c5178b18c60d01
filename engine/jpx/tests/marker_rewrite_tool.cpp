// Writes a code-stream again through the parameter writers: marker_rewrite_tool IN OUT [refs].
// check_rewritten.py hands the results to opj_decompress, opj_dump and jpylyzer.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "marker_rewrite.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: marker_rewrite_tool IN OUT [refs]\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::vector<uint8_t> stream((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
  rewritten_stream rebuilt;
  std::string error;
  if (!rewrite_parameter_segments(stream, argc > 3 && std::string(argv[3]) == "refs", rebuilt,
                                  error)) {
    std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary);
  out.write(reinterpret_cast<const char*>(rebuilt.bytes.data()),
            static_cast<std::streamsize>(rebuilt.bytes.size()));
  std::printf("%d written, %d left out\n", rebuilt.segments_written, rebuilt.segments_dropped);
  return out ? 0 : 1;
}
