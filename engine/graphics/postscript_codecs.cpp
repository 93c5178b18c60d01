/*
 * Gives the PostScript writer plain functions over the encoders of the graphics module's codec
 * module manager. Each encoder first clears the caller's outputs, so a missing module returns
 * false with null and 0. It then fetches the module it needs and calls its encoder. The result
 * goes through Finish, which either confirms a buffer or frees and clears it. QX_PSTranslateColor
 * works on a single four-byte colour, with no module lookup at all.
 */
#include "graphics/postscript_codecs.h"

#include <cstring>

#include "graphics/device_color.h"

#include "codec/codec_interfaces.h"
#include "graphics/graphics_module.h"

namespace {

// Null when the graphics module has not been created, so every encoder below checks this before
// going further.
CCodec_ModuleManager* CodecManager() {
  CQX_GraphicsModule* module = CQX_GraphicsModule::Get();
  return module ? module->GetCodecModule() : nullptr;
}

// Success needs both a nonzero result and a buffer. Otherwise whatever the encoder may have
// allocated is freed and both outputs are zeroed, so the caller never holds half a result.
bool Finish(int result, uint8_t** out, uint32_t* out_size) {
  if (result && *out) return true;
  QX_Free(*out, 0);
  *out = nullptr;
  *out_size = 0;
  return false;
}

}  // namespace

bool QX_PSFlateEncode(const uint8_t* data, uint32_t size, uint8_t** out, uint32_t* out_size) {
  *out = nullptr;
  *out_size = 0;
  CCodec_ModuleManager* manager = CodecManager();
  ICodec_FlateModule* flate = manager ? manager->GetFlateModule() : nullptr;
  if (!flate) return false;
  return Finish(flate->Encode(data, size, out, out_size), out, out_size);
}

bool QX_PSRunLengthEncode(const uint8_t* data, uint32_t size, uint8_t** out, uint32_t* out_size) {
  *out = nullptr;
  *out_size = 0;
  CCodec_ModuleManager* manager = CodecManager();
  ICodec_BasicModule* basic = manager ? manager->GetBasicModule() : nullptr;
  if (!basic) return false;
  return Finish(basic->RunLengthEncode(data, size, out, out_size), out, out_size);
}

bool QX_PSAscii85Encode(const uint8_t* data, uint32_t size, uint8_t** out, uint32_t* out_size) {
  *out = nullptr;
  *out_size = 0;
  CCodec_ModuleManager* manager = CodecManager();
  ICodec_BasicModule* basic = manager ? manager->GetBasicModule() : nullptr;
  if (!basic) return false;
  return Finish(basic->A85Encode(data, size, out, out_size), out, out_size);
}

bool QX_PSFaxEncode(const uint8_t* rows, int width, int height, int pitch, uint8_t** out,
                    uint32_t* out_size) {
  *out = nullptr;
  *out_size = 0;
  CCodec_ModuleManager* manager = CodecManager();
  ICodec_FaxModule* fax = manager ? manager->GetFaxModule() : nullptr;
  if (!fax) return false;
  return Finish(fax->Encode(rows, width, height, pitch, out, out_size), out, out_size);
}

bool QX_PSJpegEncode(const CQX_DIBSource* bitmap, int quality, uint8_t** out, uint32_t* out_size) {
  *out = nullptr;
  *out_size = 0;
  CCodec_ModuleManager* manager = CodecManager();
  ICodec_JpegModule* jpeg = manager ? manager->GetJpegModule() : nullptr;
  if (!jpeg) return false;
  return Finish(jpeg->Encode(bitmap, out, out_size, quality, nullptr, 0, nullptr), out, out_size);
}

// The transform reads from one buffer and writes to another, so the caller's four bytes are copied
// into `source` first and the result lands back in `color`, one pixel long.
bool QX_PSTranslateColor(void* icc_transform, uint8_t* color) {
  uint8_t source[4];
  std::memcpy(source, color, sizeof source);
  return QX_TranslateIccScanline(icc_transform, color, source, 1);
}
