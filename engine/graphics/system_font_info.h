#ifndef GRAPHICS_SYSTEM_FONT_INFO_H_
#define GRAPHICS_SYSTEM_FONT_INFO_H_

#include <cstdint>

#include "graphics/base_deps.h"

class CQX_FontMapper;

// The font mapper's view of the fonts installed on the machine. A font is an opaque handle that the
// source makes and deletes; table tags are big-endian four-character values, 0 the whole file.
class IQX_SystemFontInfo {
 public:
  virtual void Release() = 0;
  virtual int EnumFonts(CQX_FontMapper* mapper) = 0;
  virtual void* MapFont(int weight, int italic, int charset, int pitch_family, const char* face,
                        int* exact) = 0;
  virtual void* GetFont(const char* face) = 0;
  virtual uint32_t GetFontData(void* font, uint32_t table, uint8_t* buffer, uint32_t size) = 0;
  virtual int GetFaceName(void* font, CQX_ByteStr* name) = 0;
  virtual int GetFontCharset(void* font, int* charset) = 0;
  virtual int GetFaceIndex(void* font) = 0;
  virtual void DeleteFont(void* font) = 0;
  virtual uint32_t GetFontTag(void* font) = 0;

 protected:
  virtual ~IQX_SystemFontInfo() = default;
};

#endif  // GRAPHICS_SYSTEM_FONT_INFO_H_
