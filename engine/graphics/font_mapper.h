#ifndef GRAPHICS_FONT_MAPPER_H_
#define GRAPHICS_FONT_MAPPER_H_

#include <cstdint>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "base/byte_str_array.h"
#include "base/raw_array.h"
#include "graphics/base_deps.h"
#include "graphics/font_file_source.h"

class CQX_FontManager;
class IQX_SystemFontInfo;
struct QX_SubstituteRequest;

// Substitution flags.
enum : int {
  QX_SUBST_MULTIPLE_MASTER = 0x1,
  QX_SUBST_SYSTEM_FACE = 0x20,
  QX_SUBST_EXACT = 0x40,
  QX_SUBST_BUILTIN = 0x80,
  QX_SUBST_STANDARD_ALIAS = 0x100,
};

// How a substitute face must be adjusted to stand for the requested font.
struct CQX_FontSubstitution : public CQX_Object {
  uint32_t system_font_tag = 0;
  CQX_ByteStr family;
  int charset = 0;
  int subst_flags = 0;
  int weight = 0;
  int italic_angle = 0;
  int cjk_substitute = 0;
  int cjk_weight = 0;
  int cjk_italic = 0;
  float width_scale = 0;
};

// The fourteen standard PDF font names, indices 0-13.
const char* QX_GetStandardFontName(int index);
// Replaces an alias of a standard font by its standard name and returns its index; -1 otherwise.
int QX_GetStandardFontIndex(CQX_ByteStr& name);
// Windows charset of a code page (1 for any page not known).
int QX_GetCharsetFromCodePage(int code_page);
// Blanks, '-' and ',' removed, cut at a '+' past the start, ASCII lower case.
CQX_ByteStr QX_NormalizeFontName(const CQX_ByteSpan& name);

// Told of each font the system source reports and of the end of the enumeration.
class IQX_FontEnumObserver {
 public:
  virtual void OnFontReported() = 0;
  virtual void OnEnumerationEnd() = 0;

 protected:
  ~IQX_FontEnumObserver() = default;
};

class IQX_FontMapper : public CQX_Object {
 public:
  virtual ~IQX_FontMapper() = default;
  virtual FT_Face FindSubstituteFace(const CQX_ByteStr& name, int truetype, uint32_t flags,
                                     int weight, int italic_angle, int code_page,
                                     CQX_FontSubstitution* subst) = 0;

  QX_Mutex lock;
};

// Chooses a face for a font that a document names but does not embed.
class CQX_FontMapper : public IQX_FontMapper {
 public:
  explicit CQX_FontMapper(CQX_FontManager* manager);
  ~CQX_FontMapper() override;
  CQX_FontMapper(const CQX_FontMapper&) = delete;
  CQX_FontMapper& operator=(const CQX_FontMapper&) = delete;

  FT_Face FindSubstituteFace(const CQX_ByteStr& name, int truetype, uint32_t flags, int weight,
                             int italic_angle, int code_page, CQX_FontSubstitution* subst) override;
  void SetSystemFontInfo(IQX_SystemFontInfo* info);
  // Font files to choose from before the system's fonts; the source stays the caller's.
  void SetFontFileSource(IQX_FontFileSource* source) { font_file_source_ = source; }
  IQX_SystemFontInfo* GetSystemFontInfo() const { return system_font_info_; }
  void AddInstalledFont(const CQX_ByteStr& name, int charset);
  CQX_ByteStr FindInstalledName(const CQX_ByteStr& key);
  CQX_ByteStr FindInstalledNamePrefix(const CQX_ByteStr& name);
  const CQX_ByteStrArray& GetInstalledNames() const { return installed_names_; }
  IQX_FontEnumObserver* GetEnumObserver() const { return enum_observer_; }
  void SetEnumObserver(IQX_FontEnumObserver* observer) { enum_observer_ = observer; }

 private:
  FT_Face FindSubstitute(const CQX_ByteStr& name, int truetype, uint32_t flags, int weight,
                         int italic_angle, int code_page, CQX_FontSubstitution* subst, int depth);
  FT_Face MapSystemFont(QX_SubstituteRequest* req, int truetype, uint32_t flags, int depth,
                        CQX_FontSubstitution* subst);
  FT_Face UseSystemFont(void* font, int charset, int weight, bool italic, int italic_angle,
                        CQX_ByteStr working, CQX_FontSubstitution* subst);
  FT_Face MultipleMasterFallback(int base_index, int italic_angle, int weight, int pitch_family,
                                 CQX_FontSubstitution* subst);
  FT_Face GetStandardFace(int index);
  FT_Face FindFontFileFace(int charset, const CQX_ByteStr& family, int pitch_family, bool italic,
                           int weight, int italic_angle, CQX_FontSubstitution* subst);
  FT_Face GetBuiltinFace(int index, FT_Face* slot);
  void EnsureEnumerated();
  int FindCharsetSeen(int charset) const;

  CQX_FontManager* font_manager_;
  CQX_ByteStrArray installed_names_;
  int enumerated_ = 0;
  FT_Face sans_mm_face_ = nullptr;
  FT_Face serif_mm_face_ = nullptr;
  CQX_ByteStr last_added_name_;
  CQX_TypedArray<int32_t> charsets_seen_;
  CQX_ByteStrArray first_face_per_charset_;
  IQX_FontFileSource* font_file_source_ = nullptr;
  CQX_FontFileFaces font_file_faces_;
  IQX_SystemFontInfo* system_font_info_ = nullptr;
  FT_Face standard_faces_[14] = {};
  IQX_FontEnumObserver* enum_observer_ = nullptr;
};

#endif  // GRAPHICS_FONT_MAPPER_H_
