/*
 * Draws a repeatable 1-bit page: a fixed-seed generator chooses word lengths, glyph sizes and one
 * of four stroke shapes, and each ink pixel is set as one bit through a bounds-checked setter.
 */
#include "text_page.h"

#include <random>

std::vector<uint8_t> MakeTextPage(int width, int height) {
  const int pitch = (width + 7) / 8;
  std::vector<uint8_t> page(static_cast<size_t>(pitch) * height, 0);
  // Pixels beyond width or height are skipped, so padding bits stay 0: at width 10 the pitch is 2,
  // and only bits 0x80 and 0x40 of the second byte can be set.
  auto set = [&](int x, int y) {
    if (x < width && y < height)
      page[static_cast<size_t>(y) * pitch + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
  };
  std::mt19937 rng(42);
  // Lines step 62 rows, 21 more than the tallest glyph (34 + 7 = 41).
  for (int top = 200; top + 60 < height - 200; top += 62) {
    int x = 250;
    while (x < width - 300) {
      int letters = 2 + static_cast<int>(rng() % 8);
      for (int l = 0; l < letters && x < width - 300; ++l) {
        int w = 18 + static_cast<int>(rng() % 14), h = 34 + static_cast<int>(rng() % 8);
        int shape = static_cast<int>(rng() % 4);
        for (int dy = 0; dy < h; ++dy) {
          for (int dx = 0; dx < w; ++dx) {
            int cx = dx - w / 2, cy = dy - h / 2;
            bool ink = false;
            switch (shape) {
              case 0: ink = dx < 5 || dy > h - 5; break;  // L
              case 1:
                ink = (cx * cx * 4 / (w * w / 4 + 1) + cy * cy * 4 / (h * h / 4 + 1)) / 4 == 0 &&
                      (cx * cx * 9 / (w * w / 4 + 1) + cy * cy * 9 / (h * h / 4 + 1)) / 4 > 0;
                break;  // o
              case 2:
                ink = dx < 5 || dx >= w - 5 || (dy > h / 2 - 3 && dy < h / 2 + 2);
                break;                                                              // H
              default: ink = (dx >= w / 2 - 3 && dx < w / 2 + 2) || dy < 5; break;  // T
            }
            if (ink) set(x + dx, top + dy);
          }
        }
        // Letters are 4 columns apart, and words are 22 columns further apart.
        x += w + 4;
      }
      x += 22;
    }
  }
  return page;
}
