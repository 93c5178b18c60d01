/*
 * Holds the single graphics module. Create builds it with its font manager, platform state and
 * text gamma table, Get returns it, and Destroy tears it down, after which Get returns null. The
 * glyph cache registry is made only on first request.
 */
#include "graphics/graphics_module.h"

#include <cmath>

#include "graphics/font_manager.h"
#include "graphics/loaded_font.h"

namespace {
CQX_GraphicsModule* g_pGraphicsModule = nullptr;
}

CQX_GraphicsModule::CQX_GraphicsModule() {
  // An identity table until SetTextGamma runs.
  for (int i = 0; i < 256; ++i) text_gamma_table[i] = static_cast<uint8_t>(i);
  QX_MutexInit(&engine_mutex);
}

CQX_GraphicsModule::~CQX_GraphicsModule() = default;

void CQX_GraphicsModule::Create() {
  g_pGraphicsModule = new CQX_GraphicsModule;
  if (!g_pGraphicsModule) return;
  g_pGraphicsModule->font_manager = new CQX_FontManager;
  g_pGraphicsModule->InitPlatform();
  g_pGraphicsModule->SetTextGamma(2.2f);
}

CQX_GraphicsModule* CQX_GraphicsModule::Get() { return g_pGraphicsModule; }

void CQX_GraphicsModule::Destroy() {
  CQX_GraphicsModule* module = g_pGraphicsModule;
  if (module) {
    // Faces are released under the engine mutex, so it outlives the font state.
    delete module->glyph_cache_registry;
    module->glyph_cache_registry = nullptr;
    delete module->font_manager;
    module->font_manager = nullptr;
    QX_MutexDestroy(&module->engine_mutex);
    module->DestroyPlatform();
    delete module;
  }
  g_pGraphicsModule = nullptr;
}

CQX_GlyphCacheRegistry* CQX_GraphicsModule::GetGlyphCacheRegistry() {
  if (!glyph_cache_registry) glyph_cache_registry = new CQX_GlyphCacheRegistry;
  return glyph_cache_registry;
}

void CQX_GraphicsModule::SetTextGamma(float gamma) {
  // The exponent is gamma / 2.2, so 2.2 keeps the identity. At 4.4 each level is squared, so entry
  // 128 becomes 64.
  const double exponent = static_cast<double>(gamma) / 2.2;
  for (int i = 0; i < 256; ++i) {
    const float base = static_cast<float>(i) / 255.0f;
    const float power = static_cast<float>(std::pow(static_cast<double>(base), exponent));
    text_gamma_table[i] = static_cast<uint8_t>(static_cast<int>(power * 255.0f + 0.5f));
  }
}
