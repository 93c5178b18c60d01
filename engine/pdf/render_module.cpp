/*
 * Holds the rendering data that a document's pages share: transfer functions sampled into byte
 * tables, Type 3 glyph caches and a glyph-cache registry, plus per-page stores of item pairs.
 * Transfer tables and Type 3 caches sit in pointer-keyed hash maps of CPDF_CacheEntry, where each
 * entry counts its holders and each map has its own lock. GetTransferTable builds or reuses a
 * table and raises its count, ReleaseTransferTable lowers the count, and Clear later deletes the
 * entries that nobody else holds. CPDF_RenderModule is the factory that creates and destroys these
 * caches and stores.
 */
#include "pdf/render_module.h"

#include "base/geometry.h"
#include "base/raw_array.h"
#include "graphics/loaded_font.h"
#include "pdf/doc_resource_cache.h"
#include "pdf/pdf_document.h"
#include "pdf/pdf_function.h"

namespace {

constexpr int kTransferOutputs = 16;

// Fills one channel's table from the function; a function with too many outputs
// is not run and leaves the table as it was given.
void SampleChannel(const CPDF_Function* function, uint8_t* table, float* outputs,
                   bool write_when_wide, bool& identity) {
  // The caller's outputs buffer holds kTransferOutputs floats, so a function with more outputs is
  // never computed.
  const bool runs = function->CountOutputs() <= kTransferOutputs;
  for (int level = 0; level < 256; ++level) {
    const float input = level / 255.0f;
    // When the function is not run but write_when_wide is set, every level takes outputs[0] as it
    // stands, so the whole table gets that one value.
    float value = outputs[0];
    if (runs) {
      int count = 0;
      function->Compute(&input, 1, outputs, count);
      value = outputs[0];
    } else if (!write_when_wide) {
      continue;
    }
    // Only the first output is used, rounded and clamped: an identity function maps level 128 to
    // 128/255 and back to 128, while an output of 1.2 becomes 255.
    int byte = QX_Round(value * 255);
    byte = byte < 0 ? 0 : (byte > 255 ? 255 : byte);
    table[level] = static_cast<uint8_t>(byte);
    if (byte != level) identity = false;
  }
}

void DestroyGlyphMap(CQX_PtrHashMap* glyphs) {
  QX_Position position = glyphs->GetStartPosition();
  while (position) {
    void* key = nullptr;
    void* value = nullptr;
    glyphs->GetNextAssoc(position, key, value);
    delete static_cast<CPDF_Type3GlyphRecord*>(value);
  }
  glyphs->RemoveAll();
}

// Drops the entries that no page holds any more (every one when forced), with their objects.
template <typename Object>
void DropReleasedEntries(CQX_PtrHashMap& entries, bool force) {
  QX_Position position = entries.GetStartPosition();
  while (position) {
    void* key = nullptr;
    void* value = nullptr;
    entries.GetNextAssoc(position, key, value);
    auto* entry = static_cast<CPDF_CacheEntry*>(value);
    // A count below 2 means only the cache's own reference is left: GetTransferTable leaves 2
    // after the first caller, and ReleaseTransferTable brings it back to 1.
    if (!entry || (!force && entry->count >= 2)) continue;
    delete static_cast<Object*>(entry->object);
    delete entry;
    entries.RemoveKey(key);
  }
}

}  // namespace

// Each channel starts as the ramp 0..255, matching the initial identity_ of 1.
CPDF_TransferTable::CPDF_TransferTable(CPDF_Document* document) : document_(document) {
  QX_MutexInit(&lock_);
  for (int c = 0; c < 3; ++c) {
    for (int i = 0; i < 256; ++i) samples_[256 * c + i] = static_cast<uint8_t>(i);
  }
}

CPDF_TransferTable::~CPDF_TransferTable() { QX_MutexDestroy(&lock_); }

CPDF_Type3GlyphCache::~CPDF_Type3GlyphCache() {
  QX_Position position = size_maps_.GetStartPosition();
  while (position) {
    CQX_ByteStr key;
    void* value = nullptr;
    size_maps_.GetNextAssoc(position, key, value);
    auto* glyphs = static_cast<CQX_PtrHashMap*>(value);
    if (!glyphs) continue;
    DestroyGlyphMap(glyphs);
    // The glyph map is destroyed explicitly and its memory is returned with QX_Free rather than
    // delete.
    glyphs->~CQX_PtrHashMap();
    QX_Free(glyphs, 0);
  }
  size_maps_.RemoveAll();
  QX_MutexDestroy(&lock_);
}

