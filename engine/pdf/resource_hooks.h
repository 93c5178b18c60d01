// How the resource cache makes and deletes what other families of the page
// model own: fonts and image resources. The cache only counts them; the font
// and page-object families install these.
#ifndef PDF_RESOURCE_HOOKS_H_
#define PDF_RESOURCE_HOOKS_H_

#include "pdf/pdf_object.h"

class CPDF_Document;
class CPDF_Font;
class CPDF_ImageResource;
class CPDF_PageObject;

struct CPDF_ResourceHooks {
  CPDF_Font* (*create_font)(CPDF_Document* document, CPDF_DictObject* dict);
  void (*delete_font)(CPDF_Font* font);
  CPDF_Document* (*font_document)(const CPDF_Font* font);
  CPDF_DictObject* (*font_dict)(const CPDF_Font* font);
  CPDF_ImageResource* (*load_image)(CPDF_Document* document, CPDF_StreamObject* stream);
  void (*delete_image)(CPDF_ImageResource* image);
  // The text objects that clip paths keep.
  CPDF_PageObject* (*clone_page_object)(const CPDF_PageObject* object);
  void (*delete_page_object)(CPDF_PageObject* object);
};

// Replaces the installed hooks (null entries are allowed and make the call a no-op).
void PDF_SetResourceHooks(const CPDF_ResourceHooks& hooks);
const CPDF_ResourceHooks& PDF_GetResourceHooks();

// Each is safe when its hook is not installed: null results, nothing deleted.
CPDF_Font* PDF_CreateFont(CPDF_Document* document, CPDF_DictObject* dict);
void PDF_DeleteFont(CPDF_Font* font);
CPDF_Document* PDF_FontDocument(const CPDF_Font* font);
CPDF_DictObject* PDF_FontDict(const CPDF_Font* font);
CPDF_ImageResource* PDF_LoadImageResource(CPDF_Document* document, CPDF_StreamObject* stream);
void PDF_DeleteImageResource(CPDF_ImageResource* image);
CPDF_PageObject* PDF_ClonePageObject(const CPDF_PageObject* object);
void PDF_DeletePageObject(CPDF_PageObject* object);

#endif  // PDF_RESOURCE_HOOKS_H_
