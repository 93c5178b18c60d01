#ifndef GRAPHICS_DIB_BITMAP_H_
#define GRAPHICS_DIB_BITMAP_H_

#include <cstdint>

#include "graphics/base_deps.h"

// Pixel formats: attribute flags * 256 + bits per pixel.
enum QX_DIBFormat : int {
  QX_DIB_Invalid = 0,
  QX_DIB_1bppRgb = 0x001,
  QX_DIB_8bppRgb = 0x008,
  QX_DIB_Rgb = 0x018,
  QX_DIB_Rgb32 = 0x020,
  QX_DIB_BitMask = 0x101,
  QX_DIB_ByteMask = 0x108,
  QX_DIB_8bppRgba = 0x208,
  QX_DIB_Rgba = 0x218,
  QX_DIB_Argb = 0x220,
  QX_DIB_1bppCmyk = 0x401,
  QX_DIB_8bppCmyk = 0x408,
  QX_DIB_Cmyk = 0x420,
  QX_DIB_8bppCmyka = 0x608,
  QX_DIB_Cmyka = 0x620,
};

enum : unsigned {
  QX_DIBFLAG_MASK = 0x1,
  QX_DIBFLAG_ALPHA = 0x2,
  QX_DIBFLAG_CMYK = 0x4,
};

enum QX_DIBChannel : int {
  QX_DIBChannel_Red = 1,
  QX_DIBChannel_Green = 2,
  QX_DIBChannel_Blue = 3,
  QX_DIBChannel_Cyan = 4,
  QX_DIBChannel_Magenta = 5,
  QX_DIBChannel_Yellow = 6,
  QX_DIBChannel_Black = 7,
  QX_DIBChannel_Alpha = 8,
};

inline void QX_ArgbDecode(uint32_t argb, int& a, int& r, int& g, int& b) {
  a = static_cast<int>(argb >> 24);
  r = static_cast<int>((argb >> 16) & 0xFF);
  g = static_cast<int>((argb >> 8) & 0xFF);
  b = static_cast<int>(argb & 0xFF);
}

// Splits 0xAARRGGBB into its alpha and a Windows COLORREF 0x00BBGGRR.
inline void QX_ArgbToColorRef(uint32_t argb, int& alpha, uint32_t& colorref) {
  alpha = static_cast<int>(argb >> 24);
  colorref = ((argb & 0xFF) << 16) | (argb & 0xFF00) | ((argb >> 16) & 0xFF);
}

// Lays a colour out as a 4-byte pixel holds it: C, M, Y, K for CMYK, else B, G, R, A.
inline void QX_ColorToPixelBytes(uint32_t color, bool cmyk, uint8_t bytes[4]) {
  for (int i = 0; i < 4; ++i) {
    const int shift = cmyk ? 24 - 8 * i : 8 * i;
    bytes[i] = static_cast<uint8_t>(color >> shift);
  }
}

class CQX_DIBitmap;
struct CQX_ClipRegion;

// Read-only bitmap interface. Width, height and pitch are read directly by callers.
class CQX_DIBSource : public CQX_Object {
 public:
  virtual ~CQX_DIBSource();
  virtual uint8_t* GetBuffer() const { return nullptr; }
  virtual uint8_t* GetScanline(int row) const = 0;
  virtual int AdvanceToScanline(int /*row*/, IQX_PauseCheck* /*pause*/) const { return 0; }
  virtual void SampleScanline(int row, uint8_t* dest, int dest_bpp, int dest_width, bool flip,
                              int clip_left, int clip_width) const = 0;
  virtual void SetSampleSize(int /*a*/, int /*b*/) {}

  int GetWidth() const { return width; }
  int GetHeight() const { return height; }
  int GetPitch() const { return pitch; }
  int GetBPP() const { return bpp; }
  int GetFormat() const { return static_cast<int>(alpha_flag * 256 + static_cast<unsigned>(bpp)); }
  bool IsAlphaMask() const { return (alpha_flag & QX_DIBFLAG_MASK) != 0; }
  bool HasAlpha() const { return (alpha_flag & QX_DIBFLAG_ALPHA) != 0; }
  bool IsCmykImage() const { return (alpha_flag & QX_DIBFLAG_CMYK) != 0; }
  int GetPaletteSize() const { return bpp == 1 ? 2 : (bpp == 8 ? 256 : 0); }
  const uint32_t* GetPalette() const { return palette; }
  CQX_DIBitmap* GetAlphaMask() const { return alpha_mask; }

  uint32_t GetPaletteArgb(int index) const;
  void SetPaletteEntry(int index, uint32_t color);
  int FindPaletteIndex(uint32_t color) const;
  void CopyPalette(const uint32_t* colors, int count);
  // Fills `palette` (GetPaletteSize() entries) with the implicit default palette.
  void BuildDefaultPalette(uint32_t* palette) const;

  CQX_DIBitmap* Clone(const QX_IntRect* clip = nullptr) const;
  CQX_DIBitmap* ExtractAlpha(const QX_IntRect* clip = nullptr) const;
  CQX_DIBitmap* MirroredCopy(bool flip_x, bool flip_y) const;
  // A resized copy of the part `clip` of a width x height result; negative sizes mirror.
  CQX_DIBitmap* StretchedCopy(int width, int height, uint32_t flags,
                              const QX_IntRect* clip = nullptr) const;
  CQX_DIBitmap* ConvertedCopy(int format, const QX_IntRect* clip = nullptr,
                              void* icc_transform = nullptr) const;
  CQX_DIBitmap* SwapXY(bool flip_x, bool flip_y, const QX_IntRect* clip = nullptr) const;

