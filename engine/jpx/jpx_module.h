#ifndef JPX_JPX_MODULE_H_
#define JPX_JPX_MODULE_H_

#include "base/base_types.h"
#include "base/memory_manager.h"

class IQX_PauseCheck;
class CCodec_JpxDecoder;

// Status values of ContinueDecode.
enum : int {
  JPX_DECODE_PAUSED = 1,
  JPX_DECODE_FAILED = 4,
  JPX_DECODE_FINISHED = 5,
};

// The codec module manager's JPEG 2000 module: JP2-family files and raw code-streams decoded into
// 8-bit interleaved rows. No exception leaves any of its operations.
class ICodec_JpxModule : public CQX_Object {
 public:
  virtual ~ICodec_JpxModule() {}
  // Null when the bytes are neither a JP2 file nor a code-stream that can be opened. The bytes
  // must outlive the decoder.
  virtual CCodec_JpxDecoder* CreateDecoder(const QX_BYTE* source, QX_INT32 size,
                                           QX_INT32 raw_components) = 0;
  // `info`, when given, receives the display vertical resolution as a float in its third 32-bit
  // field.
  virtual void GetImageInfo(CCodec_JpxDecoder* decoder, QX_INT32* width, QX_INT32* height,
                            QX_INT32* components, QX_INT32* colours, void* info) = 0;
  virtual int StartDecode(CCodec_JpxDecoder* decoder, QX_BYTE* output, QX_INT32 pitch,
                          QX_INT32 unused, const QX_BYTE* offsets) = 0;
  virtual int ContinueDecode(CCodec_JpxDecoder* decoder, IQX_PauseCheck* pause) = 0;
  virtual int Decode(CCodec_JpxDecoder* decoder, QX_BYTE* output, QX_INT32 pitch, QX_INT32 unused,
                     const QX_BYTE* offsets) = 0;
  virtual void DestroyDecoder(CCodec_JpxDecoder* decoder) = 0;
};

class CCodec_JpxModule : public ICodec_JpxModule {
 public:
  CCodec_JpxDecoder* CreateDecoder(const QX_BYTE* source, QX_INT32 size,
                                   QX_INT32 raw_components) override;
  void GetImageInfo(CCodec_JpxDecoder* decoder, QX_INT32* width, QX_INT32* height,
                    QX_INT32* components, QX_INT32* colours, void* info) override;
  int StartDecode(CCodec_JpxDecoder* decoder, QX_BYTE* output, QX_INT32 pitch, QX_INT32 unused,
                  const QX_BYTE* offsets) override;
  int ContinueDecode(CCodec_JpxDecoder* decoder, IQX_PauseCheck* pause) override;
  int Decode(CCodec_JpxDecoder* decoder, QX_BYTE* output, QX_INT32 pitch, QX_INT32 unused,
             const QX_BYTE* offsets) override;
  void DestroyDecoder(CCodec_JpxDecoder* decoder) override;
};

#endif  // JPX_JPX_MODULE_H_
