// Document bytes in the CJK code pages and the ANSI one, decoded to UTF-16 and the UTF-16 text
// (the same bytes read as units) encoded back. The first byte picks the code page.
#include <cstddef>
#include <cstdint>

#include "base/byte_string.h"
#include "base/code_page.h"
#include "base/wide_string.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1 << 16) return 0;
  static const int kCodePages[] = {0, 932, 936, 949, 950};
  const QX_CodePageMapper* mapper = QX_GetCodePageMapper(kCodePages[data[0] % 5]);
  if (!mapper) return 0;
  const char* bytes = reinterpret_cast<const char*>(data + 1);
  const int length = static_cast<int>(size - 1);
  CQX_WideStr text;
  mapper->Decode(mapper, bytes, length, &text);
  CQX_ByteStr back;
  mapper->Encode(mapper, text.c_str(), text.GetLength(), &back);
  QX_WCHAR units[1 << 15];
  const int count = length / 2;
  for (int i = 0; i < count; ++i)
    units[i] = static_cast<QX_WCHAR>(static_cast<uint8_t>(bytes[2 * i]) |
                                     (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
  CQX_ByteStr encoded;
  mapper->Encode(mapper, units, count, &encoded);
  if (mapper->GetCodePage) (void)mapper->GetCodePage();
  return 0;
}
