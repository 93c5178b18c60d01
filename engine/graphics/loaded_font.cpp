/*
 * Loads a document font into a FreeType face from a file stream, from embedded bytes, or as a
 * substitute face chosen by the font manager. It turns the font's glyphs into path points in em
 * units, adding italic skew, width and weight when a substitution asks for them.
 * CQX_FaceGlyphCache keeps the outlines of one face. CQX_GlyphCacheRegistry shares those caches
 * between fonts: by face pointer, or by system font tag for substitutes that have no face.
 * Loading, measuring and outlining run under the graphics module's engine mutex, and a cache's own
 * lock is always taken before that mutex. A registry entry is also dropped through a FreeType
 * finalizer when its face is freed.
 */
#include "graphics/loaded_font.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>

#include FT_MULTIPLE_MASTERS_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include FT_TYPE1_TABLES_H

#include "base/stream_interfaces.h"
#include "graphics/font_manager.h"
#include "graphics/font_mapper.h"
#include "graphics/ft_system.h"
#include "graphics/graphics_module.h"
#include "graphics/path_points.h"

namespace {

// Indexed by the level from 0 to 99 that QX_GetEmboldenStrength derives from a weight; used for
// every charset except 128.
const uint8_t kGeneralEmbolden[100] = {
    0,  3,  6,  7,  8,  9,  11, 12, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25,
    26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 35, 36, 36, 37, 37, 37, 38, 38, 38, 39,
    39, 39, 40, 40, 40, 41, 41, 41, 42, 42, 42, 42, 43, 43, 43, 44, 44, 44, 44, 45,
    45, 45, 45, 46, 46, 46, 46, 47, 47, 47, 47, 48, 48, 48, 48, 48, 49, 49, 49, 49,
    50, 50, 50, 50, 50, 51, 51, 51, 51, 51, 52, 52, 52, 52, 52, 53, 53, 53, 53, 53};

// Level-indexed table used instead of kGeneralEmbolden when the charset is 128; its entries are
// rescaled by 131072 / 36655 rather than doubled.
const uint8_t kShiftJisEmbolden[100] = {
    0,  0,  1,  2,  3,  4,  5,  7,  8,  10, 11, 13, 14, 16, 17, 19, 21, 22, 24, 26,
    28, 30, 32, 33, 35, 37, 39, 41, 43, 45, 48, 48, 48, 48, 49, 49, 49, 50, 50, 50,
    50, 51, 51, 51, 51, 52, 52, 52, 52, 52, 53, 53, 53, 53, 53, 54, 54, 54, 54, 54,
    55, 55, 55, 55, 55, 56, 56, 56, 56, 56, 56, 57, 57, 57, 57, 57, 57, 57, 58, 58,
    58, 58, 58, 58, 58, 59, 59, 59, 59, 59, 59, 59, 60, 60, 60, 60, 60, 60, 60, 60};

struct WeightName {
  const char* name;
  int weight;
};
// PostScript weight names with their numeric weights, matched exactly and case-sensitively by
// QX_GetFaceWeight; several names share one weight.
const WeightName kWeightNames[] = {{"Thin", 100},       {"UltraLight", 200}, {"ExtraLight", 200},
                                   {"Light", 300},      {"Book", 400},       {"Regular", 400},
                                   {"Normal", 400},     {"Medium", 500},     {"DemiBold", 600},
                                   {"SemiBold", 600},   {"Bold", 700},       {"ExtraBold", 800},
                                   {"Heavy", 900},      {"Black", 900},      {"Ultra", 900},
                                   {"UltraBlack", 900}, {"Fat", 1000},       {"ExtraBlack", 1000}};

// Returns null when no graphics module exists.
QX_Mutex* EngineMutex() {
  CQX_GraphicsModule* module = CQX_GraphicsModule::Get();
  return module ? module->GetEngineMutex() : nullptr;
}

CQX_FontManager* FontManager() {
  CQX_GraphicsModule* module = CQX_GraphicsModule::Get();
  return module ? module->GetFontManager() : nullptr;
}

// Advance of the loaded glyph in 1/1000 em; the caller holds the engine mutex.
int UnscaledAdvance(FT_Face face, uint32_t glyph_index, bool* ok) {
  *ok =
      FT_Load_Glyph(face, glyph_index, FT_LOAD_NO_SCALE | FT_LOAD_IGNORE_GLOBAL_ADVANCE_WIDTH) == 0;
  // A failed load yields 0 with *ok false, so callers can tell a missing glyph from a zero-width
  // one.
  if (!*ok) return 0;
  const FT_Pos advance = face->glyph->metrics.horiAdvance;
  // A face with no units per em would divide by zero, so its raw advance is returned instead.
  if (!face->units_per_EM) return static_cast<int>(advance);
  // Example: a horiAdvance of 1229 in a 2048-unit em gives 1229 * 1000 / 2048 = 600 after
  // truncation.
  return static_cast<int>(advance * 1000 / face->units_per_EM);
}

// Sets whole weight and width design coordinates, each held to its axis (FreeType would hold them
// there too; a document's weight or width must not overflow the 16.16 values on the way).
// FreeType's variable-face call serves every face with design axes; its older multiple-master call
// refuses variable TrueType faces.
void SetDesignCoordinates(FT_Face face, const FT_MM_Var* mm, int64_t weight, int64_t width) {
  const int64_t values[2] = {weight, width};
  FT_Fixed coords[2];
  for (int i = 0; i < 2; ++i) {
    // Axis bounds are 16.16 fixed values; shifting off the fraction gives whole design units.
    const int64_t low = mm->axis[i].minimum >> 16;
    const int64_t high = mm->axis[i].maximum >> 16;
    // Example: on a weight axis from 100 to 900, a requested weight of 1000 becomes 900 and is
    // stored as 900 * 65536.
    const int64_t value = values[i] < low ? low : (values[i] > high ? high : values[i]);
    coords[i] = static_cast<FT_Fixed>(value * 65536);
  }
  // Only two coordinates are passed, so axis 0 is treated as weight and axis 1 as width; axes past
  // the second are not given values.
  FT_Set_Var_Design_Coordinates(face, 2, coords);
}

// State shared by the outline callbacks across one FT_Outline_Decompose pass. In the counting pass
// only count grows; in the filling pass each point is written at index count. current keeps the
// last end point, which a conic needs as its start.
struct OutlineWalk {
  CQX_PathPoints* path;  // null while counting
  int count;
  FT_Vector current;
  float scale_x;
  float scale_y;
};

// Divides 26.6 coordinates by the scale, so at the 64-pixel size a full em of 4096 units becomes
// 1.0; a smaller scale_x widens the glyph.
void Put(OutlineWalk* walk, FT_Pos x, FT_Pos y, int flag) {
  if (walk->path) {
    walk->path->SetPoint(walk->count, static_cast<float>(x) / walk->scale_x,
                         static_cast<float>(y) / walk->scale_y, flag);
  }
  ++walk->count;
}

bool SamePoint(const QX_PathPoint& a, const QX_PathPoint& b) {
  return a.point_x == b.point_x && a.point_y == b.point_y;
}

// Drops a figure that is only a move, or a move followed by a curve that never leaves it.
void TrimDegenerate(OutlineWalk* walk) {
  // Nothing is trimmed in the counting pass, so its count is an upper bound for the filling pass.
  if (!walk->path) return;
  QX_PathPoint* p = walk->path->GetPoints();
  const int n = walk->count;
  // A move followed by one point at the same place.
  if (n >= 2 && p[n - 2].flag == QX_PT_MOVETO && SamePoint(p[n - 1], p[n - 2])) {
    walk->count -= 2;
    return;
  }
  // A move followed by a single Bezier segment whose two controls and end all lie on the move
  // point.
  if (n >= 4 && p[n - 4].flag == QX_PT_MOVETO && (p[n - 3].flag & QX_PT_TYPE) == QX_PT_BEZIERTO &&
      SamePoint(p[n - 3], p[n - 4]) && SamePoint(p[n - 2], p[n - 4]) &&
      SamePoint(p[n - 1], p[n - 4])) {
    walk->count -= 4;
  }
}

int WalkMove(const FT_Vector* to, void* user) {
  OutlineWalk* walk = static_cast<OutlineWalk*>(user);
  // Trims the figure that just ended, then marks whatever last point remains as closing its figure
  // before the new move starts.
  TrimDegenerate(walk);
  if (walk->path && walk->count > 0)
    walk->path->GetPoints()[walk->count - 1].flag |= QX_PT_CLOSEFIGURE;
  Put(walk, to->x, to->y, QX_PT_MOVETO);
  walk->current = *to;
  return 0;
}

int WalkLine(const FT_Vector* to, void* user) {
  OutlineWalk* walk = static_cast<OutlineWalk*>(user);
  Put(walk, to->x, to->y, QX_PT_LINETO);
  walk->current = *to;
  return 0;
}

int WalkConic(const FT_Vector* control, const FT_Vector* to, void* user) {
  OutlineWalk* walk = static_cast<OutlineWalk*>(user);
  const FT_Vector& p0 = walk->current;
  // Raises the quadratic to a cubic: the first control lies two thirds of the way from the start
  // to the conic control, and the second two thirds of the way from the end to it. Example: start
  // (0,0), control (300,600) and end (600,0) give (200,400) and (400,400). Integer division
  // truncates toward zero.
  Put(walk, p0.x + (control->x - p0.x) * 2 / 3, p0.y + (control->y - p0.y) * 2 / 3, QX_PT_BEZIERTO);
  Put(walk, control->x + (to->x - control->x) / 3, control->y + (to->y - control->y) / 3,
      QX_PT_BEZIERTO);
  Put(walk, to->x, to->y, QX_PT_BEZIERTO);
  walk->current = *to;
  return 0;
}

int WalkCubic(const FT_Vector* control1, const FT_Vector* control2, const FT_Vector* to,
              void* user) {
  OutlineWalk* walk = static_cast<OutlineWalk*>(user);
  Put(walk, control1->x, control1->y, QX_PT_BEZIERTO);
  Put(walk, control2->x, control2->y, QX_PT_BEZIERTO);
  Put(walk, to->x, to->y, QX_PT_BEZIERTO);
  walk->current = *to;
  return 0;
}

// A shift and delta of zero pass outline coordinates to the callbacks unchanged.
const FT_Outline_Funcs kWalkFuncs = {WalkMove, WalkLine, WalkConic, WalkCubic, 0, 0};

// Uses the tag's value itself as the hash map key.
void* TagKey(uint32_t tag) { return reinterpret_cast<void*>(static_cast<uintptr_t>(tag)); }

// Deletes the values of a map that owns them, as objects of type T, and empties it.
template <typename T>
void DeleteValues(CQX_PtrHashMap* map) {
  QX_Position position = map->GetStartPosition();
  while (position) {
    void* key = nullptr;
    void* value = nullptr;
    map->GetNextAssoc(position, key, value);
    delete static_cast<T*>(value);
  }
  map->RemoveAll();
}

}  // namespace

