/*
 * Declares the GDI-backed system font source. Instances come only from Create and end through
 * Release, since the constructor and destructor are protected.
 */
#ifndef GRAPHICS_WIN_WIN32_FONT_INFO_H_
#define GRAPHICS_WIN_WIN32_FONT_INFO_H_

#include <windows.h>

#include "graphics/base_deps.h"
#include "graphics/system_font_info.h"

class CQX_FontMapper;

// The installed fonts as GDI reports them. A font handle is an HFONT.
class CWin32FontInfo : public IQX_SystemFontInfo, public CQX_Object {
 public:
  // Null when it cannot be allocated.
  static CWin32FontInfo* Create();

  void Release() override;
  int EnumFonts(CQX_FontMapper* mapper) override;
  void* MapFont(int weight, int italic, int charset, int pitch_family, const char* face,
                int* exact) override;
  void* GetFont(const char* face) override;
  uint32_t GetFontData(void* font, uint32_t table, uint8_t* buffer, uint32_t size) override;
  int GetFaceName(void* font, CQX_ByteStr* name) override;
  int GetFontCharset(void* font, int* charset) override;
  int GetFaceIndex(void* font) override;
  void DeleteFont(void* font) override;
  uint32_t GetFontTag(void* font) override;

  // Called for each font GDI enumerates.
  void OnEnumeratedFont(const LOGFONTA& logfont, DWORD font_type);

 protected:
  CWin32FontInfo();
  ~CWin32FontInfo() override;

 private:
  // Makes the memory DC on the first call; every font query selects into this one DC.
  HDC DC();
  HFONT CreateFace(int weight, int italic, int charset, int pitch_family, const char* face);
  CQX_ByteStr RealisedFaceName(HFONT font);
  bool IsTrueTypeData(const LOGFONTA& logfont);

  HDC dc_ = nullptr;
  // Set by EnumFonts and read by OnEnumeratedFont and by MapFont's Simplified Chinese face choice;
  // null until EnumFonts runs.
  CQX_FontMapper* mapper_ = nullptr;
  // The family most recently accepted during enumeration; later entries with the same name skip
  // the TrueType check.
  CQX_ByteStr last_family_;
  // Kept across MapFont calls and passed by address to QX_ChooseSimplifiedChineseFace.
  CQX_ByteStr kai_ti_name_;
  CQX_ByteStr fang_song_name_;
};

#endif  // GRAPHICS_WIN_WIN32_FONT_INFO_H_
