// The calls that the protector and the decryptor families share over the files of their source;
// each export passes its own name (for the trace) and family.
#ifndef SEALSUITE_SEALCORE_FILE_LIST_EXPORTS_H
#define SEALSUITE_SEALCORE_FILE_LIST_EXPORTS_H

#include "object_registry.h"
#include "sealcore.h"

namespace sealcore {

QRMS_RESULT SetSourceFiles(const char* function, Family family, const void* handle,
                           const wchar_t* location);
QRMS_RESULT GetSourceFileCount(const char* function, Family family, const void* handle,
                               int32_t* count);
QRMS_RESULT GetSourceFile(const char* function, Family family, const void* handle, int32_t index,
                          wchar_t* buffer, uint32_t* length);
QRMS_RESULT SetPreserveAttributes(const char* function, Family family, const void* handle,
                                  int32_t preserve);

}  // namespace sealcore

#endif
