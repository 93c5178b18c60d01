// A synthetic page of text for the 1-bit codec benchmarks: rows of words made of strokes and
// bowls of glyph size, as a 300 dpi scan of printed text would show them.
#ifndef BENCH_TEXT_PAGE_H_
#define BENCH_TEXT_PAGE_H_

#include <cstdint>
#include <vector>

// Packed rows of (width + 7) / 8 bytes, most significant bit first, 1 = black.
std::vector<uint8_t> MakeTextPage(int width, int height);

#endif  // BENCH_TEXT_PAGE_H_
