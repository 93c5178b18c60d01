// Owns one instance of each codec module; users reach a module through its getter and skip the
// work when the getter answers null.
#ifndef CODEC_CODEC_MODULE_MANAGER_H_
#define CODEC_CODEC_MODULE_MANAGER_H_

#include <cstdint>

#include "codec/basic_module.h"
#include "codec/bmp_module.h"
#include "codec/fax_module.h"
#include "codec/flate_module.h"
#include "codec/gif_module.h"
#include "codec/icc_module.h"
#include "codec/jbig2/jbig2_module.h"
#include "codec/jpeg_module.h"
#include "codec/png_module.h"
#include "codec/tiff_module.h"
#include "jpx/jpx_module.h"

class CCodec_ModuleManager : public CQX_Object {
 public:
  // Null when the manager itself cannot be allocated; a module that cannot be made stays null.
  static CCodec_ModuleManager* Create();
  // Null is ignored. Objects the modules handed out must be released before this.
  static void Destroy(CCodec_ModuleManager* manager);

  ICodec_BasicModule* GetBasicModule() const { return basic_; }
  ICodec_FaxModule* GetFaxModule() const { return fax_; }
  ICodec_JpegModule* GetJpegModule() const { return jpeg_; }
  ICodec_JpxModule* GetJpxModule() const { return jpx_; }
  ICodec_Jbig2Module* GetJbig2Module() const { return jbig2_; }
  ICodec_IccModule* GetIccModule() const { return icc_; }
  ICodec_FlateModule* GetFlateModule() const { return flate_; }
  ICodec_PngModule* GetPngModule() const { return png_; }
  ICodec_GifModule* GetGifModule() const { return gif_; }
  ICodec_BmpModule* GetBmpModule() const { return bmp_; }
  ICodec_TiffModule* GetTiffModule() const { return tiff_; }

  void DeleteModules();

 private:
  CCodec_ModuleManager();
  ~CCodec_ModuleManager() = default;

  ICodec_BasicModule* basic_ = nullptr;
  ICodec_FaxModule* fax_ = nullptr;
  ICodec_JpegModule* jpeg_ = nullptr;
  ICodec_JpxModule* jpx_ = nullptr;
  ICodec_Jbig2Module* jbig2_ = nullptr;
  ICodec_IccModule* icc_ = nullptr;
  ICodec_FlateModule* flate_ = nullptr;
  ICodec_PngModule* png_ = nullptr;
  ICodec_GifModule* gif_ = nullptr;
  ICodec_BmpModule* bmp_ = nullptr;
  ICodec_TiffModule* tiff_ = nullptr;
  uint32_t reserved_ = 0;
};

#endif  // CODEC_CODEC_MODULE_MANAGER_H_