int QX_GetSkewFromAngle(int angle) {
  // Upright or backward-leaning angles get no skew, and at -30 degrees or beyond the skew is held
  // at 58. Example: -12 degrees gives round(100 * tan 12°) = 21.
  if (angle > 0) return 0;
  if (angle <= -30) return 58;
  return static_cast<int>(std::lround(100.0 * std::tan(-angle * 3.14159265358979323846 / 180.0)));
}

int QX_GetEmboldenStrength(int weight, int charset) {
  // Weights of 400 and below are never emboldened.
  if (weight <= 400) return 0;
  // Example: weight 700 gives level 30; every weight of 1390 or more reaches level 99.
  int level = (weight - 400) / 10;
  if (level > 99) level = 99;
  // For charset 128 the table value is scaled by 131072 / 36655; for any other charset it is
  // doubled.
  if (charset == 128) return (kShiftJisEmbolden[level] * 131072) / 36655;
  return 2 * kGeneralEmbolden[level];
}

int QX_GetFaceWeight(FT_Face face) {
  if (!face) return 0;
  const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  // An OS/2 table whose version is 0xFFFF is treated as absent, and the PostScript info is used
  // instead.
  if (os2 && os2->version != 0xFFFF) return os2->usWeightClass;
  PS_FontInfoRec info;
  // A face without PostScript font info falls back to its bold style flag, giving 700 or 400.
  if (FT_Get_PS_Font_Info(face, &info) != 0)
    return (face->style_flags & FT_STYLE_FLAG_BOLD) ? 700 : 400;
  // A PostScript face with no weight name, or with a name missing from kWeightNames, gives 0.
  if (!info.weight) return 0;
  for (const WeightName& row : kWeightNames) {
    if (std::strcmp(info.weight, row.name) == 0) return row.weight;
  }
  return 0;
}

