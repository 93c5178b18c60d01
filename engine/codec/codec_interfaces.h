// The codec modules as their users see them: the module and decoder interfaces, the records and
// callbacks they pass, and the manager that hands the modules out. Users that only call the
// codecs include this; the implementation headers build on it.
#ifndef CODEC_CODEC_INTERFACES_H_
#define CODEC_CODEC_INTERFACES_H_

#include <cstddef>
#include <cstdint>

#include "base/base_types.h"
#include "base/geometry.h"
#include "base/memory_manager.h"
#include "codec/image_attributes.h"

class CJBig2_Bitmap;
class CJBig2_DecodeContext;
class CQX_DIBitmap;
class CQX_DIBSource;
class ICodec_JpxModule;
class IQX_FileRead;
class IQX_FileStream;
class IQX_FileWrite;
class IQX_PauseCheck;
struct CCodec_TiffContext;

class ICodec_ScanlineDecoder {
 public:
  virtual ~ICodec_ScanlineDecoder() = default;
  // Bytes of the source consumed so far, -1 when the decoder does not know.
  virtual int GetSourceOffset() = 0;
  virtual void DownScale(int width, int height) = 0;
  // Null at the end of the data or on an error.
  virtual const uint8_t* GetScanline(int line) = 0;
  // 1 when the pause object asked to stop, else 0; line itself is not decoded.
  virtual int SkipToScanline(int line, IQX_PauseCheck* pause) = 0;
  virtual int GetWidth() = 0;
  virtual int GetHeight() = 0;
  virtual int GetComponentCount() = 0;
  virtual int GetBitsPerComponent() = 0;
  virtual int IsColorTransformed() = 0;
  virtual void ClearLineCache() = 0;
};

class ICodec_BasicModule {
 public:
  virtual ~ICodec_BasicModule() = default;
  // Both encoders return 1 with a buffer the caller frees, or 0 when it cannot be allocated.
  virtual int RunLengthEncode(const uint8_t* source, uint32_t size, uint8_t** out_buffer,
                              uint32_t* out_size) = 0;
  virtual int A85Encode(const uint8_t* source, uint32_t size, uint8_t** out_buffer,
                        uint32_t* out_size) = 0;
  virtual ICodec_ScanlineDecoder* CreateRunLengthDecoder(const uint8_t* source, uint32_t size,
                                                         int width, int height, int components,
                                                         int bits_per_component) = 0;
};

class ICodec_FaxModule {
 public:
  virtual ~ICodec_FaxModule() = default;
  // K < 0 Group 4, K = 0 Group 3 one-dimensional, K > 0 Group 3 mixed. Columns and rows of 0
  // take the image width and height. Null when the geometry is unusable or memory runs out.
  virtual ICodec_ScanlineDecoder* CreateDecoder(const uint8_t* source, uint32_t size, int width,
                                                int height, int k, bool end_of_line,
                                                bool encoded_byte_align, bool black_is_1,
                                                int columns, int rows) = 0;
  // Group 4 data without end-of-block code; the caller frees *out_buffer. 0 when the image is
  // unusable or memory runs out.
  virtual int Encode(const uint8_t* rows, int width, int height, int pitch, uint8_t** out_buffer,
                     uint32_t* out_size) = 0;
};

// What DecodeFlateOrLzw returns for an LZW failure.
constexpr uint32_t kCodecLzwFailed = 0xFFFFFFFF;

class ICodec_FlateModule {
 public:
  virtual ~ICodec_FlateModule() = default;
  virtual ICodec_ScanlineDecoder* CreateDecoder(const uint8_t* source, uint32_t size, int width,
                                                int height, int components, int bits_per_component,
                                                int predictor, int colors, int bits,
                                                int columns) = 0;
  // Returns the source bytes consumed; kCodecLzwFailed for an LZW failure; 0 with a null buffer
  // when flate cannot allocate. The caller frees *out_buffer.
  virtual uint32_t DecodeFlateOrLzw(bool lzw, const uint8_t* source, uint32_t size,
                                    bool early_change, int predictor, int colors, int bits,
                                    int columns, uint32_t estimated_size, uint8_t** out_buffer,
                                    uint32_t* out_size) = 0;
  virtual int Encode(const uint8_t* source, uint32_t size, uint8_t** out_buffer,
                     uint32_t* out_size) = 0;
  virtual int EncodeWithPredictor(const uint8_t* source, uint32_t size, int predictor, int colors,
                                  int bits, int columns, uint8_t** out_buffer,
                                  uint32_t* out_size) = 0;
  virtual void* CreateDeflateStream() = 0;
  virtual void SetDeflateInput(void* stream, const uint8_t* data, uint32_t size) = 0;
  // Returns zlib's result; *size becomes the bytes written into block.
  virtual int DeflateOutput(void* stream, uint8_t* block, uint32_t* size, bool finish) = 0;
  virtual uint32_t GetDeflateAvailOut(void* stream) = 0;
  virtual void DestroyDeflateStream(void* stream) = 0;
};

