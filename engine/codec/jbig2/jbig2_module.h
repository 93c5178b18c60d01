// The JBIG2 codec module: whole-image and progressive decoding of JBIG2 files and of embedded
// streams (a page stream plus an optional global stream).
#ifndef CODEC_JBIG2_JBIG2_MODULE_H_
#define CODEC_JBIG2_JBIG2_MODULE_H_

#include <cstdint>

#include "base/memory_manager.h"
#include "codec/codec_interfaces.h"
#include "codec/jbig2/jbig2_module_interface.h"

class IQX_FileRead;
class IQX_PauseCheck;
class CJBig2_Bitmap;
class CJBig2_DecodeContext;

// The module is itself the decoder's CJBig2_Module, so every decoder object allocates through it.
// The using declarations pick CPDF_Jbig2Interface's operator new and delete for the module object.
class CCodec_Jbig2Module : public ICodec_Jbig2Module, public CPDF_Jbig2Interface {
 public:
  using CPDF_Jbig2Interface::operator new;
  using CPDF_Jbig2Interface::operator delete;
  ~CCodec_Jbig2Module() override = default;

  // Returns 1 with the rows, which the caller then owns, and 0 on any failure.
  int DecodeFile(IQX_FileRead* file, uint32_t* width, uint32_t* height, uint32_t* pitch,
                 uint8_t** rows, int unused) override;
  // Fills the caller's buffer with 1 = white; returns 1 on success, 0 otherwise.
  int Decode(uint32_t width, uint32_t height, const uint8_t* page_data, uint32_t page_size,
             const uint8_t* global_data, uint32_t global_size, uint8_t* destination, uint32_t pitch,
             int unused) override;
  // Progressive order: CreateContext, then StartDecode or StartDecodeFile, then ContinueDecode
  // while paused, and DestroyContext last.
  CCodec_Jbig2Context* CreateContext() override;
  int StartDecodeFile(CCodec_Jbig2Context* context, IQX_FileRead* file, uint32_t* width,
                      uint32_t* height, uint32_t* pitch, uint8_t** rows, IQX_PauseCheck* pause,
                      int unused) override;
  int StartDecode(CCodec_Jbig2Context* context, uint32_t width, uint32_t height,
                  const uint8_t* page_data, uint32_t page_size, const uint8_t* global_data,
                  uint32_t global_size, uint8_t* destination, uint32_t pitch, IQX_PauseCheck* pause,
                  uint32_t extra_argument) override;
  int ContinueDecode(CCodec_Jbig2Context* context, IQX_PauseCheck* pause) override;
  void DestroyContext(CCodec_Jbig2Context* context) override;

 private:
  // Hands the decoder this object as its module.
  CJBig2_Module* jbig2() { return this; }
  uint8_t* ReadWholeFile(IQX_FileRead* file, uint32_t* size);
  bool HandOverPage(CJBig2_Bitmap* page, uint32_t* width, uint32_t* height, uint32_t* pitch,
                    uint8_t** rows);
};

#endif  // CODEC_JBIG2_JBIG2_MODULE_H_