namespace {
// Atomic, so fonts built on different threads still draw distinct identities.
std::atomic<uint64_t> g_next_font_identity{1};
}  // namespace

CQX_LoadedFont::CQX_LoadedFont() : identity_(g_next_font_identity++) {}

// The substitution record is freed in every case. A face this font does not own is left untouched,
// and only the file buffer is cleared.
CQX_LoadedFont::~CQX_LoadedFont() {
  delete subst_font;
  subst_font = nullptr;
  if (face_not_owned) {
    file_data.Clear();
    return;
  }
  if (face) {
    // Embedded and file-loaded faces belong to this font and are freed under the engine mutex.
    // FreeType then runs the registry's finalizer, if GetGlyphCache installed one on the face.
    if (embedded || !face_from_mapper) {
      CQX_ScopedLock engine(EngineMutex());
      ReleaseFace();
    } else {
      // The mapper's faces are shared: the manager counts their users. Its lock comes before
      // the engine mutex, so no engine lock may be held here.
      if (CQX_FontManager* manager = FontManager()) manager->ReleaseFace(face);
      face = nullptr;
    }
  }
  // The stream record is freed only after the face that read through it.
  QX_Free(stream_record, 0);
  QX_Free(owned_data, 0);
}

int CQX_LoadedFont::LoadSubstitute(const CQX_ByteStr& name, int truetype, uint32_t flags,
                                   int weight, int italic_angle, int code_page, int vertical_mode) {
  // Returning 1 means only that the substitution record exists. The face stays null when there is
  // no manager or no matching face, and the family name then comes from the record.
  embedded = 0;
  vertical = vertical_mode;
  subst_font = new CQX_FontSubstitution;
  if (!subst_font) return 0;
  CQX_FontManager* manager = FontManager();
  if (!manager) return 1;
  face = manager->FindSubstituteFace(name, truetype, flags, weight, italic_angle, code_page,
                                     subst_font);
  if (face) {
    // font_data points into the shared face's memory stream, so it is valid only while the manager
    // keeps that face.
    font_data = face->stream->base;
    font_data_size = static_cast<uint32_t>(face->stream->size);
    face_from_mapper = 1;
  }
  return 1;
}

