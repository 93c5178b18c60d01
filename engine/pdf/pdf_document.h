// A PDF document as the page model sees it: the table of its indirect objects
// and its resource and render caches, each made on first request by the
// installed module definitions.
#ifndef PDF_PDF_DOCUMENT_H_
#define PDF_PDF_DOCUMENT_H_

#include "base/geometry.h"
#include "base/mutex.h"
#include "pdf/pdf_object.h"

class CPDF_ColorSpace;
class CPDF_DocRenderCache;
class CPDF_DocResourceCache;
class CPDF_Font;
class CPDF_IccData;
class CPDF_ImageResource;
class CPDF_Pattern;
class CPDF_StreamContents;

struct CPDF_CacheEntry;

class CPDF_Document {
 public:
  explicit CPDF_Document(CPDF_ObjectLoader* loader = nullptr) : objects_(loader) {}
  // Destroys the caches through the installed definitions.
  ~CPDF_Document();
  CPDF_Document(const CPDF_Document&) = delete;
  CPDF_Document& operator=(const CPDF_Document&) = delete;

  CPDF_ObjectTable* GetObjectTable() { return &objects_; }

  // Null when no page or render module is installed (or memory runs out).
  CPDF_DocResourceCache* GetDocResourceCache();
  CPDF_DocRenderCache* GetDocRenderCache();
  // What the caches hold now, without making them.
  CPDF_DocResourceCache* PeekDocResourceCache() const { return resource_cache_; }
  CPDF_DocRenderCache* PeekDocRenderCache() const { return render_cache_; }
  // Forgets the caches after their module destroyed them.
  void DetachDocResourceCache() { resource_cache_ = nullptr; }
  void DetachDocRenderCache() { render_cache_ = nullptr; }

  // Each forwards to the resource cache; a null object gives null at once.
  CPDF_Font* LoadFont(CPDF_DictObject* dict);
  CPDF_StreamContents* LoadFontFile(CPDF_StreamObject* stream);
  CPDF_ColorSpace* LoadColorSpace(CPDF_Object* object, const CPDF_DictObject* resources);
  CPDF_Pattern* LoadPattern(CPDF_Object* object, bool shading, const CQX_Matrix2x3* matrix);
  CPDF_IccData* LoadIccProfile(CPDF_StreamObject* stream, int components);
  CPDF_ImageResource* LoadImage(CPDF_StreamObject* stream);

  // Finding and releasing never make a cache.
  CPDF_CacheEntry* FindColorSpaceEntry(const CPDF_Object* object);
  void ReleaseColorSpace(const CPDF_Object* object);

 private:
  CPDF_ObjectTable objects_;
  CPDF_DocResourceCache* resource_cache_ = nullptr;
  QX_Mutex resource_cache_lock_;
  CPDF_DocRenderCache* render_cache_ = nullptr;
  QX_Mutex render_cache_lock_;
};

#endif  // PDF_PDF_DOCUMENT_H_