// An external JPEG implementation; once installed every module operation forwards to it, so its
// calls repeat ICodec_JpegModule's with the decoder as a handle.
// It stays apart from the module: its slots take decoder handles where the module hands out
// decoders.
class ICodec_JpegProvider {
 public:
  virtual ~ICodec_JpegProvider() = default;
  virtual void* CreateDecoder(uint8_t* source, uint32_t size, int width, int height, int components,
                              int color_transform) = 0;
  virtual void DestroyDecoder(void* handle) = 0;
  virtual void DownScale(void* handle, int width, int height) = 0;
  virtual int Rewind(void* handle) = 0;
  virtual const uint8_t* DecodeNextLine(void* handle) = 0;
  virtual int GetSourceOffset(void* handle) = 0;
  virtual int LoadInfo(const uint8_t* source, uint32_t size, int* width, int* height,
                       int* components, int* bits_per_component, int* color_transform,
                       uint8_t** icc_data, uint32_t* icc_size,
                       CCodec_ImageAttributes* attributes) = 0;
  virtual int Encode(const CQX_DIBSource* bitmap, uint8_t** out_buffer, uint32_t* out_size,
                     int quality, const uint8_t* icc_data, uint32_t icc_size,
                     const CCodec_ImageAttributes* attributes) = 0;
  virtual void* StartProgressive() = 0;
  virtual void FinishProgressive(void* context) = 0;
  virtual void InputData(void* context, const uint8_t* data, uint32_t size) = 0;
  virtual int ReadHeader(void* context, int* width, int* height, int* components,
                         CCodec_ImageAttributes* attributes) = 0;
  virtual int StartScanline(void* context, int down_scale) = 0;
  virtual int ReadScanline(void* context, uint8_t* destination) = 0;
  virtual uint32_t GetAvailInput(void* context, const uint8_t** avail) = 0;
};

class ICodec_JpegModule {
 public:
  virtual ~ICodec_JpegModule() = default;
  virtual void SetProvider(ICodec_JpegProvider* provider) = 0;
  // Reads the data in place for the decoder's life and never writes to them; data that do not
  // end with an end-of-image marker are read with their last two bytes taken as one.
  virtual ICodec_ScanlineDecoder* CreateDecoder(uint8_t* source, uint32_t size, int width,
                                                int height, int components,
                                                int color_transform) = 0;
  // 1 when a header was read. *icc_data (null when there is no valid profile) is the caller's.
  virtual int LoadInfo(const uint8_t* source, uint32_t size, int* width, int* height,
                       int* components, int* bits_per_component, int* color_transform,
                       uint8_t** icc_data, uint32_t* icc_size,
                       CCodec_ImageAttributes* attributes) = 0;
  // 1 with a buffer the caller frees, 0 for an unsupported bitmap or a failure.
  virtual int Encode(const CQX_DIBSource* bitmap, uint8_t** out_buffer, uint32_t* out_size,
                     int quality, const uint8_t* icc_data, uint32_t icc_size,
                     const CCodec_ImageAttributes* attributes) = 0;
  virtual void* StartProgressive() = 0;
  virtual void FinishProgressive(void* context) = 0;
  // The block must stay alive until it is consumed or replaced by the next one.
  virtual void InputData(void* context, const uint8_t* data, uint32_t size) = 0;
  // 0 header read, 2 more input needed, 1 error.
  virtual int ReadHeader(void* context, int* width, int* height, int* components,
                         CCodec_ImageAttributes* attributes) = 0;
  // libjpeg's start result; 0 on an error.
  virtual int StartScanline(void* context, int down_scale) = 0;
  // 1 when one line was read.
  virtual int ReadScanline(void* context, uint8_t* destination) = 0;
  // Bytes not yet consumed; *avail gets their start, or null when there are none.
  virtual uint32_t GetAvailInput(void* context, const uint8_t** avail) = 0;
};

