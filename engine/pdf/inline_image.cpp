/*
 * Turns the data that follows an inline image's ID operator into a stream object. ReadInlineStream
 * works out the expected size from the image dictionary. It then takes one of three paths: it
 * decodes the data with the first filter through PDF_DecodeInlineImage, or it scans for the EI
 * keyword to copy the still-encoded bytes, or, with no filter, it copies the expected number of
 * raw bytes. PDF_DecodeInlineImage picks a decoder by the filter's full or abbreviated name; the
 * stream decoders report how many bytes they consumed. The fax and JPEG paths instead go through
 * PDF_DecodeAllScanlines, which reads a scanline decoder into one buffer and returns the decoder's
 * source offset.
 */
#include "pdf/inline_image.h"

#include <cstring>

#include "pdf/codec_access.h"
#include "pdf/content_lexer.h"
#include "pdf/stream_filters.h"

namespace {

// Upper bound on the bytes PDF_DecodeAllScanlines will allocate for one decoded image.
constexpr uint64_t kMaxDecodedImage = 0x40000000;
// Keeps bit counts and the expected byte count within int range, so the cast of expected to
// uint32_t keeps its value.
constexpr int64_t kMaxProduct = 0x7FFFFFFF;
constexpr int64_t kMaxBits = 0x7FFFFFF8;

// The uint32 results of the stream decoders, as the signed result of this interface.
int AsConsumed(uint32_t result) { return result > 0x7FFFFFFF ? -1 : static_cast<int>(result); }

}  // namespace

CPDF_StreamObject* PDF_NewMemoryStream(uint8_t* data, uint32_t size, CPDF_DictObject* dict) {
  CPDF_StreamObject* stream = CPDF_StreamObject::Create(data, size, dict);
  if (!stream) {
    QX_Free(data, 0);
    CPDF_Object::Release(dict);
  }
  return stream;
}

// A null decoder, as when the codec module is missing, gives -1 with both outputs cleared.
int PDF_DecodeAllScanlines(ICodec_ScanlineDecoder* decoder, uint8_t** out_data,
                           uint32_t* out_size) {
  *out_data = nullptr;
  *out_size = 0;
  if (!decoder) return -1;
  const int width = decoder->GetWidth();
  const int height = decoder->GetHeight();
  const int components = decoder->GetComponentCount();
  const int bits = decoder->GetBitsPerComponent();
  if (width <= 0 || height <= 0 || components <= 0 || bits <= 0) {
    delete decoder;
    return -1;
  }
  // Rows round up to whole bytes; 1 bit, 1 component and width 10 give (10 + 7) / 8 = 2 bytes per
  // line.
  const uint64_t line_size =
      (static_cast<uint64_t>(bits) * static_cast<uint64_t>(components) * width + 7) / 8;
  const uint64_t total = line_size * static_cast<uint64_t>(height);
  // The sizes are multiplied in 64 bits, so a huge width or height is caught here instead of
  // wrapping; an empty result is rejected too.
  if (total > kMaxDecodedImage || total == 0) {
    delete decoder;
    return -1;
  }
  auto* buffer = static_cast<uint8_t*>(QX_Allocate(static_cast<QX_SIZE>(total), QX_ALLOC_QUIET));
  if (!buffer) {
    delete decoder;
    return -1;
  }
  // Zero-filling means a decoder that stops early with a null scanline leaves the remaining lines
  // blank, and the full total is still reported.
  std::memset(buffer, 0, static_cast<size_t>(total));
  for (int line = 0; line < height; ++line) {
    const uint8_t* row = decoder->GetScanline(line);
    if (!row) break;
    std::memcpy(buffer + line * line_size, row, static_cast<size_t>(line_size));
  }
  // The offset is read before the decoder is deleted; it tells the lexer how far the encoded data
  // ran.
  const int offset = decoder->GetSourceOffset();
  delete decoder;
  *out_data = buffer;
  *out_size = static_cast<uint32_t>(total);
  return offset;
}

