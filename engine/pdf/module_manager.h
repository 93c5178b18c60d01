// The process-wide PDF module manager: the codec modules the page model decodes
// with, the installed page, render and debug module definitions, module folders
// and the client's callbacks.
#ifndef PDF_MODULE_MANAGER_H_
#define PDF_MODULE_MANAGER_H_

#include <cstdint>

#include "base/attached_data.h"
#include "base/byte_string.h"
#include "base/compact_str_map.h"
#include "base/memory_manager.h"
#include "base/mutex.h"
#include "base/str_hash_map.h"
#include "codec/codec_module_manager.h"

class CPDF_ColorSpace;
class CPDF_DocRenderCache;
class CPDF_DocResourceCache;
class CPDF_Document;
class CPDF_FontStore;
class CPDF_PageRenderStore;

// The default page-module definition does nothing; CPDF_PageModule is the working one.
class CPDF_PageModuleDef : public CQX_Object {
 public:
  virtual ~CPDF_PageModuleDef() = default;
  virtual CPDF_DocResourceCache* CreateDocCache(CPDF_Document* document) {
    (void)document;
    return nullptr;
  }
  virtual void DestroyDocCache(CPDF_Document* document) { (void)document; }
  virtual void ClearDocCache(CPDF_Document* document) { (void)document; }
  virtual CPDF_FontStore* GetFontStore() { return nullptr; }
  virtual void ReleaseDocStandardFonts(CPDF_Document* document) { (void)document; }
  virtual void ReloadCMaps() {}
  virtual CPDF_ColorSpace* GetStockColorSpace(int family) {
    (void)family;
    return nullptr;
  }
};

// The default render-module definition does nothing; CPDF_RenderModule is the working one.
class CPDF_RenderModuleDef : public CQX_Object {
 public:
  virtual ~CPDF_RenderModuleDef() = default;
  virtual CPDF_DocRenderCache* CreateDocRenderCache(CPDF_Document* document) {
    (void)document;
    return nullptr;
  }
  virtual void DestroyDocRenderCache(CPDF_DocRenderCache* cache) { (void)cache; }
  virtual void ClearDocRenderCache(CPDF_DocRenderCache* cache) { (void)cache; }
  virtual CPDF_DocRenderCache* GetMember() { return nullptr; }
  virtual CPDF_PageRenderStore* CreatePageRenderStore(void* page) {
    (void)page;
    return nullptr;
  }
  virtual void DestroyPageRenderStore(CPDF_PageRenderStore* store) { (void)store; }
  virtual void Reserved() {}
  virtual void* GetRenderOptions() { return nullptr; }
};

// Deleted without a virtual call: it has no state and a single do-nothing operation.
class CPDF_DebugModuleDef : public CQX_Object {
 public:
  void Trace(void* argument) { (void)argument; }
};

// Kept for clients; nothing in the engine sets it.
class CPDF_ModuleExtension {
 public:
  virtual ~CPDF_ModuleExtension() = default;
  virtual void Release() = 0;
};

typedef int (*CPDF_ModuleRequestCallback)(const char* module);
typedef void (*CPDF_UnsupportedCallback)(int code, const char* text);

constexpr int kPdfUnsupportedBlend = 2;

class CPDF_ModuleManager : public CQX_Object {
 public:
  // The singleton stays null when memory is exhausted.
  static void Create();
  static CPDF_ModuleManager* Get();
  // Safe without Create and when called again.
  static void Destroy();

  void SetCodecModule(CCodec_ModuleManager* manager);
  CCodec_ModuleManager* GetCodecModule() const { return codec_manager_; }

  // The old definition goes first; on allocation failure the field stays null.
  void InstallPageModule();
  void InstallRenderModule();
  CPDF_PageModuleDef* GetPageModule() const { return page_module_; }
  CPDF_RenderModuleDef* GetRenderModule() const { return render_module_; }
  CPDF_DebugModuleDef* GetDebugModule() const { return debug_module_; }

  ICodec_FaxModule* GetFaxModule() const;
  ICodec_JpegModule* GetJpegModule() const;
  ICodec_IccModule* GetIccModule() const;
  ICodec_FlateModule* GetFlateModule() const;

  void SetModuleRequestCallback(CPDF_ModuleRequestCallback callback) { request_ = callback; }
  void SetUnsupportedCallback(CPDF_UnsupportedCallback callback) { unsupported_ = callback; }
  // The callback's answer; 0 without one. Non-zero: the client made the module's files available.
  int RequestModule(const char* module);
  void ReportUnsupported(int code, const char* text);

  // Clients register folders directly; the manager owns the folder strings.
  bool SetModuleFolder(const CQX_ByteSpan& module, const CQX_ByteStr& folder);
  void SetDefaultModuleFolder(const CQX_ByteStr& folder) { default_folder_ = folder; }
  CQX_ByteStr GetModuleFilePath(const CQX_ByteSpan& module, const CQX_ByteSpan& file) const;

  QX_Mutex* GetLock() { return &lock_; }
  CQX_StrHashMap& GetPrivateData() { return private_data_; }
  CQX_AttachedDataList& GetAttachedData() { return attached_data_; }
  QX_MemoryManager* GetMemoryManager() const { return memory_manager_; }

 private:
  CPDF_ModuleManager() = default;
  ~CPDF_ModuleManager();
  void Reset();

  int32_t format_ = 512;
  CCodec_ModuleManager* codec_manager_ = nullptr;
  CPDF_RenderModuleDef* render_module_ = nullptr;
  CPDF_PageModuleDef* page_module_ = nullptr;
  CPDF_DebugModuleDef* debug_module_ = nullptr;
  CPDF_ModuleExtension* extension_ = nullptr;
  CPDF_ModuleRequestCallback request_ = nullptr;
  CPDF_UnsupportedCallback unsupported_ = nullptr;
  uint32_t reserved_ = 0;
  CQX_ByteStr default_folder_;
  CQX_CompactStrMap module_folders_;
  CQX_StrHashMap private_data_{10};
  QX_MemoryManager* memory_manager_ = nullptr;
  CQX_AttachedDataList attached_data_;
  QX_Mutex lock_;
};

// The running program's full path in the ANSI code page; false when the system does not tell.
bool PDF_GetProgramPath(CQX_ByteStr* path);
// The separator the platform's paths use.
char PDF_PathSeparator();

#endif  // PDF_MODULE_MANAGER_H_
