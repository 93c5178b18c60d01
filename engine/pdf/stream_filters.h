// The filter chain of PDF streams and the decoders it runs. Buffers handed out are allocated
// through the engine's memory manager and freed by the caller with QX_Free.
#ifndef PDF_STREAM_FILTERS_H_
#define PDF_STREAM_FILTERS_H_

#include <cstdint>

#include "base/byte_string.h"
#include "codec/scanline_decoder.h"
#include "pdf/pdf_object.h"

constexpr uint32_t kPdfDecodeFailed = 0xFFFFFFFF;

// Runs the general-purpose filters in order and stops at the first image filter, whose name and
// parameters come back. 1 on success, 0 on failure. An unchanged result may be the source itself.
int PDF_DecodeFilters(const uint8_t* source, uint32_t source_size, const CPDF_DictObject* dict,
                      uint8_t** out_data, uint32_t* out_size, CQX_ByteStr* image_encoding,
                      CPDF_DictObject** image_params, uint32_t estimated_size, bool image_access);

// Each returns the source bytes consumed, or kPdfDecodeFailed.
uint32_t PDF_AsciiHexDecode(const uint8_t* source, uint32_t size, uint8_t** out,
                            uint32_t* out_size);
uint32_t PDF_Ascii85Decode(const uint8_t* source, uint32_t size, uint8_t** out, uint32_t* out_size);
uint32_t PDF_RunLengthDecode(const uint8_t* source, uint32_t size, uint8_t** out,
                             uint32_t* out_size);

// The flate module's result (source bytes consumed), or 0xFFFFFFFF for rejected parameters.
uint32_t PDF_FlateOrLzwDecode(bool lzw, const uint8_t* source, uint32_t size,
                              const CPDF_DictObject* params, uint32_t estimated_size, uint8_t** out,
                              uint32_t* out_size);

ICodec_ScanlineDecoder* PDF_CreateFaxDecoder(const uint8_t* source, uint32_t size, int width,
                                             int height, const CPDF_DictObject* params);

#endif  // PDF_STREAM_FILTERS_H_