  CQX_DIBitmap* alpha_mask = nullptr;
  int width = 0;
  int height = 0;
  int bpp = 0;
  unsigned alpha_flag = 0;
  int pitch = 0;
  uint32_t* palette = nullptr;

 protected:
  CQX_DIBSource() = default;
  CQX_DIBSource(const CQX_DIBSource&) = delete;
  CQX_DIBSource& operator=(const CQX_DIBSource&) = delete;
  // Allocates the palette with the default entries when there is none; false when memory fails.
  bool EnsurePalette();
  // Clips `rect` (or the whole bitmap for null) to the bitmap; false when nothing is left.
  bool ClipToBitmap(const QX_IntRect* clip, QX_IntRect& rect) const;
};

// A new zeroed bitmap, or null when it cannot be made.
CQX_DIBitmap* QX_NewDIBitmap(int width, int height, int format);

class CQX_DIBitmap : public CQX_DIBSource {
 public:
  CQX_DIBitmap() = default;
  ~CQX_DIBitmap() override;

  bool Create(int width, int height, int format, uint8_t* external_buffer = nullptr, int pitch = 0);
  uint8_t* GetBuffer() const override { return buffer; }
  uint8_t* GetScanline(int row) const override;
  void SampleScanline(int row, uint8_t* dest, int dest_bpp, int dest_width, bool flip,
                      int clip_left, int clip_width) const override;

  void Clear(uint32_t color);
  bool CreateAlphaMask();
  bool CopyAlphaMaskFrom(const CQX_DIBSource* mask, const QX_IntRect* clip = nullptr);
  bool FillChannel(int channel, int value);
  bool CopyChannelFrom(int dest_channel, const CQX_DIBSource* source, int source_channel);
  void ClipTransferRect(int& dest_left, int& dest_top, int& width, int& height, int src_width,
                        int src_height, int& src_left, int& src_top,
                        const QX_IntRect* clip_box) const;
  bool TransferFrom(int dest_left, int dest_top, int width, int height, const CQX_DIBSource* source,
                    int src_left, int src_top, void* icc_transform = nullptr);
  bool ConvertFormat(int format, void* icc_transform = nullptr);
  // Draws `source` over this bitmap with a blend mode, clip and byte order (dib_composite.cpp).
  bool CompositeBitmap(int dest_left, int dest_top, int width, int height,
                       const CQX_DIBSource* source, int src_left, int src_top, int blend,
                       const CQX_ClipRegion* clip, bool rgb_byte_order, void* icc_transform);
  // Draws one colour through a 1-bit or 8-bit mask; CMYK colours when bits 8-15 of the flags
  // are set, with their alpha in bits 0-7.
  bool CompositeMask(int dest_left, int dest_top, int width, int height, const CQX_DIBSource* mask,
                     uint32_t color, int src_left, int src_top, int blend,
                     const CQX_ClipRegion* clip, bool rgb_byte_order, int color_flags,
                     void* icc_transform);

  uint8_t* buffer = nullptr;
  bool ext_buf = false;

 private:
  void Reset();
  // Converts this bitmap so that `channel` can be written: colour channels need 24 or 32 bpp
  // (`plain_rgb` for plain RGB), alpha a byte mask or an alpha format. False when that fails.
  bool PrepareChannel(int channel, int plain_rgb);
};

// A bitmap that shares a source's pixels when it has a buffer, else a private clone.
class CQX_DIBitmapRef {
 public:
  explicit CQX_DIBitmapRef(const CQX_DIBSource* source);
  ~CQX_DIBitmapRef();
  CQX_DIBitmapRef(const CQX_DIBitmapRef&) = delete;
  CQX_DIBitmapRef& operator=(const CQX_DIBitmapRef&) = delete;
  CQX_DIBitmap* Get() const { return bitmap_; }

 private:
  CQX_DIBitmap* bitmap_ = nullptr;
};

// A mask bitmap with a reference count kept beside its own fields.
class CQX_CountedBitmap : public CQX_DIBitmap {
 public:
  int ref_count = 0;
};

// A counted reference to a shared mask; the last reference deletes it.
class CQX_CountedBitmapRef {
 public:
  CQX_CountedBitmapRef() = default;
  explicit CQX_CountedBitmapRef(CQX_CountedBitmap* bitmap) { Take(bitmap); }
  CQX_CountedBitmapRef(const CQX_CountedBitmapRef& other) { Take(other.bitmap_); }
  CQX_CountedBitmapRef& operator=(const CQX_CountedBitmapRef& other);
  ~CQX_CountedBitmapRef() { Release(); }
  CQX_CountedBitmap* Get() const { return bitmap_; }
  void Release();

 private:
  void Take(CQX_CountedBitmap* bitmap);
  CQX_CountedBitmap* bitmap_ = nullptr;
};

class IQX_ScanlineComposer {
 public:
  virtual void ComposeScanline(int row, const uint8_t* pixels, const uint8_t* alpha) = 0;
  virtual bool BeginBitmap(int width, int height, int format, const uint32_t* palette) = 0;

 protected:
  ~IQX_ScanlineComposer() = default;
};

// Collects composed rows into a new bitmap.
class CQX_BitmapStorer : public IQX_ScanlineComposer, public CQX_Object {
 public:
  CQX_BitmapStorer() = default;
  virtual ~CQX_BitmapStorer();
  void ComposeScanline(int row, const uint8_t* pixels, const uint8_t* alpha) override;
  bool BeginBitmap(int width, int height, int format, const uint32_t* palette) override;
  CQX_DIBitmap* GetBitmap() const { return bitmap_; }
  CQX_DIBitmap* Detach();

 private:
  CQX_DIBitmap* bitmap_ = nullptr;
};

#endif  // GRAPHICS_DIB_BITMAP_H_