int CQX_LoadedFont::LoadEmbedded(const uint8_t* data, uint32_t size) {
  CQX_FontManager* manager = FontManager();
  // The caller's pointer and size are recorded, and embedded is set, even when no face could be
  // made; the return value alone reports the failure.
  face = manager ? manager->NewMemoryFace(data, size, 0) : nullptr;
  font_data = data;
  font_data_size = size;
  embedded = 1;
  return face ? 1 : 0;
}

int CQX_LoadedFont::LoadFile(IQX_FileRead* file) {
  CQX_FontManager* manager = FontManager();
  if (!file || !manager) return 0;
  // Files that are empty or report no size are refused before any stream is made.
  const int size = file->Size();
  if (size <= 0) return 0;
  FT_Stream stream = QX_FTNewFileStream(file, static_cast<unsigned long>(size));
  if (!stream) return 0;
  FT_Open_Args args;
  std::memset(&args, 0, sizeof(args));
  args.flags = FT_OPEN_STREAM;
  args.stream = stream;
  // The engine mutex covers both FreeType initialisation and opening the face.
  CQX_ScopedLock engine(EngineMutex());
  manager->InitFreeType();
  FT_Face new_face = nullptr;
  if (!manager->GetFTLibrary() || FT_Open_Face(manager->GetFTLibrary(), &args, 0, &new_face) != 0) {
    // On failure only the new stream is freed; the font's earlier stream record and face stay as
    // they were.
    QX_Free(stream, 0);
    return 0;
  }
  // LoadGlyphPath uses the same 64-pixel size, at which outlines come out in 26.6 units of a
  // 64-pixel em.
  FT_Set_Pixel_Sizes(new_face, 0, 64);
  // Any earlier stream record is freed before this stream replaces it.
  QX_Free(stream_record, 0);
  stream_record = stream;
  face = new_face;
  return 1;
}

