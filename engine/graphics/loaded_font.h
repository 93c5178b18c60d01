#ifndef GRAPHICS_LOADED_FONT_H_
#define GRAPHICS_LOADED_FONT_H_

#include <cstdint>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "base/grow_buffer.h"
#include "base/ptr_hash_map.h"
#include "graphics/base_deps.h"

class CQX_PathPoints;
class IQX_FileRead;
struct CQX_FontSubstitution;

// The font as the graphics engine holds it for one document font.
class CQX_LoadedFont : public CQX_Object {
 public:
  CQX_LoadedFont();
  ~CQX_LoadedFont();
  CQX_LoadedFont(const CQX_LoadedFont&) = delete;
  CQX_LoadedFont& operator=(const CQX_LoadedFont&) = delete;

  int LoadSubstitute(const CQX_ByteStr& name, int truetype, uint32_t flags, int weight,
                     int italic_angle, int code_page, int vertical);
  int LoadEmbedded(const uint8_t* data, uint32_t size);
  int LoadFile(IQX_FileRead* file);
  void ReleaseFace();

  bool IsSfntFace() const;
  bool IsBold() const;
  bool IsItalic() const;
  bool IsFixedWidth() const;
  CQX_ByteStr GetFamilyName() const;

  int GetGlyphWidth(uint32_t glyph_index);
  CQX_PathPoints* LoadGlyphPath(uint32_t glyph_index, int target_width);
  void AdjustMultipleMaster(uint32_t glyph_index, int target_width, int weight);

  FT_Face face = nullptr;
  CQX_FontSubstitution* subst_font = nullptr;
  int32_t reserved1 = 0;
  const uint8_t* font_data = nullptr;
  uint8_t* owned_data = nullptr;
  uint32_t font_data_size = 0;
  CQX_GrowBuffer file_data;
  uint8_t reserved2[20] = {};
  int embedded = 0;
  int vertical = 0;
  int face_not_owned = 0;
  void* stream_record = nullptr;
  int face_from_mapper = 0;

  // Never the same for two fonts of a process, even one made where another was freed: what
  // records that outlive a font (the PostScript glyph fonts) compare rather than its address.
  uint64_t GetIdentity() const { return identity_; }

 private:
  uint64_t identity_;
};

// Weight of a face: its OS/2 weight class, else from its PostScript weight name or bold flag.
int QX_GetFaceWeight(FT_Face face);
// Skew in hundredths for an italic angle (degrees, negative leans right).
int QX_GetSkewFromAngle(int angle);
// Emboldening strength in 26.6 units at the 64-pixel size for a weight and charset.
int QX_GetEmboldenStrength(int weight, int charset);

// Extra per-face data that a text renderer may attach to a face glyph cache.
class IQX_GlyphCacheAuxiliary {
 public:
  virtual ~IQX_GlyphCacheAuxiliary() = default;
};

// Per-face caches of outlines and glyph bitmaps.
class CQX_FaceGlyphCache : public CQX_Object {
 public:
  explicit CQX_FaceGlyphCache(FT_Face face);
  virtual ~CQX_FaceGlyphCache();
  CQX_FaceGlyphCache(const CQX_FaceGlyphCache&) = delete;
  CQX_FaceGlyphCache& operator=(const CQX_FaceGlyphCache&) = delete;

  const CQX_PathPoints* GetGlyphPath(CQX_LoadedFont* font, uint32_t glyph_index, int target_width);
  int GetCachedPathCount() const { return path_map.GetCount(); }

  QX_Mutex lock_;
  FT_Face face;
  CQX_PtrHashMap size_map;
  CQX_PtrHashMap path_map;
  IQX_GlyphCacheAuxiliary* auxiliary = nullptr;
  uint32_t reserved[7] = {};
};

// The face glyph cache as the text drivers hold it (the PostScript writer's glyph runs); every
// cache the registry makes is one.
class CQX_GlyphCache : public CQX_FaceGlyphCache {
 public:
  using CQX_FaceGlyphCache::CQX_FaceGlyphCache;
};

// Outline cache key of a glyph for a font and its synthesis parameters.
uint32_t QX_GlyphPathKey(const CQX_LoadedFont* font, uint32_t glyph_index, int target_width);

// Shares face glyph caches between the fonts that use the same face.
class CQX_GlyphCacheRegistry : public CQX_Object {
 public:
  CQX_GlyphCacheRegistry();
  ~CQX_GlyphCacheRegistry();
  CQX_GlyphCacheRegistry(const CQX_GlyphCacheRegistry&) = delete;
  CQX_GlyphCacheRegistry& operator=(const CQX_GlyphCacheRegistry&) = delete;

  CQX_FaceGlyphCache* GetGlyphCache(CQX_LoadedFont* font);
  void ReleaseGlyphCache(CQX_LoadedFont* font);
  int FreeCaches(bool force);
  // Use count of the entry for `font`'s face, 0 when there is none.
  int GetUseCount(CQX_LoadedFont* font);
  QX_Mutex* GetLock() { return &lock_; }

 private:
  struct Entry {
    CQX_FaceGlyphCache* cache;
    int count;
  };
  Entry* FindEntry(CQX_LoadedFont* font);
  void FreeMap(CQX_PtrHashMap& map, bool force);
  // Called by FreeType as a face with an entry is freed: the entry goes with it, so that a face
  // made later at the same address does not find this face's outlines.
  static void ForgetFace(void* face);

  QX_Mutex lock_;
  CQX_PtrHashMap face_map_;
  CQX_PtrHashMap tag_map_;
};

// The graphics module's registry, made on first request; null without a module.
CQX_GlyphCacheRegistry* QX_GetGlyphCacheRegistry();

#endif  // GRAPHICS_LOADED_FONT_H_
