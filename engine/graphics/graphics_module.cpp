#include "graphics/graphics_module.h"

#include <cmath>

#include "graphics/font_manager.h"
#include "graphics/loaded_font.h"

namespace {
CQX_GraphicsModule* g_pGraphicsModule = nullptr;
}

CQX_GraphicsModule::CQX_GraphicsModule() {
  for (int i = 0; i < 256; ++i) m_TextGammaTable[i] = (uint8_t)i;
  QX_MutexInit(&m_EngineMutex);
}

CQX_GraphicsModule::~CQX_GraphicsModule() = default;

void CQX_GraphicsModule::Create() {
  g_pGraphicsModule = new CQX_GraphicsModule;
  if (!g_pGraphicsModule) return;
  g_pGraphicsModule->m_pFontManager = new CQX_FontManager;
  g_pGraphicsModule->InitPlatform();
  g_pGraphicsModule->SetTextGamma(2.2f);
}

CQX_GraphicsModule* CQX_GraphicsModule::Get() { return g_pGraphicsModule; }

void CQX_GraphicsModule::Destroy() {
  CQX_GraphicsModule* module = g_pGraphicsModule;
  if (module) {
    // Faces are released under the engine mutex, so it outlives the font state.
    delete module->m_pGlyphCacheRegistry;
    module->m_pGlyphCacheRegistry = nullptr;
    delete module->m_pFontManager;
    module->m_pFontManager = nullptr;
    QX_MutexDestroy(&module->m_EngineMutex);
    module->DestroyPlatform();
    delete module;
  }
  g_pGraphicsModule = nullptr;
}

CQX_GlyphCacheRegistry* CQX_GraphicsModule::GetGlyphCacheRegistry() {
  if (!m_pGlyphCacheRegistry) m_pGlyphCacheRegistry = new CQX_GlyphCacheRegistry;
  return m_pGlyphCacheRegistry;
}

void CQX_GraphicsModule::SetTextGamma(float gamma) {
  const double exponent = (double)gamma / 2.2;
  for (int i = 0; i < 256; ++i) {
    const float base = (float)i / 255.0f;
    const float power = (float)std::pow((double)base, exponent);
    m_TextGammaTable[i] = (uint8_t)(int)(power * 255.0f + 0.5f);
  }
}
