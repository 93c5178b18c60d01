// The per-document resource cache: fonts, colour spaces, patterns, images, ICC
// profiles and font-file streams shared by all pages of one document, each counted by its users.
#ifndef PDF_DOC_RESOURCE_CACHE_H_
#define PDF_DOC_RESOURCE_CACHE_H_

#include <cstdint>

#include "base/geometry.h"
#include "base/memory_manager.h"
#include "base/mutex.h"
#include "base/ptr_hash_map.h"
#include "base/str_hash_map.h"
#include "pdf/pdf_object.h"

class CPDF_ColorSpace;
class CPDF_Document;
class CPDF_Font;
class CPDF_IccData;
class CPDF_ImageResource;
class CPDF_Pattern;
class CPDF_StreamContents;

// A new entry starts at 2: one count for the caller, one for the cache itself,
// so that a clear without force keeps an object for as long as a caller holds it.
struct CPDF_CacheEntry : public CQX_Object {
  void* object;
  int32_t count;
};

class CPDF_DocResourceCache : public CQX_Object {
 public:
  explicit CPDF_DocResourceCache(CPDF_Document* document);
  ~CPDF_DocResourceCache();
  CPDF_DocResourceCache(const CPDF_DocResourceCache&) = delete;
  CPDF_DocResourceCache& operator=(const CPDF_DocResourceCache&) = delete;

  CPDF_Document* GetDocument() const { return document_; }

  CPDF_Font* GetFont(CPDF_DictObject* dict, bool find_only);
  void ReleaseFont(CPDF_DictObject* dict, bool force);
  CPDF_ColorSpace* GetColorSpace(CPDF_Object* object, const CPDF_DictObject* resources);
  CPDF_ColorSpace* FindColorSpace(CPDF_Object* array);
  void ReleaseColorSpace(const CPDF_Object* array);
  CPDF_Pattern* GetPattern(CPDF_Object* object, bool shading, const CQX_Matrix2x3* matrix);
  void ReleasePattern(const CPDF_Object* object);
  CPDF_ImageResource* GetImage(CPDF_StreamObject* stream);
  void ReleaseImage(const CPDF_StreamObject* stream);
  CPDF_IccData* GetIccProfile(CPDF_StreamObject* stream, int components);
  // Either argument may be null; with both null nothing happens.
  void ReleaseIccProfile(const CPDF_StreamObject* stream, CPDF_IccData* profile);
  CPDF_StreamContents* GetFontFileContents(CPDF_StreamObject* stream);
  // 1 when the contents were freed.
  int ReleaseFontFile(const CPDF_StreamObject* stream, bool force);
  QX_Mutex* GetObjectLock(const CPDF_Object* object);

  CPDF_CacheEntry* FindFontEntry(const CPDF_Object* dict);
  CPDF_CacheEntry* FindColorSpaceEntry(const CPDF_Object* array);
  CPDF_CacheEntry* FindPatternEntry(const CPDF_Object* object);
  CPDF_CacheEntry* FindIccProfileEntry(const CPDF_Object* stream);
  CPDF_CacheEntry* FindImageEntry(const CPDF_StreamObject* stream);
  CPDF_CacheEntry* FindFontFileEntry(const CPDF_Object* stream);

  // Frees what nobody but the cache holds (everything with force); busy members are skipped.
  void Clear(bool force);

  QX_Mutex* GetFontLock() { return &font_lock_; }
  QX_Mutex* GetColorSpaceLock() { return &color_space_lock_; }

 private:
  enum Kind { kPattern, kFont, kImage, kColorSpace, kIccProfile, kFontFile };

  CPDF_ColorSpace* GetCachedColorSpace(CPDF_ArrayObject* array);
  // The release rule of images, ICC profiles and font files: found by key, or
  // by object when only the object is known.
  int ReleaseCounted(Kind kind, CQX_PtrHashMap& map, void* key, void* object, bool force);
  static void DestroyObject(Kind kind, void* object);
  void ClearMember(Kind kind, CQX_PtrHashMap& map, QX_Mutex* lock, bool force);
  void RemoveDigestOf(const void* stream);
  static CPDF_CacheEntry* NewEntry(void* object);

  CPDF_Document* document_;
  CQX_PtrHashMap fonts_{10};
  CQX_PtrHashMap color_spaces_{10};
  CQX_PtrHashMap patterns_{10};
  CQX_PtrHashMap images_{10};
  CQX_PtrHashMap icc_profiles_{10};
  CQX_StrHashMap icc_digests_{10};
  CQX_PtrHashMap font_files_{10};
  CQX_PtrHashMap object_locks_{10};
  QX_Mutex font_lock_;
  QX_Mutex color_space_lock_;
  QX_Mutex pattern_lock_;
  QX_Mutex image_lock_;
  QX_Mutex icc_lock_;
  QX_Mutex font_file_lock_;
  QX_Mutex object_lock_lock_;
};

#endif  // PDF_DOC_RESOURCE_CACHE_H_
