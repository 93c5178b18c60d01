#ifndef JPX_TESTS_MARKER_REWRITE_H_
#define JPX_TESTS_MARKER_REWRITE_H_

#include <cstdint>
#include <string>
#include <vector>

// A code-stream written again with every parameter segment (SIZ, COD, COC, QCD, QCC, RGN, POC,
// CRG) of its main and tile-part headers produced by the parameter objects' writers from what
// the headers were read into; the tile data and every other segment stay as they were (TLM is
// dropped, since header lengths may change).
struct rewritten_stream {
  std::vector<uint8_t> bytes;
  int segments_written = 0;  // parameter segments the writers produced
  int segments_dropped = 0;  // left out because they add nothing to their reference
  // Segments written without a reference that differ from the stream's own bytes.
  std::vector<std::string> differences;
};

// With `with_refs`, each object is written against the object it would otherwise inherit from,
// and a segment that adds nothing is left out. False with `error` set when reading or writing
// failed.
bool rewrite_parameter_segments(const std::vector<uint8_t>& stream, bool with_refs,
                                rewritten_stream& out, std::string& error);

#endif  // JPX_TESTS_MARKER_REWRITE_H_
