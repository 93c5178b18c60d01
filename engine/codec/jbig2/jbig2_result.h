// The results of the JBIG2 decoder's steps: 0 for success, a negative code naming what went wrong.
// Callers mostly test for 0; the codes tell a failed file apart in tests and logs.
#ifndef CODEC_JBIG2_JBIG2_RESULT_H_
#define CODEC_JBIG2_JBIG2_RESULT_H_

#include <cstdint>

enum JBig2Result : int32_t {
  JBIG2_SUCCESS = 0,
  // Out of memory, no stream to decode, or a page that cannot be handed over.
  JBIG2_ERROR_FAILED = -1,
  // A read past the end of the data (bit and byte reads, Huffman codes).
  JBIG2_ERROR_END_OF_DATA = -1,
  // A file or segment header, or a fixed field of segment data, runs past the end.
  JBIG2_ERROR_TOO_SHORT = -2,
  // A value out of range, a missing referred segment or table, or data that does not decode.
  JBIG2_ERROR_DATA = -3,
  // The file does not start with the JBIG2 signature.
  JBIG2_ERROR_NOT_JBIG2 = -4,
  // The stream organisation is none the decoder knows.
  JBIG2_ERROR_ORGANISATION = -5,
  // More referred segments, symbols or cells than the decoder accepts.
  JBIG2_ERROR_TOO_MANY = -6,
};

#endif  // CODEC_JBIG2_JBIG2_RESULT_H_
