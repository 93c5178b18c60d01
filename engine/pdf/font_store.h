// What all documents share of fonts: the CMap cache, the registered CMap tables
// and, per document, the 14 standard fonts. The page module owns the one store.
#ifndef PDF_FONT_STORE_H_
#define PDF_FONT_STORE_H_

#include "base/memory_manager.h"
#include "base/mutex.h"
#include "base/ptr_hash_map.h"
#include "pdf/cmap.h"

class CPDF_Document;
class CPDF_Font;

class CPDF_FontStore {
 public:
  static constexpr int kStandardFontCount = 14;

  CPDF_FontStore();
  // Releases every stored font.
  ~CPDF_FontStore();
  CPDF_FontStore(const CPDF_FontStore&) = delete;
  CPDF_FontStore& operator=(const CPDF_FontStore&) = delete;

  // The stored standard font of the document, or null.
  CPDF_Font* Get(CPDF_Document* document, int index);
  // The document's font of a standard name or alias, made on first request; null for other names.
  CPDF_Font* GetStandardFont(CPDF_Document* document, CQX_ByteStr name);
  // The store takes the font (and its dictionary); a font stored before in the slot is released.
  void Set(CPDF_Document* document, int index, CPDF_Font* font);
  // Releases the fonts of one document, or of all.
  void ReleaseDocument(CPDF_Document* document);
  void ReleaseAll();

  CPDF_CMapCache* GetCMapCache() { return &cmap_cache_; }
  CPDF_RegisteredTables* GetRegisteredTables() { return &registered_; }
  QX_Mutex* GetLock() { return &lock_; }

 private:
  static void ReleaseSlots(CPDF_Font** slots);

  CQX_PtrHashMap documents_{10};  // document -> 14 font slots
  CPDF_CMapCache cmap_cache_;
  CPDF_RegisteredTables registered_;
  QX_Mutex lock_;
};

#endif  // PDF_FONT_STORE_H_