void CQX_LoadedFont::ReleaseFace() {
  // Clearing face makes a second call do nothing.
  if (face) FT_Done_Face(face);
  face = nullptr;
}

// A face-less font would ask the external glyph provider, which this engine never installs.
bool CQX_LoadedFont::IsSfntFace() const { return face && FT_IS_SFNT(face); }

bool CQX_LoadedFont::IsBold() const { return face && (face->style_flags & FT_STYLE_FLAG_BOLD); }

bool CQX_LoadedFont::IsItalic() const {
  if (!face) return false;
  // Without the italic flag, a style name that contains "italic" in any letter case also counts; a
  // null style name counts as empty.
  if (face->style_flags & FT_STYLE_FLAG_ITALIC) return true;
  CQX_ByteStr style(face->style_name ? face->style_name : "");
  style.MakeLower();
  return style.Find("italic") >= 0;
}

bool CQX_LoadedFont::IsFixedWidth() const { return face && FT_IS_FIXED_WIDTH(face); }

CQX_ByteStr CQX_LoadedFont::GetFamilyName() const {
  // A face's own family name comes first; a substitute without a face reports the family stored in
  // its record.
  if (face && face->family_name) return CQX_ByteStr(face->family_name);
  if (subst_font) return subst_font->family;
  return CQX_ByteStr();
}

int CQX_LoadedFont::GetGlyphWidth(uint32_t glyph_index) {
  CQX_ScopedLock engine(EngineMutex());
  if (!face) return 0;
  // Multiple-master substitutes are measured with both the width axis and the weight axis at their
  // defaults.
  if (subst_font && (subst_font->subst_flags & QX_SUBST_MULTIPLE_MASTER))
    AdjustMultipleMaster(glyph_index, 0, 0);
  bool ok = false;
  int width = UnscaledAdvance(face, glyph_index, &ok);
  if (!ok) return 0;
  // Example: an advance of 500 with a width scale of 0.8 gives 400.
  if (subst_font && subst_font->width_scale > 0)
    width = static_cast<int>(std::lround(width * static_cast<double>(subst_font->width_scale)));
  return width;
}

