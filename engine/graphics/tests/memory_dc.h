// A memory DC over a top-down 32-bit DIB section: the device the Windows driver tests draw on.
#ifndef GRAPHICS_TESTS_MEMORY_DC_H_
#define GRAPHICS_TESTS_MEMORY_DC_H_

#include <windows.h>

#include <cstdint>

class MemoryDC {
 public:
  MemoryDC(int width, int height) {
    dc_ = CreateCompatibleDC(nullptr);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    dib_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    pixels_ = static_cast<uint8_t*>(bits);
    if (dib_) old_ = SelectObject(dc_, dib_);
  }
  ~MemoryDC() {
    if (dib_) {
      SelectObject(dc_, old_);
      DeleteObject(dib_);
    }
    DeleteDC(dc_);
  }
  MemoryDC(const MemoryDC&) = delete;
  MemoryDC& operator=(const MemoryDC&) = delete;

  HDC dc() const { return dc_; }
  // Blue, green, red, unused bytes per pixel, rows top-down; null when the DIB could not be made.
  uint8_t* pixels() const { return pixels_; }

 private:
  HDC dc_ = nullptr;
  HBITMAP dib_ = nullptr;
  HGDIOBJ old_ = nullptr;
  uint8_t* pixels_ = nullptr;
};

#endif  // GRAPHICS_TESTS_MEMORY_DC_H_
