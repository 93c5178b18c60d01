// The PDF module manager's part of the engine start-up: it is created with the shared codec
// manager before FreeType starts, and gets its page and render modules after.
#ifndef SEALSUITE_SEALDESK_PDF_MODULES_H
#define SEALSUITE_SEALDESK_PDF_MODULES_H

class CCodec_ModuleManager;

// Creates the singleton and hands it the codec manager (which it does not own); false when
// memory is exhausted.
bool CreatePdfModules(CCodec_ModuleManager* codec);
// Installs the page module, then the render module; false when either could not be made.
bool InstallPdfModules();
// Safe to call twice, or without a start.
void StopPdfModules();

#endif
