#include "codec/codec_module_manager.h"

#include <climits>

#include "codec/fax_module.h"
#include "codec/jbig2/jbig2_generic.h"

#include "graphics/dib_convert.h"

namespace {

// The JBIG2 decoder's MMR regions are Group 4 images; it wants a failure result, which the fax
// decoder only gives by leaving unusable geometry alone, so that is checked here.
int DecodeJbig2Mmr(const uint8_t* data, uint32_t size, int starting_bit, int width, int height,
                   int pitch, uint8_t* rows) {
  if (!rows || width <= 0 || height <= 0 || width > INT_MAX - 31 || pitch < (width + 7) / 8 ||
      starting_bit < 0)
    return -1;
  int position = starting_bit;
  Codec_FaxG4Decode(data, size, &position, rows, width, height, pitch);
  return position;
}

template <typename T>
void DeleteModule(T*& module) {
  delete module;
  module = nullptr;
}
}  // namespace

CCodec_ModuleManager::CCodec_ModuleManager() {
  reserved_ = 0;
  basic_ = new CCodec_BasicModule;
  fax_ = new CCodec_FaxModule;
  jpeg_ = new CCodec_JpegModule;
  jpx_ = new CCodec_JpxModule;
  jbig2_ = new CCodec_Jbig2Module;
  icc_ = new CCodec_IccModule;
  png_ = new CCodec_PngModule;
  gif_ = new CCodec_GifModule;
  bmp_ = new CCodec_BmpModule;
  tiff_ = new CCodec_TiffModule;
  // The flate module is made last although its slot comes before PNG's.
  flate_ = new CCodec_FlateModule;
}

CCodec_ModuleManager* CCodec_ModuleManager::Create() {
  // Graphics converts CMYK without a profile through the sampled table from now on.
  QX_SetCmykToRgbConverter(Codec_CmykToSrgbBytes);
  JBig2_SetFaxG4Decoder(DecodeJbig2Mmr);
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