void CQX_LoadedFont::AdjustMultipleMaster(uint32_t glyph_index, int target_width, int weight) {
  if (!face) return;
  FT_MM_Var* mm = nullptr;
  // A face without variation data returns at once with nothing set.
  if (FT_Get_MM_Var(face, &mm) != 0 || !mm) return;
  if (mm->num_axis < 2) {
    FT_Done_MM_Var(face->glyph->library, mm);
    return;
  }
  // A weight of 0 keeps the axis default.
  const int64_t weight_coord = weight ? weight : mm->axis[0].def >> 16;
  int64_t width;
  if (target_width == 0) {
    width = mm->axis[1].def >> 16;
  } else {
    // The glyph is measured at the narrowest and the widest width, and the width coordinate is
    // interpolated linearly between them to reach the target advance.
    const int64_t min_width = mm->axis[1].minimum >> 16;
    const int64_t max_width = mm->axis[1].maximum >> 16;
    SetDesignCoordinates(face, mm, weight_coord, min_width);
    bool ok = false;
    const int min_advance = UnscaledAdvance(face, glyph_index, &ok);
    SetDesignCoordinates(face, mm, weight_coord, max_width);
    const int max_advance = UnscaledAdvance(face, glyph_index, &ok);
    // Equal advances would divide by zero; in that case the face is left at the maximum width set
    // just above.
    if (max_advance == min_advance) {
      FT_Done_MM_Var(face->glyph->library, mm);
      return;
    }
    // Example: widths 50 to 200 giving advances of 400 and 700, with a target of 550, give 50 +
    // 150 * 150 / 300 = 125. SetDesignCoordinates clamps any result outside the axis.
    width = min_width + (max_width - min_width) * (int64_t{target_width} - min_advance) /
                            (int64_t{max_advance} - min_advance);
  }
  SetDesignCoordinates(face, mm, weight_coord, width);
  FT_Done_MM_Var(face->glyph->library, mm);
}

CQX_PathPoints* CQX_LoadedFont::LoadGlyphPath(uint32_t glyph_index, int target_width) {
  if (!face) return nullptr;
  CQX_ScopedLock engine(EngineMutex());
  // The outline is always taken at 64 pixels per em, so that the 4096 divisor in OutlineWalk
  // yields em units.
  FT_Set_Pixel_Sizes(face, 0, 64);
  FT_Matrix matrix = {65536, 0, 0, 65536};
  if (subst_font) {
    if (subst_font->italic_angle) {
      const int skew = QX_GetSkewFromAngle(subst_font->italic_angle);
      // Example: a skew of 21 gives 21 * 65536 / 100 = 13762, which is 0.21 in 16.16. Vertical
      // text shears y by x with the sign reversed; horizontal text shears x by y.
      if (vertical) matrix.yx = -skew * 65536 / 100;
      else matrix.xy = skew * 65536 / 100;
    }
    if (subst_font->subst_flags & QX_SUBST_MULTIPLE_MASTER)
      AdjustMultipleMaster(glyph_index, target_width, subst_font->weight);
  }
  FT_Matrix saved_matrix;
  FT_Vector saved_delta;
  // The face's own transform is saved here and restored on every return below, because the face
  // may be shared with other fonts.
  FT_Get_Transform(face, &saved_matrix, &saved_delta);
  FT_Set_Transform(face, &matrix, nullptr);
  FT_Int32 load_flags = FT_LOAD_NO_BITMAP;
  // Bitmaps are never loaded, so the glyph slot holds an outline; faces that are not sfnt load
  // without hinting.
  if (!FT_IS_SFNT(face)) load_flags |= FT_LOAD_NO_HINTING;
  if (FT_Load_Glyph(face, glyph_index, load_flags) != 0) {
    FT_Set_Transform(face, &saved_matrix, &saved_delta);
    return nullptr;
  }
  // A multiple-master face reaches the weight through its design axes.
  if (subst_font && !(subst_font->subst_flags & QX_SUBST_MULTIPLE_MASTER) &&
      subst_font->weight > 400 && QX_GetFaceWeight(face) < 700) {
    // Faces whose weight is already 700 or more are not emboldened again; the strength is given in
    // 26.6 units at the 64-pixel size.
    FT_Outline_Embolden(&face->glyph->outline,
                        QX_GetEmboldenStrength(subst_font->weight, subst_font->charset));
  }
  // The first pass only counts points, with path null.
  OutlineWalk walk = {nullptr, 0, {0, 0}, 4096.0f, 4096.0f};
  FT_Outline_Decompose(&face->glyph->outline, &kWalkFuncs, &walk);
  if (walk.count == 0) {
    FT_Set_Transform(face, &saved_matrix, &saved_delta);
    return nullptr;
  }
  CQX_PathPoints* path = new CQX_PathPoints;
  if (!path || !path->SetPointCount(walk.count)) {
    delete path;
    FT_Set_Transform(face, &saved_matrix, &saved_delta);
    return nullptr;
  }
  // Dividing x by 4096 / width_scale multiplies it by width_scale in em units; the y scale stays
  // at 4096.
  if (subst_font && subst_font->width_scale > 0) walk.scale_x = 4096.0f / subst_font->width_scale;
  walk.path = path;
  // The second pass refills from index 0 and applies the trims the counting pass skipped, so count
  // can only shrink.
  walk.count = 0;
  FT_Outline_Decompose(&face->glyph->outline, &kWalkFuncs, &walk);
  TrimDegenerate(&walk);
  FT_Set_Transform(face, &saved_matrix, &saved_delta);
  if (walk.count == 0) {
    delete path;
    return nullptr;
  }
  // TrimPoints only lowers the visible count, and the storage keeps its counted size.
  path->TrimPoints(walk.count);
  // The last figure has no following move to close it, so its last point is closed here.
  path->GetPoints()[walk.count - 1].flag |= QX_PT_CLOSEFIGURE;
  return path;
}

