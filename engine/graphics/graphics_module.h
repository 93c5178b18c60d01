#ifndef GRAPHICS_GRAPHICS_MODULE_H_
#define GRAPHICS_GRAPHICS_MODULE_H_

#include <cstdint>

#include "graphics/base_deps.h"

class CCodec_ModuleManager;
class CQX_FontManager;
class CQX_GlyphCacheRegistry;
class CQX_Win32PlatformState;
class IQX_ExternalGlyphProvider;

// Bitmap pixel buffers of at least this many bytes are requested quietly.
constexpr int32_t QX_DEFAULT_SOFT_ALLOC_THRESHOLD = 12000000;

// The process-wide entry object of the graphics engine.
class CQX_GraphicsModule : public CQX_Object {
 public:
  static void Create();
  static CQX_GraphicsModule* Get();
  static void Destroy();

  void SetTextGamma(float gamma);
  const uint8_t* GetTextGammaTable() const { return m_TextGammaTable; }
  QX_Mutex* GetEngineMutex() { return &m_EngineMutex; }
  CQX_FontManager* GetFontManager() const { return m_pFontManager; }
  // Made on first request; null when it cannot be allocated.
  CQX_GlyphCacheRegistry* GetGlyphCacheRegistry();
  CCodec_ModuleManager* GetCodecModule() const { return m_pCodecModule; }
  void SetCodecModule(CCodec_ModuleManager* manager) { m_pCodecModule = manager; }
  CQX_Win32PlatformState* GetPlatformState() const { return m_pPlatformState; }
  int32_t GetSoftAllocThreshold() const { return m_BitmapSoftAllocThreshold; }
  void SetSoftAllocThreshold(int32_t bytes) { m_BitmapSoftAllocThreshold = bytes; }

  // Platform start-up and tear-down; the Windows build fills the platform state.
  void InitPlatform();
  void DestroyPlatform();

  int32_t m_Reserved1 = 0;
  uint8_t m_TextGammaTable[256];
  CQX_GlyphCacheRegistry* m_pGlyphCacheRegistry = nullptr;
  QX_Mutex m_EngineMutex;
  IQX_ExternalGlyphProvider* m_pExtGlyphProvider = nullptr;
  CQX_FontManager* m_pFontManager = nullptr;
  CCodec_ModuleManager* m_pCodecModule = nullptr;
  CQX_Win32PlatformState* m_pPlatformState = nullptr;
  int32_t m_Reserved2 = 0;
  int32_t m_BitmapSoftAllocThreshold = QX_DEFAULT_SOFT_ALLOC_THRESHOLD;

 private:
  CQX_GraphicsModule();
  ~CQX_GraphicsModule();
  CQX_GraphicsModule(const CQX_GraphicsModule&) = delete;
  CQX_GraphicsModule& operator=(const CQX_GraphicsModule&) = delete;
};

#endif  // GRAPHICS_GRAPHICS_MODULE_H_
