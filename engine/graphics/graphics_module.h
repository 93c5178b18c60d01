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
  const uint8_t* GetTextGammaTable() const { return text_gamma_table; }
  QX_Mutex* GetEngineMutex() { return &engine_mutex; }
  CQX_FontManager* GetFontManager() const { return font_manager; }
  // Made on first request; null when it cannot be allocated.
  CQX_GlyphCacheRegistry* GetGlyphCacheRegistry();
  CCodec_ModuleManager* GetCodecModule() const { return codec_module; }
  void SetCodecModule(CCodec_ModuleManager* manager) { codec_module = manager; }
  CQX_Win32PlatformState* GetPlatformState() const { return platform_state; }
  int32_t GetSoftAllocThreshold() const { return bitmap_soft_alloc_threshold; }
  void SetSoftAllocThreshold(int32_t bytes) { bitmap_soft_alloc_threshold = bytes; }

  // Platform start-up and tear-down; the Windows build fills the platform state.
  void InitPlatform();
  void DestroyPlatform();

  int32_t reserved1 = 0;
  uint8_t text_gamma_table[256];
  CQX_GlyphCacheRegistry* glyph_cache_registry = nullptr;
  QX_Mutex engine_mutex;
  IQX_ExternalGlyphProvider* ext_glyph_provider = nullptr;
  CQX_FontManager* font_manager = nullptr;
  CCodec_ModuleManager* codec_module = nullptr;
  CQX_Win32PlatformState* platform_state = nullptr;
  int32_t reserved2 = 0;
  int32_t bitmap_soft_alloc_threshold = QX_DEFAULT_SOFT_ALLOC_THRESHOLD;

 private:
  CQX_GraphicsModule();
  ~CQX_GraphicsModule();
  CQX_GraphicsModule(const CQX_GraphicsModule&) = delete;
  CQX_GraphicsModule& operator=(const CQX_GraphicsModule&) = delete;
};

#endif  // GRAPHICS_GRAPHICS_MODULE_H_
