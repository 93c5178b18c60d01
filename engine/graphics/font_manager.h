/*
 * Declares the font manager, which holds the FreeType library and memory handles, the mapper
 * pointers, a string-keyed cache of font-file records and a per-index table of built-in face
 * overrides. It also declares a helper that finds a face index inside a font collection.
 */
#ifndef GRAPHICS_FONT_MANAGER_H_
#define GRAPHICS_FONT_MANAGER_H_

#include <cstdint>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "base/str_hash_map.h"
#include "graphics/base_deps.h"

class CQX_FontMapper;
class IQX_FontMapper;
class IQX_SystemFontInfo;
struct CQX_FontSubstitution;

// Sizes builtin_overrides_; the mapper uses indices 0 to 13 for the standard faces and 14 and 15
// for its serif and sans multiple-master fallbacks.
constexpr int QX_BUILTIN_FACE_COUNT = 16;

// One cached font file and the faces made from it.
struct QX_CachedFaceRecord : public CQX_Object {
  enum : int { kSingle = 1, kCollection = 2 };
  int kind = kSingle;
  int italic = 0;
  int weight = 0;
  FT_Face face = nullptr;
  FT_Face collection_faces[16] = {};
  uint8_t* font_data = nullptr;
  // Starts at 1 when a record is created; GetCachedFaceRefCount reports this value for the record
  // holding a face.
  int ref_count = 1;
};

// The graphics module's single owner of FreeType state and of the cache of system font files.
class CQX_FontManager : public CQX_Object {
 public:
  CQX_FontManager();
  ~CQX_FontManager();
  CQX_FontManager(const CQX_FontManager&) = delete;
  CQX_FontManager& operator=(const CQX_FontManager&) = delete;

  void InitFreeType();
  FT_Library GetFTLibrary() const { return ft_library_; }
  CQX_FontMapper* GetMapper() const { return mapper_; }
  QX_Mutex* GetLock() { return &lock_; }

  FT_Face FindSubstituteFace(const CQX_ByteStr& name, int truetype, uint32_t flags, int weight,
                             int italic_angle, int code_page, CQX_FontSubstitution* subst);
  int GetBuiltinFaceData(const uint8_t** data, uint32_t* size, int index) const;
  bool HasBuiltinOverride(int index) const;
  FT_Face NewMemoryFace(const uint8_t* data, uint32_t size, int face_index);
  // The mapper calls a Get form first and, only when it returns null, reads the font bytes from
  // the system and passes them to the matching Add form.
  FT_Face GetCachedFace(const CQX_ByteStr& face_name, int weight, bool italic, uint8_t** font_data);
  FT_Face AddCachedFace(const CQX_ByteStr& face_name, int weight, bool italic, uint8_t* font_data,
                        uint32_t size, int face_index);
  // Collections are looked up by total size, a checksum of their first 1024 bytes as the mapper
  // computes it, and the face's offset, rather than by name.
  FT_Face GetCachedCollectionFace(uint32_t collection_size, uint32_t checksum, uint32_t face_offset,
                                  uint8_t** font_data);
  FT_Face AddCachedCollectionFace(uint32_t collection_size, uint32_t checksum, uint8_t* font_data,
                                  uint32_t size, uint32_t face_offset);
  void ReleaseFace(FT_Face face);
  void SetSystemFontInfo(IQX_SystemFontInfo* info);

  // Reference count of the cache record holding `face`, 0 when none does.
  int GetCachedFaceRefCount(FT_Face face);

 private:
  FT_Face NewMemoryFaceLocked(const uint8_t* data, uint32_t size, int face_index);

  QX_Mutex lock_;
  CQX_FontMapper* mapper_ = nullptr;
  IQX_FontMapper* ext_mapper_ = nullptr;
  CQX_StrHashMap face_cache_;
  FT_Library ft_library_ = nullptr;
  FT_Memory ft_memory_ = nullptr;
  struct BuiltinOverride {
    const uint8_t* data;
    uint32_t size;
  } builtin_overrides_[QX_BUILTIN_FACE_COUNT] = {};
};

// The collection's face index whose table-directory offset is `face_offset`; 0 when none is.
int QX_GetCollectionFaceIndex(const uint8_t* data, uint32_t size, uint32_t face_offset);

#endif  // GRAPHICS_FONT_MANAGER_H_
