#include "codec/codec_module_manager.h"


namespace {
template <typename T>
void DeleteModule(T*& module) {
  delete module;
  module = nullptr;
}
}  // namespace

CCodec_ModuleManager::CCodec_ModuleManager() {
  reserved_ = 0;
  basic_ = new CCodec_BasicModule;
  // Fax, JPEG and JPEG 2000 modules join here, in this order, as they are built.
  jbig2_ = new CCodec_Jbig2Module;
  // The ICC module joins here.
  png_ = new CCodec_PngModule;
  // GIF, BMP and TIFF modules join here as they are built.
  // The flate module is made last although its slot comes before PNG's.
  flate_ = new CCodec_FlateModule;
}

CCodec_ModuleManager* CCodec_ModuleManager::Create() {
  return new CCodec_ModuleManager;
}

void CCodec_ModuleManager::Destroy(CCodec_ModuleManager* manager) {
  if (!manager) return;
  manager->DeleteModules();
  delete manager;
}

void CCodec_ModuleManager::DeleteModules() {
  DeleteModule(basic_);
  DeleteModule(fax_);
  DeleteModule(jpeg_);
  DeleteModule(flate_);
  DeleteModule(icc_);
  DeleteModule(jpx_);
  DeleteModule(jbig2_);
  DeleteModule(tiff_);
  DeleteModule(png_);
  DeleteModule(gif_);
  DeleteModule(bmp_);
}
