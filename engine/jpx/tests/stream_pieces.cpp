/*
 * Splits a JPEG 2000 code-stream into its main-header segments, its tile-parts and the bytes after
 * them, and joins such pieces back into a stream. split_stream reads segments with read_segments
 * up to a stop marker: SOT for the main header, then SOD for each tile-part header. join_stream
 * writes the pieces back in the same order, recomputing each Psot, and make_segment builds a
 * segment in the stored form so tests can add or replace headers.
 */
#include "stream_pieces.h"

#include <cstddef>

namespace {

// Big-endian 16-bit read with no bounds check; callers check that pos + 1 lies inside s.
int word_at(const std::vector<uint8_t>& s, size_t pos) { return (s[pos] << 8) | s[pos + 1]; }

bool read_segments(const std::vector<uint8_t>& s, size_t& pos, int stop,
                   std::vector<stream_segment>& out) {
  while (pos + 4 <= s.size() && word_at(s, pos) != stop) {
    stream_segment seg;
    seg.code = word_at(s, pos);
    // The length field counts itself and the body but not the marker, hence the 2: a length of 6
    // at pos 10 ends the segment at 18.
    size_t end = pos + 2 + word_at(s, pos + 2);
    if (end > s.size()) return false;
    seg.bytes.assign(s.begin() + static_cast<std::ptrdiff_t>(pos),
                     s.begin() + static_cast<std::ptrdiff_t>(end));
    out.push_back(seg);
    pos = end;
  }
  // True when at least the stop marker's two bytes remain; pos is left on that marker.
  return pos + 2 <= s.size();
}

void append(std::vector<uint8_t>& out, const std::vector<uint8_t>& bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

}  // namespace

bool split_stream(const std::vector<uint8_t>& s, stream_pieces& out) {
  out = stream_pieces();
  // Needs the SOC marker 0xFF4F and room for a first marker and length.
  if (s.size() < 4 || word_at(s, 0) != 0xFF4F) return false;
  size_t pos = 2;
  if (!read_segments(s, pos, 0xFF90, out.main)) return false;
  while (pos + 12 <= s.size() && word_at(s, pos) == 0xFF90) {
    stream_tile_part part;
    size_t start = pos;
    // Keeps Isot, Psot, TPsot and TNsot, the eight bytes after the SOT marker and Lsot; Lsot is
    // written afresh on join.
    part.sot.assign(s.begin() + static_cast<std::ptrdiff_t>(pos + 4),
                    s.begin() + static_cast<std::ptrdiff_t>(pos + 12));
    size_t psot = (static_cast<size_t>(word_at(part.sot, 2)) << 16) | word_at(part.sot, 4);
    // Psot 0 means the tile-part runs to the end of the stream less the two-byte EOC marker.
    size_t end = psot ? start + psot : s.size() - 2;
    pos += 12;
    if (!read_segments(s, pos, 0xFF93, part.header) || end > s.size() || pos + 2 > end)
      return false;
    // The body starts after the two SOD bytes and ends where Psot puts the tile-part's end.
    part.body.assign(s.begin() + static_cast<std::ptrdiff_t>(pos + 2),
                     s.begin() + static_cast<std::ptrdiff_t>(end));
    out.parts.push_back(part);
    pos = end;
  }
  out.tail.assign(s.begin() + static_cast<std::ptrdiff_t>(pos), s.end());
  return true;
}

stream_segment make_segment(int code, const std::vector<uint8_t>& body) {
  stream_segment seg;
  seg.code = code;
  // The length field counts its own two bytes, so a 3-byte body gets length 5.
  size_t length = body.size() + 2;
  seg.bytes = {static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code),
               static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
  append(seg.bytes, body);
  return seg;
}

std::vector<uint8_t> join_stream(const stream_pieces& pieces) {
  std::vector<uint8_t> out = {0xFF, 0x4F};
  for (const stream_segment& seg : pieces.main) append(out, seg.bytes);
  for (const stream_tile_part& part : pieces.parts) {
    std::vector<uint8_t> header;
    for (const stream_segment& seg : part.header) append(header, seg.bytes);
    bool open_ended = word_at(part.sot, 2) == 0 && word_at(part.sot, 4) == 0;
    // 12 bytes of SOT segment plus the 2-byte SOD marker: a 40-byte header and a 100-byte body
    // give Psot 154.
    uint32_t psot = open_ended ? 0 : static_cast<uint32_t>(14 + header.size() + part.body.size());
    std::vector<uint8_t> sot = {0xFF,
                                0x90,
                                0,
                                10,
                                part.sot[0],
                                part.sot[1],
                                static_cast<uint8_t>(psot >> 24),
                                static_cast<uint8_t>(psot >> 16),
                                static_cast<uint8_t>(psot >> 8),
                                static_cast<uint8_t>(psot),
                                part.sot[6],
                                part.sot[7]};
    append(out, sot);
    append(out, header);
    append(out, {0xFF, 0x93});
    append(out, part.body);
  }
  append(out, pieces.tail);
  return out;
}
