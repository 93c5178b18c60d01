// Shared steps of the exported calls: handle look-up, handle creation and release, two-call strings
// and library-owned strings.
#ifndef SEALSUITE_SEALCORE_EXPORT_SUPPORT_H
#define SEALSUITE_SEALCORE_EXPORT_SUPPORT_H

#include "call_trace.h"
#include "library_state.h"
#include "object_registry.h"

#include <memory>
#include <string>

namespace sealcore {

// Length only with a null buffer, else the text when it fits (never beyond *length).
QRMS_RESULT CopyOut(Call& call, const std::wstring& text, wchar_t* buffer, uint32_t* length);

// A library-owned copy of text for a wchar_t** out-parameter, freed by QRMS_ReleaseBuffer.
void HandOut(Call& call, const char* name, const std::wstring& text, wchar_t** out);

template <typename Object>
Object* Lookup(const void* handle, Family family) {
  return static_cast<Object*>(Registry().Find(handle, family));
}

// make gives the new object, or null when it cannot be made (QRMS_E_EXCEPTION).
template <typename Handle, typename Make>
QRMS_RESULT CreateHandleWith(const char* function, Family family, Handle* out, Make make) {
  Call call(function, "");
  if (call.Skipped()) return call.Finish(0);
  if (out == nullptr) return call.Finish(QRMS_E_INVALID_ARGUMENT);
  *out = nullptr;
  if (!Library().initialized) return call.Finish(QRMS_E_NOT_INITIALIZED);
  std::unique_ptr<HandleObject> object = make();
  if (!object) return call.Finish(QRMS_E_EXCEPTION);
  *out = static_cast<Handle>(Registry().Add(std::move(object)));
  call.Output(FamilyName(family), Registry().Describe(*out));
  return call.Finish(QRMS_S_OK);
}

template <typename Handle, typename Object>
QRMS_RESULT CreateHandle(const char* function, Family family, Handle* out) {
  return CreateHandleWith(function, family, out, [] { return std::make_unique<Object>(); });
}

QRMS_RESULT ReleaseHandle(const char* function, Family family, const void* handle);

std::string Pointer(const void* pointer);

// The traced arguments of a call on a handle: the handle's description, then the rest.
std::string Args(const void* handle, const std::string& rest = {});

bool ValidIndex(int32_t index, size_t count);

}  // namespace sealcore

#endif