uint32_t QX_GlyphPathKey(const CQX_LoadedFont* font, uint32_t glyph_index, int target_width) {
  const CQX_FontSubstitution* subst = font->subst_font;
  // Without a substitution, the key is the glyph index itself.
  if (!subst) return glyph_index;
  // All arithmetic is unsigned and wraps modulo 2^32, so negative angles and the vertical term
  // still yield a key. Example: target width 0, horizontal text, italic angle 0 and weight 400
  // give key 25, and glyph 3 maps to 3 + 25 * 32768 = 819203.
  uint32_t key =
      static_cast<uint32_t>(target_width / 16) - static_cast<uint32_t>(font->vertical) * 64u;
  key = key * 16u + static_cast<uint32_t>(subst->italic_angle / 2);
  key = key * 64u + static_cast<uint32_t>(subst->weight / 16);
  return glyph_index + key * 32768u;
}

CQX_FaceGlyphCache::CQX_FaceGlyphCache(FT_Face face) : face(face) {}

CQX_FaceGlyphCache::~CQX_FaceGlyphCache() {
  // Glyph bitmap records belong to the text renderers that fill the size maps.
  DeleteValues<CQX_PtrHashMap>(&size_map);
  // The cache owns its outlines and deletes them with itself.
  DeleteValues<CQX_PathPoints>(&path_map);
  delete auxiliary;
}

const CQX_PathPoints* CQX_FaceGlyphCache::GetGlyphPath(CQX_LoadedFont* font, uint32_t glyph_index,
                                                       int target_width) {
  // Index 0xFFFFFFFF is refused, and nothing is cached for it.
  if (!face || glyph_index == static_cast<uint32_t>(-1)) return nullptr;
  // This lock stays held across LoadGlyphPath, which takes the engine mutex, so the cache lock
  // always comes first.
  CQX_ScopedLock lock(&lock_);
  void* key = reinterpret_cast<void*>(
      static_cast<uintptr_t>(QX_GlyphPathKey(font, glyph_index, target_width)));
  void* value = nullptr;
  // A failed load is stored as null, and later lookups return that null without loading again.
  if (path_map.Lookup(key, value)) return static_cast<CQX_PathPoints*>(value);
  CQX_PathPoints* path = font->LoadGlyphPath(glyph_index, target_width);
  path_map[key] = path;
  return path;
}

CQX_GlyphCacheRegistry::CQX_GlyphCacheRegistry() : face_map_(10), tag_map_(10) {}

CQX_GlyphCacheRegistry::~CQX_GlyphCacheRegistry() { FreeCaches(true); }

// A font with a face is looked up only by face pointer; the tag map serves only substitutes that
// have no face.
CQX_GlyphCacheRegistry::Entry* CQX_GlyphCacheRegistry::FindEntry(CQX_LoadedFont* font) {
  void* value = nullptr;
  if (font->face) {
    if (face_map_.Lookup(font->face, value)) return static_cast<Entry*>(value);
  } else if (font->subst_font) {
    if (tag_map_.Lookup(TagKey(font->subst_font->system_font_tag), value))
      return static_cast<Entry*>(value);
  }
  return nullptr;
}

