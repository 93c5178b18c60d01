/*
 * Wraps the PDF module manager singleton in three steps: create it with a codec manager, install
 * its page and render modules, then destroy it. The install step finds nothing to work on unless
 * the create step ran first.
 */
#include "pdf_modules.h"

#include "pdf/module_manager.h"

bool CreatePdfModules(CCodec_ModuleManager* codec) {
  CPDF_ModuleManager::Create();
  CPDF_ModuleManager* manager = CPDF_ModuleManager::Get();
  if (!manager) return false;
  manager->SetCodecModule(codec);
  return true;
}

bool InstallPdfModules() {
  CPDF_ModuleManager* manager = CPDF_ModuleManager::Get();
  if (!manager) return false;
  manager->InstallPageModule();
  manager->InstallRenderModule();
  return manager->GetPageModule() && manager->GetRenderModule();
}

void StopPdfModules() { CPDF_ModuleManager::Destroy(); }
