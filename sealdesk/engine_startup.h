// The engine modules that the editor's images need, started and stopped in a fixed order: the
// shared codec module manager, the graphics module (which receives it), the PDF modules, FreeType.
// The main window runs between Start and StopAfterMainWindow; Release runs when the application
// object goes.
#ifndef SEALSUITE_SEALDESK_ENGINE_STARTUP_H
#define SEALSUITE_SEALDESK_ENGINE_STARTUP_H

class CCodec_ModuleManager;

class EngineModules {
 public:
  EngineModules() = default;
  ~EngineModules() { Release(); }
  EngineModules(const EngineModules&) = delete;
  EngineModules& operator=(const EngineModules&) = delete;

  // False when a module could not be made (memory exhausted); what was started stays for the
  // stop calls, which are safe in any state.
  bool Start();
  // After the main window: the graphics module, then the PDF module manager.
  void StopAfterMainWindow();
  // At exit: the codec module manager, and the PDF module manager once more.
  void Release();

  CCodec_ModuleManager* codecManager() const { return codec_; }
  bool pdfStarted() const { return pdf_started_; }

 private:
  CCodec_ModuleManager* codec_ = nullptr;
  bool pdf_started_ = false;
};

#endif
