/*
 * Holds one process-wide codec module manager pointer, set and read without any lock, and hands
 * out its Flate, fax and JPEG modules, each null while no manager is set.
 */
#include "pdf/codec_access.h"

namespace {
CCodec_ModuleManager* g_codec_manager = nullptr;
}

void PDF_SetCodecModuleManager(CCodec_ModuleManager* manager) { g_codec_manager = manager; }
CCodec_ModuleManager* PDF_GetCodecModuleManager() { return g_codec_manager; }
ICodec_FlateModule* PDF_GetFlateModule() {
  return g_codec_manager ? g_codec_manager->GetFlateModule() : nullptr;
}
ICodec_FaxModule* PDF_GetFaxModule() {
  return g_codec_manager ? g_codec_manager->GetFaxModule() : nullptr;
}
ICodec_JpegModule* PDF_GetJpegModule() {
  return g_codec_manager ? g_codec_manager->GetJpegModule() : nullptr;
}
