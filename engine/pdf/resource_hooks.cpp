/*
 * Routes font, image-resource and page-object creation and deletion through one file-scope table
 * of function pointers that PDF_SetResourceHooks overwrites as a whole. Each wrapper tests its
 * hook first, so an unset entry yields null or does nothing; all but PDF_CreateFont and
 * PDF_LoadImageResource also return early on a null pointer argument.
 */
#include "pdf/resource_hooks.h"

namespace {
CPDF_ResourceHooks g_hooks = {};
}

// Copies every entry, so an entry left null here clears one installed earlier.
void PDF_SetResourceHooks(const CPDF_ResourceHooks& hooks) { g_hooks = hooks; }
const CPDF_ResourceHooks& PDF_GetResourceHooks() { return g_hooks; }

CPDF_Font* PDF_CreateFont(CPDF_Document* document, CPDF_DictObject* dict) {
  return g_hooks.create_font ? g_hooks.create_font(document, dict) : nullptr;
}
void PDF_DeleteFont(CPDF_Font* font) {
  if (font && g_hooks.delete_font) g_hooks.delete_font(font);
}
CPDF_Document* PDF_FontDocument(const CPDF_Font* font) {
  return font && g_hooks.font_document ? g_hooks.font_document(font) : nullptr;
}
CPDF_DictObject* PDF_FontDict(const CPDF_Font* font) {
  return font && g_hooks.font_dict ? g_hooks.font_dict(font) : nullptr;
}
CPDF_ImageResource* PDF_LoadImageResource(CPDF_Document* document, CPDF_StreamObject* stream) {
  return g_hooks.load_image ? g_hooks.load_image(document, stream) : nullptr;
}
void PDF_DeleteImageResource(CPDF_ImageResource* image) {
  if (image && g_hooks.delete_image) g_hooks.delete_image(image);
}
CPDF_PageObject* PDF_ClonePageObject(const CPDF_PageObject* object) {
  return object && g_hooks.clone_page_object ? g_hooks.clone_page_object(object) : nullptr;
}
void PDF_DeletePageObject(CPDF_PageObject* object) {
  if (object && g_hooks.delete_page_object) g_hooks.delete_page_object(object);
}