// A pull decoder: inspect the header, request transforms, apply them, then read lines.
class ICodec_PngDecoder {
 public:
  virtual ~ICodec_PngDecoder() = default;
  virtual int ReadScanline(int pass, int line, uint8_t* destination) = 0;
  virtual uint8_t* ReadImage() = 0;
  virtual int GetPassCount() = 0;
  virtual int GetWidth() = 0;
  virtual int GetHeight() = 0;
  virtual int GetChannels() = 0;
  virtual int GetBitDepth() = 0;
  virtual size_t GetRowBytes() = 0;
  virtual int GetColorType() = 0;
  virtual void SetScreenGamma(double gamma) = 0;
  virtual void SetStrip16() = 0;
  virtual void SetStripAlpha() = 0;
  virtual void SetExpandGray() = 0;
  virtual void SetPaletteToRgb() = 0;
  virtual void SetGrayToRgb() = 0;
  virtual void SetBgrOrder() = 0;
  virtual void SetSwapAlpha() = 0;
  virtual void SetSwapBytes() = 0;
  virtual void SetFiller(int position, int value) = 0;
  virtual void SetTrnsToAlpha() = 0;
  // packed = blue << 24 | green << 16 | red << 8 | gray.
  virtual void SetBackground(uint32_t packed) = 0;
  virtual int ApplyTransforms() = 0;
};

// Push-decoding client callbacks. The header callback may change the colour type and screen
// gamma it is given; returning false from either of the first two stops the decode.
using CodecPngHeaderCallback = bool (*)(void* client, int width, int height, int bits_per_component,
                                        int passes, int* color_type, double* gamma);
using CodecPngAskBufferCallback = bool (*)(void* client, int line, uint8_t** buffer);
using CodecPngLineDoneCallback = void (*)(void* client, int pass, int line);

class ICodec_PngModule {
 public:
  virtual ~ICodec_PngModule() = default;
  virtual ICodec_PngDecoder* CreateDecoderFromStream(IQX_FileRead* stream, bool release_stream,
                                                     CCodec_ImageAttributes* attributes) = 0;
  virtual ICodec_PngDecoder* CreateDecoder(const uint8_t* data, size_t size,
                                           CCodec_ImageAttributes* attributes) = 0;
  virtual ICodec_PngDecoder* CreateDecoderFromFileW(const QX_WCHAR* path,
                                                    CCodec_ImageAttributes* attributes) = 0;
  virtual ICodec_PngDecoder* CreateDecoderFromFile(const char* path,
                                                   CCodec_ImageAttributes* attributes) = 0;
  virtual int EncodeToStream(CQX_DIBSource* bitmap, IQX_FileWrite* stream, bool interlace,
                             bool release_stream, CCodec_ImageAttributes* attributes) = 0;
  virtual int EncodeToMemory(CQX_DIBSource* bitmap, uint8_t** out_buffer, uint32_t* out_size,
                             bool interlace, CCodec_ImageAttributes* attributes) = 0;
  virtual int EncodeToFileW(CQX_DIBSource* bitmap, const QX_WCHAR* path, bool interlace,
                            CCodec_ImageAttributes* attributes) = 0;
  virtual int EncodeToFile(CQX_DIBSource* bitmap, const char* path, bool interlace,
                           CCodec_ImageAttributes* attributes) = 0;
  virtual const char* GetLastError() = 0;
  // Null while the client callbacks are unset.
  virtual void* StartProgressive(void* client) = 0;
  virtual void FinishProgressive(void* context) = 0;
  virtual int InputData(void* context, const uint8_t* data, uint32_t size,
                        CCodec_ImageAttributes* attributes) = 0;
  virtual void SetCallbacks(CodecPngHeaderCallback header, CodecPngAskBufferCallback ask_buffer,
                            CodecPngLineDoneCallback line_done) = 0;
};

