#ifndef JPX_TESTS_STREAM_PIECES_H_
#define JPX_TESTS_STREAM_PIECES_H_

// A code-stream taken apart into its marker segments and tile-parts, so that tests can change
// headers and write the stream again.
#include <cstdint>
#include <vector>

struct stream_segment {
  int code = 0;
  std::vector<uint8_t> bytes;  // whole segment: marker, length field and body
  const uint8_t* body() const { return bytes.data() + 4; }
  int body_length() const { return static_cast<int>(bytes.size()) - 4; }
};

struct stream_tile_part {
  std::vector<uint8_t> sot;  // the 8 bytes after the length field
  std::vector<stream_segment> header;
  std::vector<uint8_t> body;
  int tile() const { return (sot[0] << 8) | sot[1]; }
  int index() const { return sot[6]; }
};

struct stream_pieces {
  std::vector<stream_segment> main;  // after SOC
  std::vector<stream_tile_part> parts;
  std::vector<uint8_t> tail;  // what follows the last tile-part (EOC)
};

// False when the stream does not split into segments and tile-parts.
bool split_stream(const std::vector<uint8_t>& stream, stream_pieces& out);
// The segment with `code` and `body`.
stream_segment make_segment(int code, const std::vector<uint8_t>& body);
// The stream written again, each Psot made to match its tile-part (a Psot of 0 is kept).
std::vector<uint8_t> join_stream(const stream_pieces& pieces);

#endif  // JPX_TESTS_STREAM_PIECES_H_