int PDF_DecodeInlineImage(const uint8_t* source, uint32_t source_size, int width, int height,
                          const CQX_ByteSpan& filter, const CPDF_DictObject* params,
                          uint8_t** out_data, uint32_t* size) {
  // The incoming *size is the expected decoded size; only Flate receives it, as a hint, and LZW
  // gets 0.
  const uint32_t hint = *size;
  *out_data = nullptr;
  *size = 0;
  if (filter == "CCITTFaxDecode" || filter == "CCF") {
    return PDF_DecodeAllScanlines(PDF_CreateFaxDecoder(source, source_size, width, height, params),
                                  out_data, size);
  }
  if (filter == "ASCII85Decode" || filter == "A85")
    return AsConsumed(PDF_Ascii85Decode(source, source_size, out_data, size));
  if (filter == "ASCIIHexDecode" || filter == "AHx")
    return AsConsumed(PDF_AsciiHexDecode(source, source_size, out_data, size));
  if (filter == "FlateDecode" || filter == "Fl")
    return AsConsumed(
        PDF_FlateOrLzwDecode(false, source, source_size, params, hint, out_data, size));
  if (filter == "LZWDecode" || filter == "LZW")
    return AsConsumed(PDF_FlateOrLzwDecode(true, source, source_size, params, 0, out_data, size));
  if (filter == "RunLengthDecode" || filter == "RL")
    return AsConsumed(PDF_RunLengthDecode(source, source_size, out_data, size));
  if (filter == "DCTDecode" || filter == "DCT") {
    ICodec_JpegModule* jpeg = PDF_GetJpegModule();
    // An empty source or a missing JPEG module fails before anything is allocated.
    if (!jpeg || !source_size) return -1;
    // The JPEG decoder may mend a missing end marker in place: give it a copy, never the
    // content stream itself.
    auto* copy = static_cast<uint8_t*>(QX_Allocate(source_size, QX_ALLOC_QUIET));
    if (!copy) return -1;
    std::memcpy(copy, source, source_size);
    // ColorTransform defaults to 1 when params is absent or lacks the key.
    const int transform = CPDF_DictObject::GetInteger(params, "ColorTransform", 1);
    int result = PDF_DecodeAllScanlines(
        jpeg->CreateDecoder(copy, source_size, width, height, 0, transform), out_data, size);
    // PDF_DecodeAllScanlines has already deleted the decoder, so the copy it read from can be
    // freed now.
    QX_Free(copy, 0);
    return result;
  }
  // Any other filter name is unsupported.
  return -1;
}

