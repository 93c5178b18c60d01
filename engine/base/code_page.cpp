/*
 * Builds the code page mappers as static tables. Each holds the two shared conversion functions
 * and an optional getter of the code page number. Both functions run Convert, which calls the
 * platform converter once to size the output and once to fill it. The string entry points fall
 * back to the ANSI mapper when given none. QX_GetCodePageMapper hands out pointers to these
 * tables, which last for the whole program.
 */
#include "base/code_page.h"

#include <climits>

#include "base/byte_string.h"
#include "base/platform/platform_code_page.h"
#include "base/string_core.h"
#include "base/wide_string.h"

namespace {

int CodePageOf(const QX_CodePageMapper* mapper) {
  // With no mapper or no getter the code page is 0, which the ANSI mapper relies on.
  return mapper && mapper->GetCodePage ? mapper->GetCodePage() : 0;
}

// Asks the platform for the length needed, then converts into a string of that size; out is
// emptied when either step fails.
template <typename From, typename To, typename Str>
void Convert(int (*convert)(int, const From*, int, To*, int), const QX_CodePageMapper* mapper,
             const From* text, int length, Str* out) {
  const int code_page = CodePageOf(mapper);
  // A null buffer of size 0 asks only for the length needed.
  const int needed = convert(code_page, text, length, nullptr, 0);
  if (needed <= 0) {
    out->Empty();
    return;
  }
  Str result;
  To* buffer = result.WritableBuffer(needed);
  if (!buffer) {
    out->Empty();
    return;
  }
  const int written = convert(code_page, text, length, buffer, needed);
  // The count actually written is committed, so a second call that writes 0 leaves the result
  // empty.
  result.CommitLength(written);
  *out = static_cast<Str&&>(result);
}

void DecodeBytes(const QX_CodePageMapper* mapper, const char* bytes, int length, CQX_WideStr* out) {
  Convert(QX_PlatformMultiByteToWide, mapper, bytes, length, out);
}

void EncodeText(const QX_CodePageMapper* mapper, const QX_WCHAR* text, int length,
                CQX_ByteStr* out) {
  Convert(QX_PlatformWideToMultiByte, mapper, text, length, out);
}

int SimplifiedChinese() { return 936; }
int Japanese() { return 932; }
int Korean() { return 949; }
int TraditionalChinese() { return 950; }

const QX_CodePageMapper kAnsiMapper = {DecodeBytes, EncodeText, nullptr};
const QX_CodePageMapper kSimplifiedChineseMapper = {DecodeBytes, EncodeText, SimplifiedChinese};
const QX_CodePageMapper kJapaneseMapper = {DecodeBytes, EncodeText, Japanese};
const QX_CodePageMapper kKoreanMapper = {DecodeBytes, EncodeText, Korean};
const QX_CodePageMapper kTraditionalChineseMapper = {DecodeBytes, EncodeText, TraditionalChinese};

}  // namespace

const QX_CodePageMapper* QX_GetCodePageMapper(int code_page) {
  switch (code_page) {
    case 0: return &kAnsiMapper;
    case 932: return &kJapaneseMapper;
    case 936: return &kSimplifiedChineseMapper;
    case 949: return &kKoreanMapper;
    case 950: return &kTraditionalChineseMapper;
    default: return nullptr;
  }
}

CQX_WideStr CQX_WideStr::Decode(const CQX_ByteStr& bytes, const QX_CodePageMapper* mapper) {
  // A null mapper falls back to the ANSI mapper.
  if (!mapper) mapper = &kAnsiMapper;
  CQX_WideStr result;
  mapper->Decode(mapper, bytes.c_str(), bytes.GetLength(), &result);
  return result;
}

CQX_WideStr CQX_WideStr::FromSystemCodePage(const char* text, int length) {
  if (!text) return CQX_WideStr();
  // A negative length counts up to the terminator and is passed through ClampedLength to fit an
  // int.
  if (length < 0) length = qx_string_core::ClampedLength(strlen(text));
  CQX_WideStr result;
  kAnsiMapper.Decode(&kAnsiMapper, text, length, &result);
  return result;
}

CQX_ByteStr CQX_ByteStr::Encode(const CQX_WideStr& text, const QX_CodePageMapper* mapper) {
  if (!mapper) mapper = &kAnsiMapper;
  CQX_ByteStr result;
  mapper->Encode(mapper, text.c_str(), text.GetLength(), &result);
  return result;
}

CQX_ByteStr CQX_ByteStr::FromWideChars(const QX_WCHAR* text, int length) {
  if (!text) return CQX_ByteStr();
  // As with bytes, a negative length counts the wide characters up to the terminator.
  if (length < 0) length = qx_string_core::ClampedLength(qx_string_core::TextLength(text));
  CQX_ByteStr result;
  kAnsiMapper.Encode(&kAnsiMapper, text, length, &result);
  return result;
}

CQX_ByteStr CQX_ByteStr::FromWide(const CQX_WideStr& text) {
  return FromWideChars(text.c_str(), text.GetLength());
}
