/*
 * Declares the decoder that owns the reader chain for one JPEG 2000 image (memory source, JP2
 * family and source, code-stream), together with the region decompressor and channel mapping used
 * to write it into a caller's buffer. Open must succeed before Start, and Continue works only
 * after a successful Start. The destructor ends any running decode before the readers are torn
 * down.
 */
#ifndef JPX_JPX_DECODER_H_
#define JPX_JPX_DECODER_H_

#include "base/base_types.h"
#include "base/memory_manager.h"
#include "jpx/j2k_codestream.h"
#include "jpx/j2k_compressed_source.h"
#include "jpx/j2k_region_decompressor.h"
#include "jpx/jp2_family_src.h"
#include "jpx/jp2_source.h"

class IQX_PauseCheck;

// One image being decoded through the JPEG 2000 module, over the caller's input bytes.
class CCodec_JpxDecoder : public CQX_Object {
 public:
  explicit CCodec_JpxDecoder(QX_INT32 raw_components);
  CCodec_JpxDecoder(const CCodec_JpxDecoder&) = delete;
  CCodec_JpxDecoder& operator=(const CCodec_JpxDecoder&) = delete;
  ~CCodec_JpxDecoder();

  bool Open(const QX_BYTE* source, QX_INT32 size);
  void GetInfo(QX_INT32* width, QX_INT32* height, QX_INT32* components, QX_INT32* colours,
               void* info);
  int Start(QX_BYTE* output, QX_INT32 pitch, const QX_BYTE* offsets);
  int Continue(IQX_PauseCheck* pause);
  int Run(QX_BYTE* output, QX_INT32 pitch, const QX_BYTE* offsets);

 private:
  bool OpenAll(const QX_BYTE* source, QX_INT32 size);
  bool BuildMapping();
  void FailOutput();

  j2k_region_decompressor decompressor_;
  j2k_channel_mapping mapping_;
  QX_BYTE* output_ = nullptr;
  // One pointer per channel into output_, allocated by Start and freed by the destructor.
  QX_BYTE** channel_bufs_ = nullptr;
  QX_INT32 channel_count_ = 0;
  QX_INT32 pitch_ = 0;
  jk_region new_region_;
  jk_region incomplete_region_;
  j2k_simple_mem_source* memory_source_ = nullptr;
  jp2_family_src family_;
  jp2_source jp2_;
  // True only after a JP2 header was read; false for raw code-streams.
  bool jp2_open_ = false;
  j2k_codestream codestream_;
  jk_region image_region_;  // the output image, on the grid of its reference component
  QX_INT32 raw_components_ = 0;
  // Set by a successful Start and cleared when Continue finishes or fails.
  bool decoding_ = false;
};

#endif  // JPX_JPX_DECODER_H_
