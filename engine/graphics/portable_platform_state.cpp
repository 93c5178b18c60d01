#include "graphics/graphics_module.h"

// Away from Windows there is no GDI to choose a stretch mode for: the module has no platform state.
void CQX_GraphicsModule::InitPlatform() {}

void CQX_GraphicsModule::DestroyPlatform() {}
