// The standard fonts of the font store: one font per document and standard name, made from a
// dictionary the store builds and owns.
#include "graphics/font_mapper.h"
#include "pdf/font_store.h"
#include "pdf/pdf_font.h"

CPDF_Font* CPDF_FontStore::GetStandardFont(CPDF_Document* document, CQX_ByteStr name) {
  const int index = QX_GetStandardFontIndex(name);
  if (index < 0) return nullptr;
  CQX_ScopedLock guard(&lock_);
  void* value = nullptr;
  if (documents_.Lookup(document, value) && value) {
    CPDF_Font* font = static_cast<CPDF_Font**>(value)[index];
    if (font) return font;
  }
  CPDF_DictObject* dict = CPDF_DictObject::Create();
  if (!dict) return nullptr;
  dict->SetName("Type", "Font");
  dict->SetName("Subtype", "Type1");
  dict->SetName("BaseFont", name);
  dict->SetName("Encoding", "WinAnsiEncoding");
  CPDF_Font* font = CPDF_Font::Create(nullptr, dict);
  if (!font) {
    // A failed font leaves its slot empty, so the next request tries again.
    CPDF_Object::Release(dict);
    return nullptr;
  }
  Set(document, index, font);
  return font;
}