// Client callbacks; each receives the client pointer given to Start first.
// Stores the stream offset of the first uncommitted input byte (the start that GetAvailInput
// reports).
using CodecGifPositionCallback = void (*)(void* client, uint32_t* offset);
// A buffer for a frame's local palette. It must come from QX_AllocateArray (or be null): the
// decoder frees it.
using CodecGifPaletteBufferCallback = uint8_t* (*)(void* client, int frame_index, int byte_size);
// The frame's geometry and controls; the client repositions its source to data_position (it may
// feed that input from here). False stops the frame.
using CodecGifFrameStartCallback = bool (*)(void* client, uint32_t data_position,
                                            const QX_IntRect& frame, int local_palette_count,
                                            uint8_t* local_palette, int delay, bool user_input,
                                            int transparent_index, int disposal_method,
                                            bool interlaced);
// One row of palette indices, frame width bytes.
using CodecGifRowCallback = void (*)(void* client, int row_number, uint8_t* row);

// Step results: 0 error (text in GetLastError), 1 done, 2 more input needed.
class ICodec_GifModule {
 public:
  virtual ~ICodec_GifModule() = default;
  virtual const char* GetLastError() = 0;
  // Null when the allocation fails or while the client callbacks are unset.
  virtual void* Start(void* client) = 0;
  virtual void Finish(void* context) = 0;
  virtual uint32_t GetAvailInput(void* context, const uint8_t** available) = 0;
  virtual void InputData(void* context, const uint8_t* data, uint32_t size) = 0;
  // The palette is 3-byte red, green, blue entries owned by the context.
  virtual int ReadHeader(void* context, int* width, int* height, int* global_palette_count,
                         uint8_t** global_palette, int* background_index) = 0;
  virtual int LoadFrameInfo(void* context, int* frame_count) = 0;
  virtual int LoadFrame(void* context, int frame_index, CCodec_ImageAttributes* attributes) = 0;
  virtual void SetCallbacks(CodecGifPositionCallback position,
                            CodecGifPaletteBufferCallback palette_buffer,
                            CodecGifFrameStartCallback frame_start, CodecGifRowCallback row) = 0;
};

// Client callbacks; each receives the client pointer given to Start first.
// The client feeds input from that stream offset next (it may do so from here); false stops.
using CodecBmpSeekCallback = bool (*)(void* client, uint32_t offset);
// One row: palette indices (up to 8 bits per pixel), blue-green-red bytes (16 and 24 bits) or
// the file's 4-byte pixels (32 bits).
using CodecBmpRowCallback = void (*)(void* client, int row_index, uint8_t* row);

// Step results: 0 error (text in GetLastError), 1 done, 2 more input needed.
class ICodec_BmpModule {
 public:
  virtual ~ICodec_BmpModule() = default;
  virtual const char* GetLastError() = 0;
  // Null when the allocation fails or while the client callbacks are unset.
  virtual void* Start(void* client) = 0;
  virtual void Finish(void* context) = 0;
  virtual uint32_t GetAvailInput(void* context, const uint8_t** available) = 0;
  virtual void InputData(void* context, const uint8_t* data, uint32_t size) = 0;
  // The palette holds 0x00RRGGBB entries owned by the context; null without one.
  virtual int ReadHeader(void* context, int* width, int* height, bool* top_down, int* components,
                         int* palette_count, uint32_t** palette,
                         CCodec_ImageAttributes* attributes) = 0;
  virtual int LoadImage(void* context) = 0;
  virtual void SetCallbacks(CodecBmpSeekCallback seek, CodecBmpRowCallback row) = 0;
};

