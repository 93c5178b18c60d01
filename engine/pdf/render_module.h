// The working render-module definition and the per-document render cache: Type
// 3 glyph caches, transfer functions sampled into byte tables and the
// glyph-cache registry of the document's fonts.
#ifndef PDF_RENDER_MODULE_H_
#define PDF_RENDER_MODULE_H_

#include <cstdint>

#include "base/memory_manager.h"
#include "base/mutex.h"
#include "base/ptr_hash_map.h"
#include "base/str_hash_map.h"
#include "graphics/dib_bitmap.h"
#include "pdf/module_manager.h"
#include "pdf/pdf_object.h"

class CQX_GlyphCacheRegistry;

class CPDF_TransferTable : public CQX_Object {
 public:
  explicit CPDF_TransferTable(CPDF_Document* document);
  ~CPDF_TransferTable();
  CPDF_TransferTable(const CPDF_TransferTable&) = delete;
  CPDF_TransferTable& operator=(const CPDF_TransferTable&) = delete;

  CPDF_Document* GetDocument() const { return document_; }
  // Channel 0 red, 1 green, 2 blue.
  const uint8_t* GetSamples(int channel) const { return samples_ + 256 * channel; }
  uint8_t* MutableSamples(int channel) { return samples_ + 256 * channel; }
  bool IsIdentity() const { return identity_ != 0; }
  void SetIdentity(bool identity) { identity_ = identity ? 1 : 0; }

 private:
  QX_Mutex lock_;
  CPDF_Document* document_;
  uint8_t samples_[3 * 256];
  int32_t identity_ = 1;
};

// A cached Type 3 glyph: two values of the renderer's and the glyph's bitmap.
struct CPDF_Type3GlyphRecord : public CQX_Object {
  int32_t left = 0;
  int32_t top = 0;
  CQX_DIBitmap bitmap;
};

// Made by a renderer; the cache only destroys it.
class CPDF_Type3GlyphCache : public CQX_Object {
 public:
  CPDF_Type3GlyphCache() = default;
  ~CPDF_Type3GlyphCache();
  CPDF_Type3GlyphCache(const CPDF_Type3GlyphCache&) = delete;
  CPDF_Type3GlyphCache& operator=(const CPDF_Type3GlyphCache&) = delete;

  QX_Mutex* GetLock() { return &lock_; }
  // Size key -> glyph map (CQX_PtrHashMap of glyph -> record with an embedded bitmap).
  CQX_StrHashMap& GetSizeMaps() { return size_maps_; }

 private:
  QX_Mutex lock_;
  CQX_StrHashMap size_maps_{10};
};

class CPDF_DocRenderCache : public CQX_Object {
 public:
  explicit CPDF_DocRenderCache(CPDF_Document* document);
  ~CPDF_DocRenderCache();
  CPDF_DocRenderCache(const CPDF_DocRenderCache&) = delete;
  CPDF_DocRenderCache& operator=(const CPDF_DocRenderCache&) = delete;

  // Makes the registry of the document's glyph caches; false when memory runs out.
  bool CreateGlyphCacheRegistry();
  CQX_GlyphCacheRegistry* GetGlyphCacheRegistry() const { return registry_; }
  CPDF_Document* GetDocument() const { return document_; }

  CPDF_TransferTable* GetTransferTable(CPDF_Object* function);
  void ReleaseTransferTable(const CPDF_Object* function);
  // The entry of a transfer function, or null; counts unchanged.
  struct CPDF_CacheEntry* FindTransferEntry(const CPDF_Object* function);
  // The Type 3 glyph caches, keyed as the renderer chooses.
  CQX_PtrHashMap& GetType3Caches() { return type3_caches_; }
  QX_Mutex* GetType3Lock() { return &type3_lock_; }

  // Frees what nobody but the cache holds (everything with force); busy maps are skipped.
  void Clear(bool force);

 private:
  QX_Mutex type3_lock_;
  CPDF_Document* document_;
  CQX_GlyphCacheRegistry* registry_ = nullptr;
  CQX_PtrHashMap type3_caches_{10};
  CQX_PtrHashMap transfer_tables_{10};
  QX_Mutex transfer_lock_;
};

// One cached item of a page: two owned objects deleted with it.
class CPDF_PageRenderItem : public CQX_Object {
 public:
  virtual ~CPDF_PageRenderItem() = default;
};

struct CPDF_PageRenderCacheItem {
  CPDF_PageRenderItem* first;
  CPDF_PageRenderItem* second;
};

class CPDF_PageRenderStore : public CQX_Object {
 public:
  explicit CPDF_PageRenderStore(void* page);
  ~CPDF_PageRenderStore();
  CPDF_PageRenderStore(const CPDF_PageRenderStore&) = delete;
  CPDF_PageRenderStore& operator=(const CPDF_PageRenderStore&) = delete;

  // The store takes the item (allocated with QX_Allocate); false when memory runs out.
  bool AddItem(void* key, CPDF_PageRenderItem* first, CPDF_PageRenderItem* second);
  int CountItems(void* key) const;
  void* GetPage() const { return page_; }
  void Clear();

 private:
  CQX_PtrHashMap items_{10};  // key -> CQX_RawArray of CPDF_PageRenderCacheItem
  int32_t fields_[6] = {};
  void* page_;
};

class CPDF_RenderModule : public CPDF_RenderModuleDef {
 public:
  CPDF_RenderModule();
  ~CPDF_RenderModule() override;

  CPDF_DocRenderCache* CreateDocRenderCache(CPDF_Document* document) override;
  void DestroyDocRenderCache(CPDF_DocRenderCache* cache) override;
  void ClearDocRenderCache(CPDF_DocRenderCache* cache) override;
  CPDF_DocRenderCache* GetMember() override { return &own_cache_; }
  CPDF_PageRenderStore* CreatePageRenderStore(void* page) override;
  void DestroyPageRenderStore(CPDF_PageRenderStore* store) override;
  void* GetRenderOptions() override { return options_; }
  virtual int IsWorkingModule() { return 1; }

 private:
  CPDF_DocRenderCache own_cache_{nullptr};
  int32_t options_[2] = {0, 100};
};

#endif  // PDF_RENDER_MODULE_H_
