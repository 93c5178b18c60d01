/*
 * Decodes PDF stream data through the filters named in its dictionary. PDF_DecodeFilters walks the
 * chain in order, passing each step's output buffer to the next step and freeing the previous one.
 * It stops at the first image filter and hands back the data decoded so far with that filter's
 * name and parameters. The ASCIIHex, ASCII85 and run-length decoders size their output with a
 * first pass over the input, then decode, and return how many source bytes they consumed. Flate,
 * LZW and CCITT fax work is left to codec modules after their parameters are read and
 * range-checked.
 */
#include "pdf/stream_filters.h"

#include <cstring>

#include "pdf/codec_access.h"

namespace {

// Run-length data whose predicted output reaches this many bytes is refused before anything is
// allocated.
constexpr uint32_t kMaxRunLengthOutput = 0x1400000;

// value is written only when the function returns true.
bool IsHexDigit(uint8_t c, int* value) {
  if (c >= '0' && c <= '9') *value = c - '0';
  else if (c >= 'a' && c <= 'f') *value = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F') *value = c - 'A' + 10;
  else return false;
  return true;
}

// Whitespace, the base-85 digits '!' to 'u', and the 'z' shorthand.
bool IsAscii85Data(uint8_t c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t' || (c >= '!' && c <= 'u') || c == 'z';
}

// The dictionary of a parameter value, a stream's dictionary counting as one.
CPDF_DictObject* ParamsDict(CPDF_Object* value) {
  if (!value) return nullptr;
  if (value->GetType() == PDFOBJ_DICTIONARY) return static_cast<CPDF_DictObject*>(value);
  if (value->GetType() == PDFOBJ_STREAM) return static_cast<CPDF_StreamObject*>(value)->GetDict();
  return nullptr;
}

}  // namespace

uint32_t PDF_AsciiHexDecode(const uint8_t* source, uint32_t size, uint8_t** out,
                            uint32_t* out_size) {
  *out = nullptr;
  *out_size = 0;
  // The first pass finds the closing '>' so the buffer can be sized from the digits before it.
  uint32_t end = size;
  for (uint32_t i = 0; i < size; ++i) {
    if (source[i] == '>') {
      end = i;
      break;
    }
  }
  // end / 2 + 1 bytes covers every digit pair plus an odd final digit.
  auto* buffer = static_cast<uint8_t*>(QX_Allocate(end / 2 + 1, QX_ALLOC_QUIET));
  if (!buffer) return kPdfDecodeFailed;
  uint32_t written = 0;
  bool high = true;
  uint32_t i = 0;
  for (; i < size; ++i) {
    const uint8_t c = source[i];
    if (c == '>') {
      ++i;
      break;
    }
    int digit = 0;
    // Any character that is not a hex digit, such as whitespace, is skipped.
    if (!IsHexDigit(c, &digit)) continue;
    if (high) buffer[written] = static_cast<uint8_t>(digit << 4);
    else buffer[written++] |= static_cast<uint8_t>(digit);
    high = !high;
  }
  if (!high) ++written;  // a lone high digit counts with a low digit of 0
  *out = buffer;
  *out_size = written;
  // For "4F6>", '4' and 'F' give 0x4F, the lone '6' gives 0x60, and the return is 4, just past the
  // '>'.
  return i;
}

