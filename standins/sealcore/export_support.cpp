/*
 * Implements the shared steps that the exported calls use: copying a string to a caller's buffer
 * under the two-call convention, handing out a library-owned copy, releasing a handle through the
 * registry, and formatting the traced arguments. Each step records what it produced on the Call it
 * is given, so the trace shows outputs beside the arguments.
 */
#include "export_support.h"

#include <cwchar>

namespace sealcore {

QRMS_RESULT CopyOut(Call& call, const std::wstring& text, wchar_t* buffer, uint32_t* length) {
  if (length == nullptr) return QRMS_E_INVALID_ARGUMENT;
  // needed counts the terminating null; for example, a 5-character text needs 6, and a caller
  // passing *length 4 gets 6 back with QRMS_E_BUFFER_TOO_SMALL.
  const size_t needed = text.size() + 1;
  // A length above what a uint32_t can hold cannot be reported to the caller, so it is refused.
  if (needed > 0xFFFFFFFFu) return QRMS_E_OUT_OF_MEMORY;
  if (buffer == nullptr) {
    *length = static_cast<uint32_t>(needed);
    call.Output("length", std::to_string(needed));
    return QRMS_S_OK;
  }
  if (*length < needed) {
    *length = static_cast<uint32_t>(needed);
    return QRMS_E_BUFFER_TOO_SMALL;
  }
  std::wmemcpy(buffer, text.c_str(), needed);
  call.Output("text", Quote(text.c_str()));
  return QRMS_S_OK;
}

void HandOut(Call& call, const char* name, const std::wstring& text, wchar_t** out) {
  *out = Registry().AddBuffer(text);
  call.Output(name, Registry().DescribeBuffer(*out) + ":" + Quote(text.c_str()));
}

QRMS_RESULT ReleaseHandle(const char* function, Family family, const void* handle) {
  Call call(function, Registry().Describe(handle));
  // A skipped call finishes with 0 and removes nothing from the registry.
  if (call.Skipped()) return call.Finish(0);
  return call.Finish(Registry().Remove(handle, family) ? QRMS_S_OK : QRMS_E_INVALID_HANDLE);
}

std::string Pointer(const void* pointer) { return pointer ? "ptr" : "null"; }

std::string Args(const void* handle, const std::string& rest) {
  return Registry().Describe(handle) + (rest.empty() ? "" : " " + rest);
}

// A negative index fails the first test before the cast, so it never wraps round to a large
// size_t.
bool ValidIndex(int32_t index, size_t count) {
  return index >= 0 && static_cast<size_t>(index) < count;
}

}  // namespace sealcore
