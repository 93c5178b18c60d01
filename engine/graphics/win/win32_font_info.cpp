/*
 * Gives the font engine a view of the installed fonts through GDI, where every font handle is an
 * HFONT and every query selects it into one memory DC that is made on first use. EnumFonts walks
 * GDI's families and hands each accepted family and charset to a CQX_FontMapper. It keeps that
 * mapper in mapper_ for the enumeration callback and for later MapFont calls. MapFont asks GDI for
 * a face, checks the name GDI actually realised, and on a mismatch retries with a face picked by
 * per-charset rules. The data, name and charset queries each restore the DC's previous object
 * before returning.
 */
#include "graphics/win/win32_font_info.h"

#include "graphics/font_mapper.h"
#include "graphics/system_font_rules.h"

namespace {

constexpr int kFaceNameRoom = 100;

// "標楷體", the name GDI reports for DFKai-SB on Traditional Chinese systems.
const wchar_t kDfKaiSbLocal[] = L"\u6A19\u6977\u9AD4";

// Reverses the byte order of a table tag, so 0x11223344 becomes 0x44332211, because GDI's
// GetFontData takes the tag's first character in its low byte; a zero tag, which asks for the
// whole font file, stays zero.
uint32_t SwapTag(uint32_t tag) {
  return (tag >> 24) | ((tag >> 8) & 0xFF00) | ((tag << 8) & 0xFF0000) | (tag << 24);
}

// Only a request for "DFKai-SB" can be met under another name, and only when the realised name
// converts to exactly the three wide characters of kDfKaiSbLocal; every other mismatch is refused.
bool IsAcceptedAlternate(const char* requested, const CQX_ByteStr& realised) {
  if (lstrcmpA(requested, "DFKai-SB") != 0) return false;
  wchar_t wide[kFaceNameRoom] = {};
  const int n = MultiByteToWideChar(CP_ACP, 0, realised.c_str(), realised.GetLength(), wide,
                                    kFaceNameRoom - 1);
  return n == 3 && wide[0] == kDfKaiSbLocal[0] && wide[1] == kDfKaiSbLocal[1] &&
         wide[2] == kDfKaiSbLocal[2];
}

// Returning 1 makes GDI carry on with the next font; the context is the CWin32FontInfo that
// EnumFonts passed in.
int CALLBACK EnumFontProc(const LOGFONTA* logfont, const TEXTMETRICA* /*metrics*/, DWORD type,
                          LPARAM context) {
  reinterpret_cast<CWin32FontInfo*>(context)->OnEnumeratedFont(*logfont, type);
  return 1;
}

// Passed to QX_ChooseSimplifiedChineseFace as a callback, with mapper_ as its context; with no
// mapper the prefix comes back unchanged.
CQX_ByteStr FindPrefixThroughMapper(void* mapper, const CQX_ByteStr& prefix) {
  if (!mapper) return prefix;
  return static_cast<CQX_FontMapper*>(mapper)->FindInstalledNamePrefix(prefix);
}

}  // namespace

CWin32FontInfo* CWin32FontInfo::Create() { return new CWin32FontInfo; }

CWin32FontInfo::CWin32FontInfo() = default;

HDC CWin32FontInfo::DC() {
  // Made on first use: the first DC of a process can be slow to make, and many processes that
  // start the engine never ask for a system font.
  if (!dc_) dc_ = CreateCompatibleDC(nullptr);
  return dc_;
}

CWin32FontInfo::~CWin32FontInfo() {
  if (dc_) DeleteDC(dc_);
}

void CWin32FontInfo::Release() { delete this; }