uint32_t PDF_Ascii85Decode(const uint8_t* source, uint32_t size, uint8_t** out,
                           uint32_t* out_size) {
  *out = nullptr;
  *out_size = 0;
  if (size == 0) return 0;
  uint32_t run = 0;
  uint32_t zeros = 0;
  // The sizing pass counts the leading data characters: 5 digits give at most 4 bytes, so run
  // bytes suffice for digits, and each 'z' adds 3 more bytes for its 4 zeros.
  while (run < size && IsAscii85Data(source[run])) {
    if (source[run] == 'z') ++zeros;
    ++run;
  }
  if (run == 0) return 0;
  if (zeros > 0x3FFFFFFF) return kPdfDecodeFailed;
  const uint64_t capacity = static_cast<uint64_t>(run) + 3ull * zeros;
  // Capacity is computed in 64 bits and must still fit 32.
  if (capacity > 0xFFFFFFFFull) return kPdfDecodeFailed;
  auto* buffer = static_cast<uint8_t*>(QX_Allocate(static_cast<QX_SIZE>(capacity), QX_ALLOC_QUIET));
  if (!buffer) return kPdfDecodeFailed;

  uint32_t written = 0;
  uint32_t group = 0;
  int digits = 0;
  uint32_t position = 0;
  for (; position < size; ++position) {
    const uint8_t c = source[position];
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
    if (c == 'z') {
      std::memset(buffer + written, 0, 4);
      written += 4;
      group = 0;
      digits = 0;
      continue;
    }
    // Any other character, such as the '~' of the end marker, ends the data.
    if (c < '!' || c > 'u') break;
    group = group * 85 + (c - 33);
    if (++digits == 5) {
      for (int shift = 24; shift >= 0; shift -= 8)
        buffer[written++] = static_cast<uint8_t>(group >> shift);
      group = 0;
      digits = 0;
    }
  }
  if (digits > 0) {
    // A partial group is padded with 'u' digits (value 84), and digits - 1 bytes are kept: 2
    // trailing digits give 1 byte.
    for (int i = digits; i < 5; ++i) group = group * 85 + 84;
    for (int i = 0; i < digits - 1; ++i)
      buffer[written++] = static_cast<uint8_t>(group >> (24 - 8 * i));
  }
  *out = buffer;
  *out_size = written;
  // The stopping character counts as consumed, and a '>' right after it does too, so "~>" is
  // consumed whole.
  uint32_t consumed = position < size ? position + 1 : size;
  if (consumed < size && source[consumed] == '>') ++consumed;
  return consumed;
}

uint32_t PDF_RunLengthDecode(const uint8_t* source, uint32_t size, uint8_t** out,
                             uint32_t* out_size) {
  *out = nullptr;
  *out_size = 0;
  // The first pass adds up output sizes without touching data: a length below 128 copies the next
  // length + 1 bytes, a length above 128 repeats the next byte 257 - length times (254 gives 3),
  // and 128 ends the data.
  uint64_t total = 0;
  for (uint64_t i = 0; i < size;) {
    const uint8_t length = source[i];
    if (length == 128) break;
    if (length < 128) {
      total += length + 1u;
      i += length + 2u;
    } else {
      total += 257u - length;
      i += 2;
    }
    if (total >= kMaxRunLengthOutput) return kPdfDecodeFailed;
  }
  // Empty input fails; the sizing loop never ran for it.
  if (size == 0) return kPdfDecodeFailed;
  // Data that ends at once still gets a buffer, so that success always comes with one.
  auto* buffer = static_cast<uint8_t*>(QX_Allocate(total ? total : 1, QX_ALLOC_QUIET));
  if (!buffer) return kPdfDecodeFailed;
  uint32_t written = 0;
  uint32_t i = 0;
  while (i < size) {
    const uint8_t length = source[i];
    if (length == 128) {
      ++i;
      break;
    }
    if (length < 128) {
      const uint32_t count = length + 1u;
      // A literal run cut off by the end of the input is copied as far as it goes and padded with
      // zeros to its full count, which the first pass already allowed for.
      const uint32_t available = size - i - 1 < count ? size - i - 1 : count;
      std::memcpy(buffer + written, source + i + 1, available);
      std::memset(buffer + written + available, 0, count - available);
      written += count;
      // Stepping past the end is how a cut literal run ends the data.
      i = size - i < length + 2u ? size : i + length + 2u;
    } else {
      const uint32_t count = 257u - length;
      // A repeat run missing its byte repeats 0.
      const uint8_t value = i + 1 < size ? source[i + 1] : 0;
      std::memset(buffer + written, value, count);
      written += count;
      i = size - i < 2 ? size : i + 2;
    }
  }
  *out = buffer;
  *out_size = written;
  // The return is the index just past the 128 marker, or the input size.
  return i;
}

