// JPEG through libjpeg-turbo's version 6b interface: line-by-line decoders for DCT streams, a
// push reader for callers that feed blocks, header and attribute reading, and encoding.
#ifndef CODEC_JPEG_MODULE_H_
#define CODEC_JPEG_MODULE_H_

#include <cstdint>

#include "codec/codec_interfaces.h"
#include "codec/image_attributes.h"
#include "codec/scanline_decoder.h"

class CQX_DIBSource;
struct CCodec_JpegContext;

// Implements the engine's JPEG module interface; provider_ is the only field it declares, so every
// decode and encode call carries its buffers and sizes as arguments.
class CCodec_JpegModule : public ICodec_JpegModule, public CQX_Object {
 public:
  // Only stores the pointer, replacing any earlier one; passing null clears it.
  void SetProvider(ICodec_JpegProvider* provider) override { provider_ = provider; }
  ICodec_ScanlineDecoder* CreateDecoder(uint8_t* source, uint32_t size, int width, int height,
                                        int components, int color_transform) override;
  int LoadInfo(const uint8_t* source, uint32_t size, int* width, int* height, int* components,
               int* bits_per_component, int* color_transform, uint8_t** icc_data,
               uint32_t* icc_size, CCodec_ImageAttributes* attributes) override;
  int Encode(const CQX_DIBSource* bitmap, uint8_t** out_buffer, uint32_t* out_size, int quality,
             const uint8_t* icc_data, uint32_t icc_size,
             const CCodec_ImageAttributes* attributes) override;
  // The push-reader calls keep no state in the module: each later call takes an untyped context
  // pointer as its first argument.
  void* StartProgressive() override;
  void FinishProgressive(void* context) override;
  void InputData(void* context, const uint8_t* data, uint32_t size) override;
  int ReadHeader(void* context, int* width, int* height, int* components,
                 CCodec_ImageAttributes* attributes) override;
  int StartScanline(void* context, int down_scale) override;
  int ReadScanline(void* context, uint8_t* destination) override;
  uint32_t GetAvailInput(void* context, const uint8_t** avail) override;

 private:
  // Null until SetProvider is called.
  ICodec_JpegProvider* provider_ = nullptr;
};

#endif  // CODEC_JPEG_MODULE_H_
