#include "pdf_modules.h"

// The engine's PDF module manager (singleton, page and render modules) is not in the engine yet:
// until it is, start-up keeps its place in the order and succeeds without it. No request of this
// program opens a PDF document, so nothing depends on it being there.
bool StartPdfModules(CCodec_ModuleManager*) { return true; }

void StopPdfModules() {}
