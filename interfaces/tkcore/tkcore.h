// Functions of the toolkit library (tkcore on 32-bit Windows, tkcore64 on 64-bit), as the
// front-ends call them. Bound through the import table; exported undecorated on both architectures.
#ifndef SEALSUITE_INTERFACES_TKCORE_H
#define SEALSUITE_INTERFACES_TKCORE_H

#include <stdint.h>
#include <wchar.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QXT_CALL __cdecl

#if defined(TKCORE_BUILDING_LIBRARY)
#define QXT_API __declspec(dllexport)
#else
#define QXT_API __declspec(dllimport)
#endif

// Start-up result meaning "the library did not start".
#define QXT_E_NOT_STARTED (-12)

// Folder below the program's own folder that the library is started with.
#define QXT_LIBRARY_SUBFOLDER L"tkres"

// Called by the library during a run with a request code; answers a text or NULL.
typedef char*(QXT_CALL* QXTProgressCallback)(void* opaque, int32_t request);

QXT_API int32_t QXT_CALL QXT_InitLibrary(const wchar_t* path, int32_t flags);
QXT_API int32_t QXT_CALL QXT_Image2PDFRun(const char* commandLine, QXTProgressCallback callback,
                                          int32_t reserved);
QXT_API int32_t QXT_CALL QXT_Office2PDFRun(const char* commandLine, QXTProgressCallback callback,
                                           int32_t reserved);
QXT_API int32_t QXT_CALL QXT_OptimizerRun(const char* commandLine, QXTProgressCallback callback,
                                          int32_t reserved);
QXT_API int32_t QXT_CALL QXT_WatermarkRun(const char* commandLine, QXTProgressCallback callback,
                                          int32_t reserved);
QXT_API int32_t QXT_CALL QXT_HeaderFooterRun(const char* commandLine, QXTProgressCallback callback,
                                             int32_t reserved);
QXT_API void QXT_CALL QXT_DestroyLibrary(void);

#ifdef __cplusplus
}
#endif

#endif
