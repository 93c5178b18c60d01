/*
 * Keeps, for each document, a heap array of 14 standard-font slots in a map guarded by lock_,
 * along with the CMap cache and the registered tables it reads. Set creates a document's array on
 * first use and replaces slot contents. ReleaseDocument and ReleaseAll delete the stored fonts
 * with their dictionaries and free the arrays.
 */
#include "pdf/font_store.h"

#include "pdf/resource_hooks.h"

CPDF_FontStore::CPDF_FontStore() { cmap_cache_.SetRegisteredTables(&registered_); }

CPDF_FontStore::~CPDF_FontStore() {
  // This must come before the mutex is destroyed, since ReleaseAll takes it.
  ReleaseAll();
  QX_MutexDestroy(&lock_);
}

void CPDF_FontStore::ReleaseSlots(CPDF_Font** slots) {
  for (int i = 0; i < kStandardFontCount; ++i) {
    if (!slots[i]) continue;
    // The store made the dictionary; only a direct one is deleted.
    CPDF_DictObject* dict = PDF_FontDict(slots[i]);
    PDF_DeleteFont(slots[i]);
    CPDF_Object::Release(dict);
    slots[i] = nullptr;
  }
  QX_Free(slots, 0);
}

CPDF_Font* CPDF_FontStore::Get(CPDF_Document* document, int index) {
  if (index < 0 || index >= kStandardFontCount) return nullptr;
  CQX_ScopedLock guard(&lock_);
  void* value = nullptr;
  if (!documents_.Lookup(document, value) || !value) return nullptr;
  return static_cast<CPDF_Font**>(value)[index];
}

void CPDF_FontStore::Set(CPDF_Document* document, int index, CPDF_Font* font) {
  if (index < 0 || index >= kStandardFontCount) return;
  CQX_ScopedLock guard(&lock_);
  void* value = nullptr;
  CPDF_Font** slots = nullptr;
  if (documents_.Lookup(document, value) && value) {
    slots = static_cast<CPDF_Font**>(value);
  } else {
    slots = static_cast<CPDF_Font**>(
        QX_AllocateArray(kStandardFontCount, sizeof(CPDF_Font*), QX_ALLOC_QUIET));
    if (!slots) return;
    for (int i = 0; i < kStandardFontCount; ++i) slots[i] = nullptr;
    documents_[document] = slots;
    // When the map did not keep the new array, it is freed and the font is not stored.
    if (!documents_.GetValueAt(document)) {
      QX_Free(slots, 0);
      return;
    }
  }
  // Storing the font already in its slot does nothing; otherwise the font would be deleted just
  // before being stored.
  if (slots[index] == font) return;
  if (slots[index]) {
    CPDF_DictObject* dict = PDF_FontDict(slots[index]);
    PDF_DeleteFont(slots[index]);
    CPDF_Object::Release(dict);
  }
  slots[index] = font;
}

void CPDF_FontStore::ReleaseDocument(CPDF_Document* document) {
  CQX_ScopedLock guard(&lock_);
  void* value = nullptr;
  if (!documents_.Lookup(document, value)) return;
  if (value) ReleaseSlots(static_cast<CPDF_Font**>(value));
  documents_.RemoveKey(document);
}

void CPDF_FontStore::ReleaseAll() {
  CQX_ScopedLock guard(&lock_);
  QX_Position position = documents_.GetStartPosition();
  while (position) {
    void* key = nullptr;
    void* value = nullptr;
    documents_.GetNextAssoc(position, key, value);
    if (value) ReleaseSlots(static_cast<CPDF_Font**>(value));
  }
  documents_.RemoveAll();
}
