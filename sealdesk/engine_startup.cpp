/*
 * Starts the engine modules in dependency order and stops at the first one that fails, returning
 * false. The codec manager comes first because the graphics module and the PDF modules are given
 * it. FreeType is then started through the graphics module's font manager, and the PDF modules are
 * installed last.
 */
#include "engine_startup.h"

#include "pdf_modules.h"

#include "codec/codec_module_manager.h"
#include "graphics/font_manager.h"
#include "graphics/graphics_module.h"

bool EngineModules::Start() {
  codec_ = CCodec_ModuleManager::Create();
  if (!codec_) return false;
  CQX_GraphicsModule::Create();
  CQX_GraphicsModule* graphics = CQX_GraphicsModule::Get();
  if (!graphics) return false;
  graphics->SetCodecModule(codec_);
  pdf_started_ = CreatePdfModules(codec_);
  if (!pdf_started_) return false;
  CQX_FontManager* fonts = graphics->GetFontManager();
  if (!fonts) return false;
  fonts->InitFreeType();
  return InstallPdfModules();
}

void EngineModules::StopAfterMainWindow() {
  CQX_GraphicsModule::Destroy();
  StopPdfModules();
}

void EngineModules::Release() {
  // The graphics module holds the codec manager without owning it: it goes first.
  CQX_GraphicsModule::Destroy();
  if (codec_) {
    // Clearing codec_ keeps the destructor's second Release from destroying the manager again.
    CCodec_ModuleManager::Destroy(codec_);
    codec_ = nullptr;
  }
  StopPdfModules();
  pdf_started_ = false;
}
