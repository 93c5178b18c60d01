// The codec modules the page model decodes with, borrowed from the codec module manager that the
// PDF module manager is given at start-up.
#ifndef PDF_CODEC_ACCESS_H_
#define PDF_CODEC_ACCESS_H_

#include "codec/codec_module_manager.h"

// Not owned; null detaches. Decoders that need a module fail cleanly while none is set.
void PDF_SetCodecModuleManager(CCodec_ModuleManager* manager);
CCodec_ModuleManager* PDF_GetCodecModuleManager();
ICodec_FlateModule* PDF_GetFlateModule();
ICodec_FaxModule* PDF_GetFaxModule();
ICodec_JpegModule* PDF_GetJpegModule();

#endif  // PDF_CODEC_ACCESS_H_