uint32_t PDF_FlateOrLzwDecode(bool lzw, const uint8_t* source, uint32_t size,
                              const CPDF_DictObject* params, uint32_t estimated_size, uint8_t** out,
                              uint32_t* out_size) {
  *out = nullptr;
  *out_size = 0;
  int predictor = 0, early_change = 1, colors = 1, bits = 8, columns = 1;
  if (params) {
    predictor = CPDF_DictObject::GetInteger(params, "Predictor", 0);
    early_change = CPDF_DictObject::GetInteger(params, "EarlyChange", 1);
    colors = CPDF_DictObject::GetInteger(params, "Colors", 1);
    bits = CPDF_DictObject::GetInteger(params, "BitsPerComponent", 8);
    columns = CPDF_DictObject::GetInteger(params, "Columns", 1);
    // Negative values are refused; the row size in bits is then computed in 64 bits, so large
    // Colors, Columns and BitsPerComponent values cannot overflow before the limit check.
    if (colors < 0 || columns < 0 || bits < 0) return kPdfDecodeFailed;
    const uint64_t row_bits = static_cast<uint64_t>(colors) * static_cast<uint64_t>(columns) *
                              static_cast<uint64_t>(bits);
    if (row_bits > 0x7FFFFFF8ull) return kPdfDecodeFailed;
  }
  ICodec_FlateModule* flate = PDF_GetFlateModule();
  if (!flate) return kPdfDecodeFailed;
  return flate->DecodeFlateOrLzw(lzw, source, size, early_change != 0, predictor, colors, bits,
                                 columns, estimated_size, out, out_size);
}

ICodec_ScanlineDecoder* PDF_CreateFaxDecoder(const uint8_t* source, uint32_t size, int width,
                                             int height, const CPDF_DictObject* params) {
  int k = 0, end_of_line = 0, byte_align = 0, black_is_1 = 0, columns = 1728, rows = 0;
  if (params) {
    k = CPDF_DictObject::GetInteger(params, "K", 0);
    end_of_line = CPDF_DictObject::GetInteger(params, "EndOfLine", 0);
    byte_align = CPDF_DictObject::GetInteger(params, "EncodedByteAlign", 0);
    black_is_1 = CPDF_DictObject::GetInteger(params, "BlackIs1", 0);
    columns = CPDF_DictObject::GetInteger(params, "Columns", 1728);
    rows = CPDF_DictObject::GetInteger(params, "Rows", 0);
    // A Rows value above 0xFFFF is treated like an absent one, 0, while Columns must lie in 1 to
    // 0xFFFF.
    if (rows > 0xFFFF) rows = 0;
    if (columns < 1 || columns > 0xFFFF || rows < 0) return nullptr;
  }
  ICodec_FaxModule* fax = PDF_GetFaxModule();
  if (!fax) return nullptr;
  return fax->CreateDecoder(source, size, width, height, k, end_of_line != 0, byte_align != 0,
                            black_is_1 != 0, columns, rows);
}

