// The PDF module manager's part of the engine start-up: create it with the shared codec manager
// and install the page and render modules; destroy it. Kept apart so that start-up reads the same
// whichever PDF modules the engine offers.
#ifndef SEALSUITE_SEALDESK_PDF_MODULES_H
#define SEALSUITE_SEALDESK_PDF_MODULES_H

class CCodec_ModuleManager;

bool StartPdfModules(CCodec_ModuleManager* codec);
// Safe to call twice, or without a start.
void StopPdfModules();

#endif
