/*
 * Holds the single process-wide module manager and its module-folder lookup. Create makes the
 * manager once, and Reset gives it do-nothing page, render and debug definitions, which
 * InstallPageModule and InstallRenderModule later replace with working ones. Destroy deletes the
 * manager and clears the global pointer. SetCodecModule stores the codec manager that the codec
 * getters use and also publishes it to the decoders through PDF_SetCodecModuleManager.
 * GetModuleFilePath looks for a file first in a folder registered for the module, then in the
 * default folder, then in the program's own directory.
 */
#include "pdf/module_manager.h"

#include "pdf/codec_access.h"
#include "pdf/page_module.h"
#include "pdf/render_module.h"

namespace {

// Set only by Create and cleared only by Destroy.
CPDF_ModuleManager* g_module_manager = nullptr;

// An owned folder string stored in the module-folder map.
struct ModuleFolder : public CQX_Object {
  CQX_ByteStr value;
};

// A backslash counts as a separator on every platform, as well as the platform's own separator.
bool EndsWithSeparator(const CQX_ByteStr& folder) {
  const int length = folder.GetLength();
  if (length == 0) return false;
  const char last = folder[length - 1];
  return last == '\\' || last == PDF_PathSeparator();
}

// A separator is added only when the folder lacks one; folder "fonts" and file "a.dat" with '/' as
// separator give "fonts/a.dat".
CQX_ByteStr JoinPath(const CQX_ByteStr& folder, const CQX_ByteSpan& file) {
  CQX_ByteStr path = folder;
  if (!EndsWithSeparator(folder)) path += PDF_PathSeparator();
  path += file;
  return path;
}

}  // namespace

void CPDF_ModuleManager::Create() {
  // A second Create would orphan the first manager and its definitions.
  if (g_module_manager) return;
  auto* manager = new CPDF_ModuleManager();
  g_module_manager = manager;
  if (manager) manager->Reset();
}

CPDF_ModuleManager* CPDF_ModuleManager::Get() { return g_module_manager; }

void CPDF_ModuleManager::Destroy() {
  CPDF_ModuleManager* manager = g_module_manager;
  if (!manager) return;
  delete manager;
  g_module_manager = nullptr;
}

// Replaces any existing definitions with the defaults and clears the codec manager, callbacks and
// extension.
void CPDF_ModuleManager::Reset() {
  delete page_module_;
  page_module_ = new CPDF_PageModuleDef();
  delete render_module_;
  render_module_ = new CPDF_RenderModuleDef();
  delete debug_module_;
  debug_module_ = new CPDF_DebugModuleDef();
  // Also clears the decoders' global codec manager.
  SetCodecModule(nullptr);
  request_ = nullptr;
  unsupported_ = nullptr;
  extension_ = nullptr;
  reserved_ = 0;
  memory_manager_ = QX_GetDefaultMemoryManager();
  format_ = 512;
  QX_MutexInit(&lock_);
}

CPDF_ModuleManager::~CPDF_ModuleManager() {
  // The map holds raw ModuleFolder pointers, so each one is deleted before the map is emptied.
  QX_Position position = module_folders_.GetStartPosition();
  while (position) {
    CQX_ByteStr key;
    void* value = nullptr;
    module_folders_.GetNextAssoc(position, key, value);
    delete static_cast<ModuleFolder*>(value);
  }
  delete page_module_;
  page_module_ = nullptr;
  delete render_module_;
  render_module_ = nullptr;
  delete debug_module_;
  debug_module_ = nullptr;
  if (extension_) extension_->Release();
  extension_ = nullptr;
  QX_MutexDestroy(&lock_);
  attached_data_.ReleaseAll();
  private_data_.RemoveAll();
  module_folders_.RemoveAll();
  // The decoders must not reach a codec manager that outlives only the page model's promise.
  if (PDF_GetCodecModuleManager() == codec_manager_) PDF_SetCodecModuleManager(nullptr);
}

void CPDF_ModuleManager::SetCodecModule(CCodec_ModuleManager* manager) {
  codec_manager_ = manager;
  PDF_SetCodecModuleManager(manager);
}

void CPDF_ModuleManager::InstallPageModule() {
  delete page_module_;
  page_module_ = new CPDF_PageModule();
}

void CPDF_ModuleManager::InstallRenderModule() {
  delete render_module_;
  render_module_ = new CPDF_RenderModule();
}

ICodec_FaxModule* CPDF_ModuleManager::GetFaxModule() const {
  return codec_manager_ ? codec_manager_->GetFaxModule() : nullptr;
}
ICodec_JpegModule* CPDF_ModuleManager::GetJpegModule() const {
  return codec_manager_ ? codec_manager_->GetJpegModule() : nullptr;
}
ICodec_IccModule* CPDF_ModuleManager::GetIccModule() const {
  return codec_manager_ ? codec_manager_->GetIccModule() : nullptr;
}
ICodec_FlateModule* CPDF_ModuleManager::GetFlateModule() const {
  return codec_manager_ ? codec_manager_->GetFlateModule() : nullptr;
}

int CPDF_ModuleManager::RequestModule(const char* module) {
  return request_ ? request_(module) : 0;
}

void CPDF_ModuleManager::ReportUnsupported(int code, const char* text) {
  if (unsupported_) unsupported_(code, text);
}

// The old holder is deleted only after SetAt succeeds, so a failed replacement leaves the previous
// folder registered.
bool CPDF_ModuleManager::SetModuleFolder(const CQX_ByteSpan& module, const CQX_ByteStr& folder) {
  auto* holder = new ModuleFolder();
  if (!holder) return false;
  holder->value = folder;
  void* old = nullptr;
  const bool had = module_folders_.Lookup(module, old);
  if (!module_folders_.SetAt(module, holder)) {
    delete holder;
    return false;
  }
  if (had) delete static_cast<ModuleFolder*>(old);
  return true;
}

CQX_ByteStr CPDF_ModuleManager::GetModuleFilePath(const CQX_ByteSpan& module,
                                                  const CQX_ByteSpan& file) const {
  void* value = nullptr;
  if (module_folders_.Lookup(module, value) && value) {
    return JoinPath(static_cast<ModuleFolder*>(value)->value, file);
  }
  if (default_folder_.GetLength() > 0) return JoinPath(default_folder_, file);
  // Last resort is the program's own folder, found by cutting the path at its last separator;
  // C:\app\viewer.exe gives C:\app.
  CQX_ByteStr program;
  PDF_GetProgramPath(&program);
  int cut = program.GetLength();
  while (cut > 0 && program[cut - 1] != '\\' && program[cut - 1] != PDF_PathSeparator()) --cut;
  // A path without a separator is kept whole.
  CQX_ByteStr folder = cut > 0 ? CQX_ByteStr(program.c_str(), cut - 1) : program;
  return JoinPath(folder, file);
}
