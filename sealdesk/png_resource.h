// PNG resources of the program decoded through the engine into engine bitmaps, and the one place
// where an engine bitmap is drawn on a window's device context.
#ifndef SEALSUITE_SEALDESK_PNG_RESOURCE_H
#define SEALSUITE_SEALDESK_PNG_RESOURCE_H

#include <windows.h>

class CQX_DIBitmap;

// A new bitmap (gray 0x008, BGR 0x018 or BGRA 0x220) or null; the caller deletes it.
CQX_DIBitmap* LoadPNGResource(UINT id);
// Decodes PNG bytes the same way (the resource loader's second half).
CQX_DIBitmap* DecodePngBytes(const unsigned char* data, size_t size);

// Draws the bitmap scaled into (left, top, width, height) of the device context; alpha blends
// over what is there.
void DrawEngineBitmap(HDC dc, const CQX_DIBitmap* bitmap, int left, int top, int width, int height);

#endif