CPDF_StreamObject* CPDF_ContentLexer::ReadInlineStream(IPDF_ColorSpaceSource* document,
                                                       CPDF_DictObject* dict,
                                                       CPDF_Object* color_space, bool decode) {
  // One whitespace byte after ID separates the operator from the data and is not part of the
  // image.
  if (!dict || position_ >= size_) return nullptr;
  if (IsWhitespace(data_[position_])) ++position_;

  CQX_ByteStr filter;
  CPDF_DictObject* params = nullptr;
  CPDF_ArrayObject* filter_array = dict->GetArray("Filter");
  // Only the first filter of an array is applied, paired with the first DecodeParms entry.
  if (filter_array) {
    filter = filter_array->GetString(0);
    if (CPDF_ArrayObject* param_array = dict->GetArray("DecodeParms"))
      params = param_array->GetDict(0);
  } else {
    filter = dict->GetString("Filter");
    params = dict->GetDict("DecodeParms");
  }

  const int width = dict->GetInteger("Width");
  const int height = dict->GetInteger("Height");
  // Negative sizes describe no image; they would turn the products below into huge values.
  if (width < 0 || height < 0) return nullptr;
  // Without a colour space a row holds one bit per pixel, so its bit count is the width.
  int64_t bits = width;
  if (color_space) {
    // Components the document cannot count are taken as 3. Example: width 100, BitsPerComponent 8
    // and 3 components give 2400 bits, 300 bytes per row, and height 50 expects 15000 bytes.
    int components = document ? document->CountComponents(color_space) : 0;
    if (components <= 0) components = 3;
    const int bpc = dict->GetInteger("BitsPerComponent");
    if (bpc < 0) return nullptr;
    bits = static_cast<int64_t>(bpc) * width;
    // Each product is checked before the next multiplication, so the running value stays far
    // inside int64_t.
    if (bits > kMaxProduct) return nullptr;
    bits *= components;
    if (bits > kMaxProduct) return nullptr;
  }
  if (bits > kMaxBits) return nullptr;
  const int64_t expected64 = static_cast<int64_t>(height) * ((bits + 7) / 8);
  if (expected64 > kMaxProduct) return nullptr;
  const uint32_t expected = static_cast<uint32_t>(expected64);

  uint8_t* data = nullptr;
  uint32_t data_size = 0;
  const uint32_t start = position_;
  if (!filter.IsEmpty()) {
    uint32_t decoded_size = expected;
    uint8_t* decoded = nullptr;
    const int consumed = PDF_DecodeInlineImage(data_ + start, size_ - start, width, height, filter,
                                               params, &decoded, &decoded_size);
    if (consumed < 0) {
      QX_Free(decoded, 0);
      return nullptr;
    }
    // A decoder that claims more than remains is clamped to the end of the content.
    const uint32_t end = static_cast<uint32_t>(consumed) > size_ - start
                             ? size_
                             : start + static_cast<uint32_t>(consumed);
    // Decoded data replaces the encoded bytes, so the first filter and its parameters are removed
    // and the dictionary describes what the stream now holds; any later filters stay.
    if (decode) {
      position_ = end;
      data = decoded;
      data_size = decoded_size;
      if (filter_array) {
        filter_array->RemoveAt(0);
        if (CPDF_ArrayObject* param_array = dict->GetArray("DecodeParms")) param_array->RemoveAt(0);
      } else {
        dict->RemoveAt("Filter");
        dict->RemoveAt("DecodeParms");
      }
    } else {
      // To keep the encoded form, the decode result only served to find where the data ends; the
      // lexer then walks elements until EI and takes the bytes up to the end of the last element
      // before it.
      QX_Free(decoded, 0);
      position_ = end;
      uint32_t last_end = end;
      for (;;) {
        const CPDF_ContentElement element = ParseNextElement();
        if (element == CPDF_ContentElement::EndOfData) break;
        if (element == CPDF_ContentElement::Keyword && GetWord() == "EI") break;
        last_end = position_;
      }
      // Parsing can leave an object in last_object_; it is released so the scan leaves none
      // behind.
      CPDF_Object::Release(last_object_);
      last_object_ = nullptr;
      data_size = last_end - start;
      if (data_size) {
        data = static_cast<uint8_t*>(QX_Allocate(data_size, QX_ALLOC_QUIET));
        if (!data) return nullptr;
        std::memcpy(data, data_ + start, data_size);
      }
      position_ = last_end;
    }
  } else {
    // Unfiltered data is exactly the expected size, cut short at the end of the content.
    data_size = expected < size_ - start ? expected : size_ - start;
    if (data_size) {
      data = static_cast<uint8_t*>(QX_Allocate(data_size, QX_ALLOC_QUIET));
      if (!data) return nullptr;
      std::memcpy(data, data_ + start, data_size);
    }
    position_ = start + data_size;
  }
  // Length records the bytes actually stored, which may differ from the expected size.
  dict->SetInteger("Length", static_cast<int>(data_size));
  // Without a stream the dictionary stays the caller's, as on every other failure here.
  CPDF_StreamObject* stream = CPDF_StreamObject::Create(data, data_size, dict);
  if (!stream) QX_Free(data, 0);
  return stream;
}