int PDF_DecodeFilters(const uint8_t* source, uint32_t source_size, const CPDF_DictObject* dict,
                      uint8_t** out_data, uint32_t* out_size, CQX_ByteStr* image_encoding,
                      CPDF_DictObject** image_params, uint32_t estimated_size, bool image_access) {
  CPDF_Object* filter = dict ? dict->GetResolved("Filter") : nullptr;
  // A missing filter, or one that is neither a name nor an array, returns 0; Load then keeps the
  // undecoded bytes.
  if (!filter || (filter->GetType() != PDFOBJ_NAME && filter->GetType() != PDFOBJ_ARRAY)) return 0;
  CPDF_Object* params = dict->GetResolved("DecodeParms");
  CPDF_ArrayObject* filters = CPDF_Object::AsArray(filter);
  CPDF_ArrayObject* param_array = CPDF_Object::AsArray(params);
  // A single filter name is run as a chain of one; an empty filter array runs nothing and returns
  // the source unchanged.
  const int count = filters ? filters->GetCount() : 1;

  const uint8_t* current = source;
  uint32_t current_size = source_size;
  // Frees the previous step's output but never the caller's source.
  auto free_current = [&]() {
    if (current != source) QX_Free(const_cast<uint8_t*>(current), 0);
  };
  for (int i = 0; i < count; ++i) {
    const bool last = i == count - 1;
    const CQX_ByteStr name = filters ? filters->GetString(i) : CPDF_Object::GetString(filter);
    CPDF_DictObject* filter_params = nullptr;
    // With a filter array, parameters pair by index with a parameter array; a single filter takes
    // a dictionary or a stream's dictionary.
    if (filters) filter_params = param_array ? param_array->GetDict(i) : nullptr;
    else filter_params = ParamsDict(params);
    // Only the last step gets the caller's size estimate; earlier steps get 0.
    const uint32_t estimate = last ? estimated_size : 0;

    const char* stop_as = nullptr;
    if (name == "FlateDecode" || name == "Fl") {
      // Flate and run-length stop the chain only in image access mode and only as the last step.
      if (image_access && last) stop_as = "FlateDecode";
    } else if (name == "RunLengthDecode" || name == "RL") {
      if (image_access && last) stop_as = "RunLengthDecode";
    } else if (name == "LZWDecode" || name == "LZW" || name == "ASCII85Decode" || name == "A85" ||
               name == "ASCIIHexDecode" || name == "AHx") {
    } else if (name == "Crypt") {
      // Crypt steps are passed over without touching the data.
      continue;
    } else if (name == "DCT") {
      stop_as = "DCTDecode";
    } else if (name == "CCF") {
      stop_as = "CCITTFaxDecode";
    } else {
      // Any other name stops the chain, including the full names DCTDecode and CCITTFaxDecode,
      // which reach this branch and not the abbreviation branches.
      stop_as = name.c_str();
    }
    // When the image filter is first, the data handed back is the caller's own source.
    if (stop_as) {
      *out_data = const_cast<uint8_t*>(current);
      *out_size = current_size;
      *image_encoding = CQX_ByteStr(stop_as);
      *image_params = filter_params;
      return 1;
    }

    uint8_t* next = nullptr;
    uint32_t next_size = 0;
    uint32_t result;
    if (name == "FlateDecode" || name == "Fl")
      result = PDF_FlateOrLzwDecode(false, current, current_size, filter_params, estimate, &next,
                                    &next_size);
    else if (name == "LZWDecode" || name == "LZW")
      result = PDF_FlateOrLzwDecode(true, current, current_size, filter_params, estimate, &next,
                                    &next_size);
    else if (name == "ASCII85Decode" || name == "A85")
      result = PDF_Ascii85Decode(current, current_size, &next, &next_size);
    else if (name == "ASCIIHexDecode" || name == "AHx")
      result = PDF_AsciiHexDecode(current, current_size, &next, &next_size);
    else result = PDF_RunLengthDecode(current, current_size, &next, &next_size);
    // The flate module answers a step it could not finish (no memory, no stream) with no buffer
    // at all; that is a failed decode, not empty data.
    const bool flate_or_lzw =
        name == "FlateDecode" || name == "Fl" || name == "LZWDecode" || name == "LZW";
    if (flate_or_lzw && !next) result = kPdfDecodeFailed;
    // The previous buffer is freed once the step is done, whether it succeeded or not.
    free_current();
    if (result == kPdfDecodeFailed) {
      QX_Free(next, 0);
      return 0;
    }
    current = next;
    current_size = next_size;
  }
  *out_data = const_cast<uint8_t*>(current);
  *out_size = current_size;
  // A chain that ran to the end reports no image encoding or parameters.
  image_encoding->Empty();
  *image_params = nullptr;
  return 1;
}