// mapper_ is stored before enumerating because OnEnumeratedFont reads it; an empty face name with
// DEFAULT_CHARSET asks GDI for every family in every charset. Always returns 1.
int CWin32FontInfo::EnumFonts(CQX_FontMapper* mapper) {
  mapper_ = mapper;
  LOGFONTA logfont = {};
  logfont.lfCharSet = DEFAULT_CHARSET;
  logfont.lfPitchAndFamily = 0;
  EnumFontFamiliesExA(DC(), &logfont, reinterpret_cast<FONTENUMPROCA>(EnumFontProc),
                      reinterpret_cast<LPARAM>(this), 0);
  if (mapper && mapper->GetEnumObserver()) mapper->GetEnumObserver()->OnEnumerationEnd();
  return 1;
}

// The observer counts every reported font, including those skipped below. Names starting with '@'
// are GDI's vertical-writing variants and are dropped. Once a family is accepted, later entries
// with the same name are recorded without the type check, but only while they directly follow it.
// Device fonts are accepted only when their file data has a TrueType signature.
void CWin32FontInfo::OnEnumeratedFont(const LOGFONTA& logfont, DWORD font_type) {
  if (!mapper_) return;
  if (mapper_->GetEnumObserver()) mapper_->GetEnumObserver()->OnFontReported();
  if (logfont.lfFaceName[0] == '@') return;
  const CQX_ByteStr name(logfont.lfFaceName);
  const int charset = logfont.lfCharSet;
  if (name == last_family_) {
    // Every charset of a family is recorded.
    mapper_->AddInstalledFont(name, charset);
    return;
  }
  if ((font_type & TRUETYPE_FONTTYPE) ||
      ((font_type & DEVICE_FONTTYPE) && IsTrueTypeData(logfont))) {
    mapper_->AddInstalledFont(name, charset);
    last_family_ = name;
  }
}

// Makes a temporary font from the enumerated LOGFONTA and reads the first four bytes of its whole
// file (table 0) through the member GetFontData. The size is asked for first, so a shorter file is
// refused. The font is deleted on every path once it exists.
bool CWin32FontInfo::IsTrueTypeData(const LOGFONTA& logfont) {
  HFONT font = CreateFontIndirectA(&logfont);
  if (!font) return false;
  uint8_t head[4] = {};
  bool accepted = false;
  if (GetFontData(font, 0, nullptr, 0) >= 4 && GetFontData(font, 0, head, 4) == 4)
    accepted = QX_IsTrueTypeSignature(head, 4);
  DeleteObject(font);
  return accepted;
}

// The negative height asks for a 10-unit character height; OUT_TT_ONLY_PRECIS limits GDI to
// TrueType faces.
HFONT CWin32FontInfo::CreateFace(int weight, int italic, int charset, int pitch_family,
                                 const char* face) {
  return CreateFontA(-10, 0, 0, 0, weight, static_cast<DWORD>(italic), 0, 0,
                     static_cast<DWORD>(charset), OUT_TT_ONLY_PRECIS, 0, 0,
                     static_cast<DWORD>(pitch_family), face);
}

CQX_ByteStr CWin32FontInfo::RealisedFaceName(HFONT font) {
  char name[kFaceNameRoom] = {};
  HGDIOBJ old = SelectObject(DC(), font);
  const int n = GetTextFaceA(DC(), kFaceNameRoom, name);
  SelectObject(DC(), old);
  return n > 0 ? CQX_ByteStr(name) : CQX_ByteStr();
}

