// The JBIG2 codec module: whole-image and progressive decoding of JBIG2 files and of embedded
// streams (a page stream plus an optional global stream).
#ifndef CODEC_JBIG2_JBIG2_MODULE_H_
#define CODEC_JBIG2_JBIG2_MODULE_H_

#include <cstdint>

#include "base/memory_manager.h"
#include "codec/jbig2/jbig2_module_interface.h"

class IQX_FileRead;
class IQX_PauseCheck;
class CJBig2_Bitmap;
class CJBig2_DecodeContext;

// Statuses of the progressive operations.
enum {
  JBIG2_DECODE_PAUSED = 3,
  JBIG2_DECODE_FINISHED = 4,
  JBIG2_DECODE_OUT_OF_MEMORY = 5,
  JBIG2_DECODE_NO_CONTEXT = 10,
  JBIG2_DECODE_ERROR = -1,
};

// One progressive decode; zero-filled by CreateContext.
struct CCodec_Jbig2Context {
  uint32_t width;
  uint32_t height;
  uint8_t* page_data;
  uint32_t page_size;
  const uint8_t* global_data;
  uint32_t global_size;
  uint8_t* destination;
  uint32_t pitch;
  uint32_t extra_argument;
  int32_t file_mode;
  IQX_PauseCheck* pause;
  CJBig2_DecodeContext* decode_context;
  CJBig2_Bitmap* page_bitmap;
};

class ICodec_Jbig2Module {
 public:
  virtual ~ICodec_Jbig2Module() = default;
  // The rows returned belong to the caller, who frees them with QX_Free.
  virtual int DecodeFile(IQX_FileRead* file, uint32_t* width, uint32_t* height, uint32_t* pitch,
                         uint8_t** rows, int unused) = 0;
  // Fills the caller's rows with 1 = white.
  virtual int Decode(uint32_t width, uint32_t height, const uint8_t* page_data, uint32_t page_size,
                     const uint8_t* global_data, uint32_t global_size, uint8_t* destination,
                     uint32_t pitch, int unused) = 0;
  virtual CCodec_Jbig2Context* CreateContext() = 0;
  virtual int StartDecodeFile(CCodec_Jbig2Context* context, IQX_FileRead* file, uint32_t* width,
                              uint32_t* height, uint32_t* pitch, uint8_t** rows,
                              IQX_PauseCheck* pause, int unused) = 0;
  virtual int StartDecode(CCodec_Jbig2Context* context, uint32_t width, uint32_t height,
                          const uint8_t* page_data, uint32_t page_size, const uint8_t* global_data,
                          uint32_t global_size, uint8_t* destination, uint32_t pitch,
                          IQX_PauseCheck* pause, uint32_t extra_argument) = 0;
  virtual int ContinueDecode(CCodec_Jbig2Context* context, IQX_PauseCheck* pause) = 0;
  virtual void DestroyContext(CCodec_Jbig2Context* context) = 0;
};

class CCodec_Jbig2Module : public ICodec_Jbig2Module, public CPDF_Jbig2Interface {
 public:
  using CPDF_Jbig2Interface::operator new;
  using CPDF_Jbig2Interface::operator delete;
  ~CCodec_Jbig2Module() override = default;

  int DecodeFile(IQX_FileRead* file, uint32_t* width, uint32_t* height, uint32_t* pitch,
                 uint8_t** rows, int unused) override;
  int Decode(uint32_t width, uint32_t height, const uint8_t* page_data, uint32_t page_size,
             const uint8_t* global_data, uint32_t global_size, uint8_t* destination, uint32_t pitch,
             int unused) override;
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
  CJBig2_Module* jbig2() { return this; }
  uint8_t* ReadWholeFile(IQX_FileRead* file, uint32_t* size);
  bool HandOverPage(CJBig2_Bitmap* page, uint32_t* width, uint32_t* height, uint32_t* pitch,
                    uint8_t** rows);
};

#endif  // CODEC_JBIG2_JBIG2_MODULE_H_
