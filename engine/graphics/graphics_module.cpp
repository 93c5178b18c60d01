#include "graphics/graphics_module.h"

#include <cmath>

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
  // The font manager joins with the font engine; until then its slot stays empty.
  g_pGraphicsModule->InitPlatform();
  g_pGraphicsModule->SetTextGamma(2.2f);
}

CQX_GraphicsModule* CQX_GraphicsModule::Get() { return g_pGraphicsModule; }

void CQX_GraphicsModule::Destroy() {
  CQX_GraphicsModule* module = g_pGraphicsModule;
  if (module) {
    QX_MutexDestroy(&module->m_EngineMutex);
    module->DestroyPlatform();
    delete module;
  }
  g_pGraphicsModule = nullptr;
}

void CQX_GraphicsModule::SetTextGamma(float gamma) {
  const double exponent = (double)gamma / 2.2;
  for (int i = 0; i < 256; ++i) {
    const float base = (float)i / 255.0f;
    const float power = (float)std::pow((double)base, exponent);
    m_TextGammaTable[i] = (uint8_t)(int)(power * 255.0f + 0.5f);
  }
}
