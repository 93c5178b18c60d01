// Decoding of inline-image data inside content streams.
#ifndef PDF_INLINE_IMAGE_H_
#define PDF_INLINE_IMAGE_H_

#include <cstdint>

#include "base/string_span.h"
#include "codec/scanline_decoder.h"
#include "pdf/pdf_object.h"

// In-memory stream that takes the data (QX_Allocate'd) and the dictionary; on failure both are
// freed and the result is null.
CPDF_StreamObject* PDF_NewMemoryStream(uint8_t* data, uint32_t size, CPDF_DictObject* dict);

// Decodes inline-image data with one filter. *size carries the expected size in and the decoded
// size out. Source bytes consumed, or -1.
int PDF_DecodeInlineImage(const uint8_t* source, uint32_t source_size, int width, int height,
                          const CQX_ByteSpan& filter, const CPDF_DictObject* params,
                          uint8_t** out_data, uint32_t* size);

// Reads every line of the decoder into one buffer and destroys the decoder. The decoder's
// source offset, or -1.
int PDF_DecodeAllScanlines(ICodec_ScanlineDecoder* decoder, uint8_t** out_data, uint32_t* out_size);

#endif  // PDF_INLINE_IMAGE_H_
