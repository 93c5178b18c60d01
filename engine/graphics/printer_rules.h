#ifndef GRAPHICS_PRINTER_RULES_H_
#define GRAPHICS_PRINTER_RULES_H_

#include <cstdint>

#include "graphics/base_deps.h"
#include "graphics/dib_bitmap.h"

// Printer escapes the drivers use, with their Windows numbers.
enum QX_PrinterEscape : int {
  QX_ESC_QUERYESCSUPPORT = 8,
  QX_ESC_PASSTHROUGH = 19,
  QX_ESC_POSTSCRIPT_DATA = 37,
  QX_ESC_POSTSCRIPT_IDENTIFY = 4117,
  QX_ESC_GET_PS_FEATURESETTING = 4121,
};
constexpr int QX_FEATURESETTING_PSLEVEL = 2;
constexpr int QX_DT_PLOTTER = 0;
constexpr int QX_DT_RASPRINTER = 2;

// The printer as the drivers ask it: its technology and its escapes. The Windows build answers
// through GetDeviceCaps and ExtEscape; tests answer with a scripted printer.
class IQX_PrinterEscapes {
 public:
  virtual int GetTechnology() = 0;
  // ExtEscape: the escape's result; `out` may be null.
  virtual int Escape(int escape, const void* in, int in_size, void* out, int out_size) = 0;

 protected:
  ~IQX_PrinterEscapes() = default;
};

// QUERYESCSUPPORT for one escape.
bool QX_PrinterSupportsEscape(IQX_PrinterEscapes* printer, int escape);

// The printer's PostScript language level; 0 when it does not speak PostScript.
int QX_QueryPostScriptLevel(IQX_PrinterEscapes* printer);

// The PASSTHROUGH packet: a 16-bit little-endian count, then at most this many bytes.
constexpr int QX_PASSTHROUGH_CHUNK = 1024;

// Sends `length` bytes of `text` (negative: zero-terminated) in PASSTHROUGH packets built in
// `buffer` (QX_PASSTHROUGH_CHUNK + 2 bytes).
void QX_SendPassthrough(IQX_PrinterEscapes* printer, uint8_t* buffer, const char* text, int length);

// A copy of a 1-bit bitmap drawn under `matrix` (the image of the unit square, the first row at
// the top of the square), at the bitmap's own resolution: its output rectangle (the unit square's
// image scaled so that it holds as many pixels as the bitmap, rounded outward) goes to `rect`.
// Pixels that map outside the source keep the background: 0 for a mask, 1 otherwise. Null when
// the matrix is singular or the copy cannot be made.
CQX_DIBitmap* QX_TransformedOneBitCopy(const CQX_DIBSource* bitmap, const CQX_Matrix2x3& matrix,
                                       QX_IntRect* rect);

#endif  // GRAPHICS_PRINTER_RULES_H_