CPDF_DocRenderCache::CPDF_DocRenderCache(CPDF_Document* document) : document_(document) {}

CPDF_DocRenderCache::~CPDF_DocRenderCache() {
  // The forced Clear deletes entries and their objects before the maps are emptied and the locks
  // destroyed.
  Clear(true);
  QX_MutexDestroy(&transfer_lock_);
  transfer_tables_.RemoveAll();
  type3_caches_.RemoveAll();
  QX_MutexDestroy(&type3_lock_);
}

bool CPDF_DocRenderCache::CreateGlyphCacheRegistry() {
  // A second call keeps the registry that already exists.
  if (!registry_) registry_ = new CQX_GlyphCacheRegistry();
  return registry_ != nullptr;
}

CPDF_TransferTable* CPDF_DocRenderCache::GetTransferTable(CPDF_Object* object) {
  if (!object) return nullptr;
  CQX_ScopedLock guard(&transfer_lock_);
  void* value = nullptr;
  if (transfer_tables_.Lookup(object, value) && value) {
    auto* entry = static_cast<CPDF_CacheEntry*>(value);
    ++entry->count;
    return static_cast<CPDF_TransferTable*>(entry->object);
  }
  CPDF_Function* functions[3] = {};
  int function_count = 1;
  // An array gives one function per channel and needs at least 3 elements; any other object is one
  // function used for all three channels.
  if (object->GetType() == PDFOBJ_ARRAY) {
    auto* array = static_cast<CPDF_ArrayObject*>(object);
    if (array->GetCount() < 3) return nullptr;
    function_count = 3;
    for (int i = 0; i < 3; ++i)
      functions[i] = CPDF_Function::CreateFromObject(array->GetResolved(i));
  } else {
    functions[0] = CPDF_Function::CreateFromObject(object);
  }
  bool loaded = true;
  // If any function fails to load, nothing is cached and null is returned, so a later call tries
  // again.
  for (int i = 0; i < function_count; ++i) loaded = loaded && functions[i];
  auto* table = loaded ? new CPDF_TransferTable(document_) : nullptr;
  auto* entry = table ? new CPDF_CacheEntry() : nullptr;
  if (entry) {
    entry->object = table;
    entry->count = 1;
    transfer_tables_[object] = entry;
    // Reading the value back detects an insertion the map could not make.
    if (transfer_tables_.GetValueAt(object) != entry) {
      delete entry;
      entry = nullptr;
    }
  }
  if (!entry) {
    delete table;
    for (CPDF_Function* function : functions) delete function;
    return nullptr;
  }
  // Sampling runs while transfer_lock_ is held, after the entry is already in the map.
  float outputs[kTransferOutputs] = {};
  bool identity = true;
  // One function fills channel 0, which is then copied to the others; with three functions, a
  // too-wide one leaves its channel at the initial ramp.
  if (function_count == 1) {
    SampleChannel(functions[0], table->MutableSamples(0), outputs, true, identity);
    for (int c = 1; c < 3; ++c) {
      for (int i = 0; i < 256; ++i) table->MutableSamples(c)[i] = table->GetSamples(0)[i];
    }
  } else {
    for (int c = 0; c < 3; ++c) {
      SampleChannel(functions[c], table->MutableSamples(c), outputs, false, identity);
    }
  }
  // The table keeps only the sampled bytes, so the functions are deleted here.
  for (CPDF_Function* function : functions) delete function;
  table->SetIdentity(identity);
  // The new entry counts 1 for the cache and 1 for this caller, so a fresh table reports a count
  // of 2.
  ++entry->count;
  return table;
}

// Only lowers the count; the table stays in the map until a Clear finds the count below 2.
void CPDF_DocRenderCache::ReleaseTransferTable(const CPDF_Object* object) {
  if (!object) return;
  CQX_ScopedLock guard(&transfer_lock_);
  void* value = nullptr;
  if (transfer_tables_.Lookup(const_cast<CPDF_Object*>(object), value) && value) {
    --static_cast<CPDF_CacheEntry*>(value)->count;
  }
}

CPDF_CacheEntry* CPDF_DocRenderCache::FindTransferEntry(const CPDF_Object* object) {
  CQX_ScopedLock guard(&transfer_lock_);
  void* value = nullptr;
  if (!object || !transfer_tables_.Lookup(const_cast<CPDF_Object*>(object), value)) return nullptr;
  return static_cast<CPDF_CacheEntry*>(value);
}

