/*
 * Implements the four calls over the source files of a file-list object, written once for both the
 * protector and the decryptor families. Each call takes the export's name for the trace and the
 * family the handle must belong to. Each one opens a trace Call, returns at once when the call is
 * skipped, looks the handle up in the registry under that family, checks its arguments, then acts
 * and finishes the Call with the result. SetSourceFiles fills the object's list, which the count
 * and indexed getters then read.
 */
#include "file_list_exports.h"

#include "export_support.h"
#include "file_scanner.h"
#include "protection_objects.h"

namespace sealcore {

QRMS_RESULT SetSourceFiles(const char* function, Family family, const void* handle,
                           const wchar_t* location) {
  Call call(function, Args(handle, Quote(location)));
  if (call.Skipped()) return call.Finish(0);
  // The library mutex is held while the object's list is rebuilt from disk.
  std::lock_guard<std::recursive_mutex> lock(Library().mutex);
  FileListObject* object = Lookup<FileListObject>(handle, family);
  if (!object) return call.Finish(QRMS_E_INVALID_HANDLE);
  // The handle is checked before the location, so a bad handle together with a null location
  // reports QRMS_E_INVALID_HANDLE.
  if (!location) return call.Finish(QRMS_E_INVALID_ARGUMENT);
  // FindPdfFiles clears the list first, so on a failed call the list is empty and the traced count
  // is 0.
  const QRMS_RESULT result = FindPdfFiles(location, object->files);
  call.Output("files", std::to_string(object->files.size()));
  return call.Finish(result);
}

QRMS_RESULT GetSourceFileCount(const char* function, Family family, const void* handle,
                               int32_t* count) {
  Call call(function, Args(handle));
  if (call.Skipped()) return call.Finish(0);
  FileListObject* object = Lookup<FileListObject>(handle, family);
  if (!object) return call.Finish(QRMS_E_INVALID_HANDLE);
  if (!count) return call.Finish(QRMS_E_INVALID_ARGUMENT);
  *count = static_cast<int32_t>(object->files.size());
  call.Output("count", std::to_string(*count));
  return call.Finish(QRMS_S_OK);
}

QRMS_RESULT GetSourceFile(const char* function, Family family, const void* handle, int32_t index,
                          wchar_t* buffer, uint32_t* length) {
  Call call(function,
            Args(handle, "index=" + std::to_string(index) + " buffer=" + Pointer(buffer)));
  if (call.Skipped()) return call.Finish(0);
  FileListObject* object = Lookup<FileListObject>(handle, family);
  if (!object) return call.Finish(QRMS_E_INVALID_HANDLE);
  // A negative index, or one at or past the count, is refused here, so files[index] below is
  // always in range.
  if (!ValidIndex(index, object->files.size())) return call.Finish(QRMS_E_INDEX_OUT_OF_RANGE);
  // CopyOut handles both a null buffer, which gets the length only, and a buffer that is too
  // small.
  return call.Finish(CopyOut(call, object->files[static_cast<size_t>(index)], buffer, length));
}

QRMS_RESULT SetPreserveAttributes(const char* function, Family family, const void* handle,
                                  int32_t preserve) {
  Call call(function, Args(handle, "value=" + std::to_string(preserve)));
  if (call.Skipped()) return call.Finish(0);
  FileListObject* object = Lookup<FileListObject>(handle, family);
  if (!object) return call.Finish(QRMS_E_INVALID_HANDLE);
  // Any nonzero value turns preservation on; 0 turns it off.
  object->preserveAttributes = preserve != 0;
  return call.Finish(QRMS_S_OK);
}

}  // namespace sealcore
