// Line-by-line image decoders: the caller asks for line n and may ask again for earlier lines.
#ifndef CODEC_SCANLINE_DECODER_H_
#define CODEC_SCANLINE_DECODER_H_

#include <cstdint>

#include "base/memory_manager.h"
#include "base/pause_check.h"
#include "codec/codec_interfaces.h"

// Keeps geometry, position and the optional cache of decoded lines; subclasses decode the next
// line and return to the start.
class CCodec_ScanlineDecoder : public ICodec_ScanlineDecoder, public CQX_Object {
 public:
  CCodec_ScanlineDecoder() = default;
  ~CCodec_ScanlineDecoder() override;
  CCodec_ScanlineDecoder(const CCodec_ScanlineDecoder&) = delete;
  CCodec_ScanlineDecoder& operator=(const CCodec_ScanlineDecoder&) = delete;

  int GetSourceOffset() override { return -1; }
  void DownScale(int width, int height) override;
  const uint8_t* GetScanline(int line) override;
  int SkipToScanline(int line, IQX_PauseCheck* pause) override;
  int GetWidth() override { return output_width_; }
  int GetHeight() override { return output_height_; }
  int GetComponentCount() override { return components_; }
  int GetBitsPerComponent() override { return bits_per_component_; }
  int IsColorTransformed() override { return color_transformed_; }
  void ClearLineCache() override;

  // For the subclasses: restart at line 0 (0 = cannot), decode the next line into the
  // subclass's buffer (null at the end or on an error), and learn of a down-scale first.
  virtual int Rewind() = 0;
  virtual const uint8_t* DecodeNextLine() = 0;
  virtual void OnDownScale(int /*width*/, int /*height*/) {}

 protected:
  // Records the geometry every decoder starts from (output size = image size). 0 and nothing
  // recorded when a dimension is not positive; else the bits in one row, which cannot wrap.
  uint64_t SetGeometry(int width, int height, int components, int bits_per_component);

  int width_ = 0;
  int height_ = 0;
  int output_width_ = 0;
  int output_height_ = 0;
  int components_ = 0;
  int bits_per_component_ = 0;
  int pitch_ = 0;
  int color_transformed_ = 0;
  int next_line_ = -1;
  const uint8_t* last_line_ = nullptr;

 private:
  // The cache is one block: a header of width, height and lines held, then the lines.
  static constexpr size_t kCacheHeader = 16;

  const uint8_t* DecodeLine();
  bool CacheHolds(int line) const;
  uint8_t* CachedLine(int line) const;

  uint8_t* cache_ = nullptr;
};

#endif  // CODEC_SCANLINE_DECODER_H_