void CPDF_DocRenderCache::Clear(bool force) {
  // Each map is cleared only when its lock can be taken at once; a map whose lock is held
  // elsewhere is left as it is.
  if (QX_MutexTryLock(&type3_lock_)) {
    CQX_MutexGuard guard(&type3_lock_);
    DropReleasedEntries<CPDF_Type3GlyphCache>(type3_caches_, force);
  }
  if (QX_MutexTryLock(&transfer_lock_)) {
    CQX_MutexGuard guard(&transfer_lock_);
    DropReleasedEntries<CPDF_TransferTable>(transfer_tables_, force);
  }
  if (!registry_) return;
  // A forced clear deletes the registry itself; otherwise the registry is kept and only asked to
  // free its caches.
  if (force) {
    delete registry_;
    registry_ = nullptr;
  } else {
    registry_->FreeCaches(false);
  }
}

CPDF_PageRenderStore::CPDF_PageRenderStore(void* page) : page_(page) { fields_[2] = 0; }

CPDF_PageRenderStore::~CPDF_PageRenderStore() { Clear(); }

bool CPDF_PageRenderStore::AddItem(void* key, CPDF_PageRenderItem* first,
                                   CPDF_PageRenderItem* second) {
  void* value = nullptr;
  CQX_RawArray* items = nullptr;
  // Each key has its own array, created on first use; items are appended at its end.
  if (items_.Lookup(key, value) && value) {
    items = static_cast<CQX_RawArray*>(value);
  } else {
    items = new (QX_Allocate(sizeof(CQX_RawArray), QX_ALLOC_QUIET))
        CQX_RawArray(sizeof(CPDF_PageRenderCacheItem));
    if (!items) return false;
    items_[key] = items;
    // Reading the value back detects a failed insertion, and the new array is then destroyed and
    // freed.
    if (items_.GetValueAt(key) != items) {
      items->~CQX_RawArray();
      QX_Free(items, 0);
      return false;
    }
  }
  auto* slot = static_cast<CPDF_PageRenderCacheItem*>(items->InsertSpaceAt(items->GetSize(), 1));
  if (!slot) return false;
  slot->first = first;
  slot->second = second;
  return true;
}

int CPDF_PageRenderStore::CountItems(void* key) const {
  void* value = nullptr;
  // A key never added gives 0.
  if (!items_.Lookup(key, value) || !value) return 0;
  return static_cast<CQX_RawArray*>(value)->GetSize();
}

void CPDF_PageRenderStore::Clear() {
  QX_Position position = items_.GetStartPosition();
  while (position) {
    void* key = nullptr;
    void* value = nullptr;
    items_.GetNextAssoc(position, key, value);
    auto* items = static_cast<CQX_RawArray*>(value);
    if (!items) continue;
    for (int i = 0; i < items->GetSize(); ++i) {
      auto* item = static_cast<CPDF_PageRenderCacheItem*>(items->GetAt(i));
      // Both items of every slot are deleted before their array is freed.
      delete item->first;
      delete item->second;
    }
    items->~CQX_RawArray();
    QX_Free(items, 0);
  }
  items_.RemoveAll();
  fields_[3] = 0;
  fields_[4] = 0;
}

CPDF_RenderModule::CPDF_RenderModule() = default;
CPDF_RenderModule::~CPDF_RenderModule() = default;

CPDF_DocRenderCache* CPDF_RenderModule::CreateDocRenderCache(CPDF_Document* document) {
  auto* cache = new CPDF_DocRenderCache(document);
  // Without a registry the cache still works.
  if (cache) cache->CreateGlyphCacheRegistry();
  return cache;
}

void CPDF_RenderModule::DestroyDocRenderCache(CPDF_DocRenderCache* cache) { delete cache; }

void CPDF_RenderModule::ClearDocRenderCache(CPDF_DocRenderCache* cache) {
  // A null cache is ignored; the clear is not forced, so entries still held survive it.
  if (cache) cache->Clear(false);
}

CPDF_PageRenderStore* CPDF_RenderModule::CreatePageRenderStore(void* page) {
  return new CPDF_PageRenderStore(page);
}

void CPDF_RenderModule::DestroyPageRenderStore(CPDF_PageRenderStore* store) { delete store; }