// exact is set to 1 only when the face is a standard font with a Windows equivalent, and is left
// alone otherwise. requested_pitch keeps the caller's value for the face choosers, while CJK
// charsets override pitch_family. A handle is returned at once when its realised name matches,
// ignoring case, or is the accepted alternate. Otherwise it is deleted, and a substitute face is
// made and returned without checking its name.
void* CWin32FontInfo::MapFont(int weight, int italic, int charset, int pitch_family,
                              const char* face, int* exact) {
  CQX_ByteStr wanted(face ? face : "");
  CQX_ByteStr windows_name;
  int bold = 0, standard_italic = 0;
  if (QX_MapStandardFontToWindows(wanted, &windows_name, &bold, &standard_italic)) {
    wanted = windows_name;
    italic = standard_italic;
    weight = bold ? 700 : 400;
    if (exact) *exact = 1;
  }
  const int requested_pitch = pitch_family;
  if (charset == 0 || charset == 2) charset = DEFAULT_CHARSET;
  if (charset == SHIFTJIS_CHARSET) pitch_family = 0x10;
  else if (charset == HANGUL_CHARSET || charset == GB2312_CHARSET || charset == CHINESEBIG5_CHARSET)
    pitch_family = 0;
  HFONT font = CreateFace(weight, italic, charset, pitch_family, wanted.c_str());
  if (!font) return nullptr;
  const CQX_ByteStr realised = RealisedFaceName(font);
  if (realised.EqualsNoCase(wanted.c_str()) || IsAcceptedAlternate(wanted.c_str(), realised))
    return font;
  DeleteObject(font);
  // With DEFAULT_CHARSET a substitute is tried only when the ANSI code page is 932 and a Japanese
  // default face is chosen; otherwise the result is null.
  if (charset == DEFAULT_CHARSET) {
    CQX_ByteStr chosen;
    if (GetACP() != 932 || !QX_ChooseJapaneseDefaultFace(wanted, &chosen)) return nullptr;
    wanted = chosen;
  }
  switch (charset) {
    case SHIFTJIS_CHARSET: wanted = QX_ChooseJapaneseFace(wanted, weight, requested_pitch); break;
    case HANGUL_CHARSET: wanted = "Gulim"; break;
    case GB2312_CHARSET:
      wanted = QX_ChooseSimplifiedChineseFace(wanted, weight, requested_pitch, &kai_ti_name_,
                                              &fang_song_name_, FindPrefixThroughMapper, mapper_);
      break;
    case CHINESEBIG5_CHARSET: wanted = QX_ChooseTraditionalChineseFace(wanted); break;
    default: break;
  }
  // For example, a HANGUL_CHARSET request for a face GDI lacks is remade as "Gulim" with
  // pitch_family 0.
  return CreateFace(weight, italic, charset, pitch_family, wanted.c_str());
}

void* CWin32FontInfo::GetFont(const char* /*face*/) { return nullptr; }

// Returns 0 both for a null handle and for GDI_ERROR, so a caller cannot tell a failure from an
// empty table.
uint32_t CWin32FontInfo::GetFontData(void* font, uint32_t table, uint8_t* buffer, uint32_t size) {
  if (!font) return 0;
  HGDIOBJ old = SelectObject(DC(), static_cast<HFONT>(font));
  const DWORD got = ::GetFontData(DC(), SwapTag(table), 0, buffer, size);
  SelectObject(DC(), old);
  return got == GDI_ERROR ? 0 : static_cast<uint32_t>(got);
}

int CWin32FontInfo::GetFaceName(void* font, CQX_ByteStr* name) {
  char face[kFaceNameRoom] = {};
  HGDIOBJ old = SelectObject(DC(), static_cast<HFONT>(font));
  const int n = GetTextFaceA(DC(), kFaceNameRoom, face);
  SelectObject(DC(), old);
  // On failure name is left untouched.
  if (n <= 0) return 0;
  *name = face;
  return 1;
}

// Always returns 1; if GetTextMetricsA fails, the zeroed metrics give charset 0.
int CWin32FontInfo::GetFontCharset(void* font, int* charset) {
  TEXTMETRICA metrics = {};
  HGDIOBJ old = SelectObject(DC(), static_cast<HFONT>(font));
  GetTextMetricsA(DC(), &metrics);
  SelectObject(DC(), old);
  *charset = metrics.tmCharSet;
  return 1;
}

int CWin32FontInfo::GetFaceIndex(void* /*font*/) { return 0; }

void CWin32FontInfo::DeleteFont(void* font) {
  if (font) DeleteObject(static_cast<HFONT>(font));
}

uint32_t CWin32FontInfo::GetFontTag(void* /*font*/) { return 0; }
