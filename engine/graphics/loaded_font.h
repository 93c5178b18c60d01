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

  int LoadSubstitute(const CQX_ByteStr& name, int truetype, uint32_t flags, int weight, int italic_angle,
                     int code_page, int vertical);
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

  FT_Face m_Face = nullptr;
  CQX_FontSubstitution* m_pSubstFont = nullptr;
  int32_t m_Reserved1 = 0;
  const uint8_t* m_pFontData = nullptr;
  uint8_t* m_pOwnedData = nullptr;
  uint32_t m_FontDataSize = 0;
  CQX_GrowBuffer m_FileData;
  uint8_t m_Reserved2[20] = {};
  int m_bEmbedded = 0;
  int m_bVertical = 0;
  int m_bFaceNotOwned = 0;
  void* m_pStreamRecord = nullptr;
  int m_bFaceFromMapper = 0;

  // Never the same for two fonts of a process, even one made where another was freed: what
  // records that outlive a font (the PostScript glyph fonts) compare rather than its address.
  uint64_t GetIdentity() const { return m_Identity; }

 private:
  uint64_t m_Identity;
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
  int GetCachedPathCount() const { return m_PathMap.GetCount(); }

  QX_Mutex m_Lock;
  FT_Face m_Face;
  CQX_PtrHashMap m_SizeMap;
  CQX_PtrHashMap m_PathMap;
  IQX_GlyphCacheAuxiliary* m_pAuxiliary = nullptr;
  uint32_t m_Reserved[7] = {};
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
  QX_Mutex* GetLock() { return &m_Lock; }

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

  QX_Mutex m_Lock;
  CQX_PtrHashMap m_FaceMap;
  CQX_PtrHashMap m_TagMap;
};

// The graphics module's registry, made on first request; null without a module.
CQX_GlyphCacheRegistry* QX_GetGlyphCacheRegistry();

#endif  // GRAPHICS_LOADED_FONT_H_