class ICodec_TiffModule {
 public:
  virtual ~ICodec_TiffModule() = default;
  // The stream stays the caller's; it must outlive the context.
  virtual CCodec_TiffContext* CreateDecoder(IQX_FileRead* stream) = 0;
  virtual int GetFrameCount(CCodec_TiffContext* context, int* count) = 0;
  // 0 when the frame cannot be selected. `attributes`, when given, needs an EXIF store.
  virtual int LoadFrameInfo(CCodec_TiffContext* context, int frame, uint32_t* width,
                            uint32_t* height, uint32_t* components, uint16_t* bits_per_component,
                            CCodec_ImageAttributes* attributes) = 0;
  // The bitmap must have the frame's size.
  virtual int Decode(CCodec_TiffContext* context, CQX_DIBitmap* bitmap) = 0;
  virtual void DestroyDecoder(CCodec_TiffContext* context) = 0;
  // Writes `count` pages; `attributes` is null or an array of `count` records.
  virtual int EncodeFrames(IQX_FileStream* stream, CQX_DIBitmap** bitmaps, int count,
                           CCodec_ImageAttributes** attributes) = 0;
  virtual CCodec_TiffContext* CreateEncoder(IQX_FileStream* stream, int page_count) = 0;
  // On failure the context is destroyed and must not be used again.
  virtual int EncodeFrame(CCodec_TiffContext* context, CQX_DIBitmap* bitmap,
                          CCodec_ImageAttributes* attributes) = 0;
  // Completes the file.
  virtual void DestroyEncoder(CCodec_TiffContext* context) = 0;
};

// The handle users hold; `transform` is an lcms2 transform.
struct CCodec_IccTransform : public CQX_Object {
  void* transform = nullptr;
  int source_components = 0;
  int destination_components = 0;
  bool lab_input = false;
};

// Colour-space codes of GetProfileColorSpace.
enum CCodec_IccColorSpace : uint32_t {
  kIccSpaceUnknown = 0,
  kIccSpaceXyz = 1,
  kIccSpaceLab = 2,
  kIccSpaceLuv = 3,
  kIccSpaceYcbr = 4,
  kIccSpaceYxy = 5,
  kIccSpaceHsv = 6,
  kIccSpaceHls = 7,
  kIccSpaceGray = 8,
  kIccSpaceRgb = 9,
  kIccSpaceCmyk = 10,
  kIccSpaceCmy = 11,
};

// Describes one profile of a cached transform.
struct CCodec_IccProfileInfo {
  uint32_t color_space = 0;  // CCodec_IccColorSpace
  int source_kind = 0;       // 0 none, 1 profile bytes, 2 built-in (gray from gamma, or sRGB)
  // Bit 10 (0x400) asks for reversed component order; bits 16..20 give the colour type, 10 = Lab.
  uint32_t layout = 0;
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  double gamma = 0;
};

constexpr uint32_t kIccLayoutReversed = 0x400;

class ICodec_IccModule {
 public:
  virtual ~ICodec_IccModule() = default;
  virtual uint32_t GetProfileColorSpaceFromStream(IQX_FileRead* file) = 0;
  virtual uint32_t GetProfileColorSpace(const uint8_t* data, uint32_t size) = 0;
  // The transform belongs to the module: never pass it to DestroyTransform.
  virtual CCodec_IccTransform* CreateCachedTransform(const CCodec_IccProfileInfo* source,
                                                     const CCodec_IccProfileInfo* destination,
                                                     const CCodec_IccProfileInfo* proofing,
                                                     int intent, uint32_t flags, int proof_intent,
                                                     uint32_t proof_flags) = 0;
  virtual CCodec_IccTransform* CreateTransformToSrgb(const uint8_t* data, uint32_t size,
                                                     int components, int intent,
                                                     uint32_t flags) = 0;
  virtual CCodec_IccTransform* CreateTransformToCmyk(const uint8_t* source, uint32_t source_size,
                                                     int components, const uint8_t* cmyk,
                                                     uint32_t cmyk_size, int intent,
                                                     uint32_t source_flags,
                                                     uint32_t destination_flags) = 0;
  virtual void DestroyTransform(CCodec_IccTransform* transform) = 0;
  // Inputs are 0..1 (Lab inputs as they are); RGB outputs come red, green, blue.
  virtual void TranslateColor(CCodec_IccTransform* transform, const float* input,
                              float* output) = 0;
  virtual void TranslateScanline(CCodec_IccTransform* transform, uint8_t* destination,
                                 const uint8_t* source, int pixels) = 0;
};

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

// Owns one instance of each codec module; users reach a module through its getter and skip the
// work when the getter answers null.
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

#endif  // CODEC_CODEC_INTERFACES_H_
