// What a font needs of its document and of the page module: decoded font programs shared through
// the document's font-file cache, and the font store's CMap cache.
#ifndef PDF_FONT_RESOURCES_H_
#define PDF_FONT_RESOURCES_H_

#include "pdf/pdf_object.h"

class CPDF_CMapCache;
class CPDF_Document;
class CPDF_FontStore;
class CPDF_StreamContents;

// A font without a document decodes and owns its font program itself.
CPDF_StreamContents* PDF_AcquireFontFile(CPDF_Document* document, CPDF_StreamObject* stream);
void PDF_ReleaseFontFile(CPDF_Document* document, CPDF_StreamObject* stream,
                         CPDF_StreamContents* contents);
// Null when no page module is installed.
CPDF_FontStore* PDF_GetFontStore();
CPDF_CMapCache* PDF_GetFontCMapCache();
// Lets the document caches make and delete real fonts, unless other hooks are installed.
void PDF_InstallFontResourceHooks();

#endif  // PDF_FONT_RESOURCES_H_
