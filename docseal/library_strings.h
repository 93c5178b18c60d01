// Strings that come from the protection library: two-call strings read into our own buffer, and
// library-owned strings given back with QRMS_ReleaseBuffer.
#ifndef SEALSUITE_DOCSEAL_LIBRARY_STRINGS_H
#define SEALSUITE_DOCSEAL_LIBRARY_STRINGS_H

#include "sealcore.h"

#include <string>
#include <vector>

namespace docseal {

// Longest string accepted from the library, terminator included.
constexpr uint32_t kMaxLibraryString = 1u << 16;

// First call with no buffer for the length, second into a zero-filled buffer of that size. Returns
// the first call's result; length 0 or a length beyond kMaxLibraryString leaves text empty and
// length as reported.
template <typename Getter>
QRMS_RESULT FetchTwoCallString(Getter get, std::wstring& text, uint32_t& length) {
  text.clear();
  length = 0;
  const QRMS_RESULT first = get(nullptr, &length);
  if (first != QRMS_S_OK || length == 0 || length > kMaxLibraryString) return first;
  std::vector<wchar_t> buffer(length + 1, L'\0');
  uint32_t filled = length;
  const QRMS_RESULT second = get(buffer.data(), &filled);
  text.assign(buffer.data());
  return second == QRMS_S_OK ? first : second;
}

// Frees a library-owned string when it goes out of scope.
class LibraryString {
 public:
  LibraryString() = default;
  ~LibraryString() { Release(); }
  LibraryString(const LibraryString&) = delete;
  LibraryString& operator=(const LibraryString&) = delete;

  wchar_t** out() {
    Release();
    return &text_;
  }
  const wchar_t* get() const { return text_; }
  std::wstring str() const { return text_ ? text_ : L""; }
  void Release() {
    if (text_) QRMS_ReleaseBuffer(text_);
    text_ = nullptr;
  }

 private:
  wchar_t* text_ = nullptr;
};

}  // namespace docseal

#endif
