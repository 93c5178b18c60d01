// The working page-module definition: the font store, the stock colour spaces
// and the making, clearing and destruction of each document's resource cache.
#ifndef PDF_PAGE_MODULE_H_
#define PDF_PAGE_MODULE_H_

#include "pdf/color_space.h"
#include "pdf/font_store.h"
#include "pdf/module_manager.h"
#include "pdf/special_color_spaces.h"

class CPDF_PageModule : public CPDF_PageModuleDef {
 public:
  CPDF_PageModule();
  ~CPDF_PageModule() override;

  CPDF_DocResourceCache* CreateDocCache(CPDF_Document* document) override;
  void DestroyDocCache(CPDF_Document* document) override;
  void ClearDocCache(CPDF_Document* document) override;
  CPDF_FontStore* GetFontStore() override { return &font_store_; }
  void ReleaseDocStandardFonts(CPDF_Document* document) override;
  void ReloadCMaps() override;
  CPDF_ColorSpace* GetStockColorSpace(int family) override;
  virtual int IsWorkingModule() { return 1; }

 private:
  CPDF_FontStore font_store_;
  CPDF_DeviceCS stock_gray_{PDFCS_DEVICEGRAY};
  CPDF_DeviceCS stock_rgb_{PDFCS_DEVICERGB};
  CPDF_DeviceCS stock_cmyk_{PDFCS_DEVICECMYK};
  CPDF_PatternCS stock_pattern_;
};

#endif  // PDF_PAGE_MODULE_H_
