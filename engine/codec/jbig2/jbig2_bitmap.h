// The 1-bit image of the JBIG2 decoder: pages, regions, symbols and patterns. Rows are
// most-significant-bit first, 1 = black, strides a multiple of 4 bytes.
#ifndef CODEC_JBIG2_JBIG2_BITMAP_H_
#define CODEC_JBIG2_JBIG2_BITMAP_H_

#include <cstdint>

#include "codec/jbig2/jbig2_module_interface.h"

enum JBig2ComposeOp {
  JBIG2_COMPOSE_OR = 0,
  JBIG2_COMPOSE_AND = 1,
  JBIG2_COMPOSE_XOR = 2,
  JBIG2_COMPOSE_XNOR = 3,
  JBIG2_COMPOSE_REPLACE = 4,
};

struct JBig2Rect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};

// The largest bitmap the decoder makes; a sum of bitmaps that belong together is held to it too.
constexpr int64_t kJBig2MaxBitmapBytes = 0x6400000;

// Whether a bitmap of this size would be refused its rows for its width or its bytes (an empty
// size is not too large).
bool JBig2_BitmapTooLarge(int32_t width, int32_t height);

class CJBig2_Bitmap {
 public:
  // Without rows when the size is empty, too wide or kJBig2MaxBitmapBytes or more.
  CJBig2_Bitmap(CJBig2_Module* module, int32_t width, int32_t height);
  // Wraps the caller's rows; they are not released with the bitmap.
  CJBig2_Bitmap(CJBig2_Module* module, int32_t width, int32_t height, int32_t stride,
                uint8_t* rows);
  CJBig2_Bitmap(CJBig2_Module* module, const CJBig2_Bitmap& other);
  ~CJBig2_Bitmap() { ReleaseRows(); }
  CJBig2_Bitmap(const CJBig2_Bitmap&) = delete;
  CJBig2_Bitmap& operator=(const CJBig2_Bitmap&) = delete;

  CJBig2_Module* module() const { return module_; }
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  int32_t stride() const { return stride_; }
  uint8_t* rows() const { return rows_; }
  bool HasRows() const { return rows_ != nullptr; }

  void ReleaseRows();
  // Hands the rows to the caller, who frees them through the engine allocator.
  uint8_t* DetachRows();

  int GetPixel(int32_t x, int32_t y) const;
  int SetPixel(int32_t x, int32_t y, int value);
  // A source row outside the bitmap clears the destination row.
  void CopyLine(int32_t destination_row, int32_t source_row);
  void Fill(bool black);
  // Null when the size is empty; the rectangle's rows must lie inside this bitmap.
  CJBig2_Bitmap* SubImage(int32_t x, int32_t y, int32_t width, int32_t height) const;
  void Expand(int32_t new_height, bool black);

  int ComposeTo(CJBig2_Bitmap* destination, int32_t x, int32_t y, JBig2ComposeOp op) const;
  // Only the source pixels inside the rectangle take part; its top-left corner lands at (x, y).
  int ComposeTo(CJBig2_Bitmap* destination, int32_t x, int32_t y, JBig2ComposeOp op,
                const JBig2Rect& source_rect) const;
  int ComposeFrom(int32_t x, int32_t y, const CJBig2_Bitmap* source, JBig2ComposeOp op);

 private:
  int ComposeRect(CJBig2_Bitmap* destination, int32_t x, int32_t y, JBig2ComposeOp op, int32_t left,
                  int32_t top, int32_t right, int32_t bottom) const;

  CJBig2_Module* module_;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t stride_ = 0;
  uint8_t* rows_ = nullptr;
  int32_t owns_rows_ = 0;
};

#endif  // CODEC_JBIG2_JBIG2_BITMAP_H_
