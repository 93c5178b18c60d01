// JPEG through libjpeg-turbo's version 6b interface: line-by-line decoders for DCT streams, a
// push reader for callers that feed blocks, header and attribute reading, and encoding.
#ifndef CODEC_JPEG_MODULE_H_
#define CODEC_JPEG_MODULE_H_

#include <cstdint>

#include "codec/image_attributes.h"
#include "codec/scanline_decoder.h"

class CQX_DIBSource;
struct CCodec_JpegContext;

// An external JPEG implementation; once installed every module operation forwards to it, so its
// calls repeat ICodec_JpegModule's with the decoder as a handle.
class ICodec_JpegProvider {
 public:
  virtual ~ICodec_JpegProvider() = default;
  virtual void* CreateDecoder(uint8_t* source, uint32_t size, int width, int height, int components,
                              int color_transform) = 0;
  virtual void DestroyDecoder(void* handle) = 0;
  virtual void DownScale(void* handle, int width, int height) = 0;
  virtual int Rewind(void* handle) = 0;
  virtual const uint8_t* DecodeNextLine(void* handle) = 0;
  virtual int GetSourceOffset(void* handle) = 0;
  virtual int LoadInfo(const uint8_t* source, uint32_t size, int* width, int* height,
                       int* components, int* bits_per_component, int* color_transform,
                       uint8_t** icc_data, uint32_t* icc_size,
                       CCodec_ImageAttributes* attributes) = 0;
  virtual int Encode(const CQX_DIBSource* bitmap, uint8_t** out_buffer, uint32_t* out_size,
                     int quality, const uint8_t* icc_data, uint32_t icc_size,
                     const CCodec_ImageAttributes* attributes) = 0;
  virtual void* StartProgressive() = 0;
  virtual void FinishProgressive(void* context) = 0;
  virtual void InputData(void* context, const uint8_t* data, uint32_t size) = 0;
  virtual int ReadHeader(void* context, int* width, int* height, int* components,
                         CCodec_ImageAttributes* attributes) = 0;
  virtual int StartScanline(void* context, int down_scale) = 0;
  virtual int ReadScanline(void* context, uint8_t* destination) = 0;
  virtual uint32_t GetAvailInput(void* context, const uint8_t** avail) = 0;
};

class ICodec_JpegModule {
 public:
  virtual ~ICodec_JpegModule() = default;
  virtual void SetProvider(ICodec_JpegProvider* provider) = 0;
  // Reads the data in place for the decoder's life; when they do not end with an end-of-image
  // marker their last two bytes are overwritten with one.
  virtual ICodec_ScanlineDecoder* CreateDecoder(uint8_t* source, uint32_t size, int width,
                                                int height, int components,
                                                int color_transform) = 0;
  // 1 when a header was read. *icc_data (null when there is no valid profile) is the caller's.
  virtual int LoadInfo(const uint8_t* source, uint32_t size, int* width, int* height,
                       int* components, int* bits_per_component, int* color_transform,
                       uint8_t** icc_data, uint32_t* icc_size,
                       CCodec_ImageAttributes* attributes) = 0;
  // 1 with a buffer the caller frees, 0 for an unsupported bitmap or a failure.
  virtual int Encode(const CQX_DIBSource* bitmap, uint8_t** out_buffer, uint32_t* out_size,
                     int quality, const uint8_t* icc_data, uint32_t icc_size,
                     const CCodec_ImageAttributes* attributes) = 0;
  virtual void* StartProgressive() = 0;
  virtual void FinishProgressive(void* context) = 0;
  // The block must stay alive until it is consumed or replaced by the next one.
  virtual void InputData(void* context, const uint8_t* data, uint32_t size) = 0;
  // 0 header read, 2 more input needed, 1 error.
  virtual int ReadHeader(void* context, int* width, int* height, int* components,
                         CCodec_ImageAttributes* attributes) = 0;
  // libjpeg's start result; 0 on an error.
  virtual int StartScanline(void* context, int down_scale) = 0;
  // 1 when one line was read.
  virtual int ReadScanline(void* context, uint8_t* destination) = 0;
  // Bytes not yet consumed; *avail gets their start, or null when there are none.
  virtual uint32_t GetAvailInput(void* context, const uint8_t** avail) = 0;
};

class CCodec_JpegModule : public ICodec_JpegModule, public CQX_Object {
 public:
  void SetProvider(ICodec_JpegProvider* provider) override { provider_ = provider; }
  ICodec_ScanlineDecoder* CreateDecoder(uint8_t* source, uint32_t size, int width, int height,
                                        int components, int color_transform) override;
  int LoadInfo(const uint8_t* source, uint32_t size, int* width, int* height, int* components,
               int* bits_per_component, int* color_transform, uint8_t** icc_data,
               uint32_t* icc_size, CCodec_ImageAttributes* attributes) override;
  int Encode(const CQX_DIBSource* bitmap, uint8_t** out_buffer, uint32_t* out_size, int quality,
             const uint8_t* icc_data, uint32_t icc_size,
             const CCodec_ImageAttributes* attributes) override;
  void* StartProgressive() override;
  void FinishProgressive(void* context) override;
  void InputData(void* context, const uint8_t* data, uint32_t size) override;
  int ReadHeader(void* context, int* width, int* height, int* components,
                 CCodec_ImageAttributes* attributes) override;
  int StartScanline(void* context, int down_scale) override;
  int ReadScanline(void* context, uint8_t* destination) override;
  uint32_t GetAvailInput(void* context, const uint8_t** avail) override;

 private:
  ICodec_JpegProvider* provider_ = nullptr;
};

#endif  // CODEC_JPEG_MODULE_H_