CQX_FaceGlyphCache* CQX_GlyphCacheRegistry::GetGlyphCache(CQX_LoadedFont* font) {
  if (!font || (!font->face && !font->subst_font)) return nullptr;
  CQX_ScopedLock lock(&lock_);
  if (Entry* entry = FindEntry(font)) {
    // Each repeated request adds one use, and ReleaseGlyphCache takes it back.
    ++entry->count;
    return entry->cache;
  }
  Entry* entry = static_cast<Entry*>(QX_Allocate(sizeof(Entry), 1));
  CQX_FaceGlyphCache* cache = new CQX_GlyphCache(font->face);
  if (!entry || !cache) {
    QX_Free(entry, 0);
    delete cache;
    return nullptr;
  }
  entry->cache = cache;
  // The count starts one above the number of users, so it returns to 1, not 0, once every user has
  // released. FreeMap without force drops entries at 1.
  entry->count = 2;
  if (font->face) {
    face_map_[font->face] = entry;
    // Registering ForgetFace as the face's finalizer lets FT_Done_Face remove this entry. Any
    // generic data the face had is overwritten.
    font->face->generic.data = this;
    font->face->generic.finalizer = ForgetFace;
  } else tag_map_[TagKey(font->subst_font->system_font_tag)] = entry;
  return cache;
}

void CQX_GlyphCacheRegistry::ReleaseGlyphCache(CQX_LoadedFont* font) {
  if (!font) return;
  CQX_ScopedLock lock(&lock_);
  Entry* entry = FindEntry(font);
  // The count never drops below 1 here; the entry stays until FreeMap removes it.
  if (entry && entry->count > 1) --entry->count;
}

int CQX_GlyphCacheRegistry::GetUseCount(CQX_LoadedFont* font) {
  CQX_ScopedLock lock(&lock_);
  Entry* entry = font ? FindEntry(font) : nullptr;
  return entry ? entry->count : 0;
}

void CQX_GlyphCacheRegistry::FreeMap(CQX_PtrHashMap& map, bool force) {
  QX_Position position = map.GetStartPosition();
  while (position) {
    void* key = nullptr;
    void* value = nullptr;
    map.GetNextAssoc(position, key, value);
    Entry* entry = static_cast<Entry*>(value);
    // Without force, entries still in use (count 2 or more) are kept.
    if (!force && entry->count >= 2) continue;
    if (&map == &face_map_) {
      // The face lives on without an entry: it must not call back into this registry.
      FT_Face face = static_cast<FT_Face>(key);
      face->generic.data = nullptr;
      face->generic.finalizer = nullptr;
    }
    delete entry->cache;
    QX_Free(entry, 0);
    map.RemoveKey(key);
  }
}

void CQX_GlyphCacheRegistry::ForgetFace(void* object) {
  FT_Face face = static_cast<FT_Face>(object);
  // FreeType passes the face itself to its finalizer. A face detached by FreeMap has null data and
  // returns at once.
  auto* registry = static_cast<CQX_GlyphCacheRegistry*>(face->generic.data);
  if (!registry) return;
  CQX_ScopedLock lock(&registry->lock_);
  void* value = nullptr;
  if (!registry->face_map_.Lookup(face, value)) return;
  Entry* entry = static_cast<Entry*>(value);
  delete entry->cache;
  QX_Free(entry, 0);
  registry->face_map_.RemoveKey(face);
}

int CQX_GlyphCacheRegistry::FreeCaches(bool force) {
  // When the lock is busy, nothing is freed and 0 is returned.
  if (!QX_MutexTryLock(&lock_)) return 0;
  CQX_MutexGuard guard(&lock_);
  FreeMap(face_map_, force);
  FreeMap(tag_map_, force);
  return 1;
}

CQX_GlyphCacheRegistry* QX_GetGlyphCacheRegistry() {
  CQX_GraphicsModule* module = CQX_GraphicsModule::Get();
  return module ? module->GetGlyphCacheRegistry() : nullptr;
}
