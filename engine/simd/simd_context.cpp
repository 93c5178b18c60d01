/*
 * Supplies the root compositor's default operations and the base class's row geometry and plane
 * storage. SetGeometry records the width, rounds it up to the 16-pixel step and notes whether it
 * already was a multiple. CarvePlanes then sizes one zero-filled block from per-slot unit counts
 * times that working width and hands out consecutive slices as slots and starting planes.
 * AllocatePlanes frees any earlier block first, so carving again replaces the storage; Release
 * frees it and nulls every plane.
 */
#include "simd/simd_context.h"

#include <cstring>

// Returning 0 from Init means a class that does not override it is reported as failing to
// initialise.
int CQXHAL_SIMDContext::Init(int, int, int, int, void*) { return 0; }
int CQXHAL_SIMDContext::Release() { return 0; }
int CQXHAL_SIMDContext::LoadRectRow(const uint8_t*, uint8_t*, uint8_t*, int, int, int) { return 0; }
int CQXHAL_SIMDContext::ReservedLoad1(const uint8_t*, const uint8_t*, const uint8_t*,
                                      const uint8_t*) {
  return 0;
}
int CQXHAL_SIMDContext::LoadMaskRow(const uint8_t*, uint8_t*, const uint8_t*, uint8_t*, int, int,
                                    int, int, int, int) {
  return 0;
}
int CQXHAL_SIMDContext::LoadPaletteRgbRow(const uint8_t*, uint8_t*, const uint8_t*, uint8_t*,
                                          const uint8_t*, const uint32_t*, int) {
  return 0;
}
int CQXHAL_SIMDContext::LoadPaletteGrayRow(const uint8_t*, uint8_t*, const uint8_t*, uint8_t*,
                                           const uint8_t*, const uint8_t*, int) {
  return 0;
}
int CQXHAL_SIMDContext::LoadPaletteRgbRowByteOrder(const uint8_t*, uint8_t*, const uint8_t*,
                                                   const uint32_t*, int) {
  return 0;
}
int CQXHAL_SIMDContext::LoadRowAlphas(const uint8_t*, uint8_t*, const uint8_t*, uint8_t*,
                                      const uint8_t*) {
  return 0;
}
int CQXHAL_SIMDContext::LoadRowSrcAlpha(const uint8_t*, uint8_t*, const uint8_t*, const uint8_t*) {
  return 0;
}
int CQXHAL_SIMDContext::LoadRowDestAlpha(const uint8_t*, uint8_t*, const uint8_t*, uint8_t*) {
  return 0;
}
int CQXHAL_SIMDContext::LoadRow(const uint8_t*, uint8_t*, const uint8_t*) { return 0; }
int CQXHAL_SIMDContext::ReservedLoad2(const uint8_t*, const uint8_t*, const uint8_t*) { return 0; }
int CQXHAL_SIMDContext::LoadRowNoClip(const uint8_t*, uint8_t*) { return 0; }
int CQXHAL_SIMDContext::LoadClipOnlyRow(uint8_t*, const uint8_t*) { return 0; }
int CQXHAL_SIMDContext::StoreRowDestAlpha(uint8_t*, uint8_t*) { return 0; }
int CQXHAL_SIMDContext::StoreRow(uint8_t*) { return 0; }

// allocation_ and planes_ have no member initialisers, so they must be nulled here before Release
// or AllocatePlanes hands allocation_ to QX_Free.
CQXHAL_SIMDContext_Base::CQXHAL_SIMDContext_Base() : allocation_(nullptr) {
  for (int i = 0; i < kPlaneCount; ++i) planes_[i] = nullptr;
}

int CQXHAL_SIMDContext_Base::Release() {
  QX_Free(allocation_, 0);
  allocation_ = nullptr;
  for (int i = 0; i < kPlaneCount; ++i) planes_[i] = nullptr;
  return 1;
}

int CQXHAL_SIMDContext_Base::WorkingWidth(int width) {
  if (width <= 0) return 0;
  // Width 33 has rest 1 and becomes 33 - 1 + 16 = 48; width 32 stays 32.
  const int rest = width % kStep;
  if (rest == 0) return width;
  // Keep the rounding from overflowing near INT_MAX; such a width can never be allocated anyway.
  if (width > 0x7FFFFFFF - kStep) return 0;
  return width - rest + kStep;
}

void CQXHAL_SIMDContext_Base::SetGeometry(int width, int src_Bpp, int dest_Bpp, int blend_mode) {
  width_ = width;
  working_width_ = WorkingWidth(width);
  src_bpp_ = src_Bpp;
  dest_bpp_ = dest_Bpp;
  blend_mode_ = blend_mode;
  // Width 640 is aligned, so RunWidth gives 640; width 641 is not and runs over its working width
  // of 656.
  aligned_ = width > 0 && width % kStep == 0 ? 1 : 0;
}

bool CQXHAL_SIMDContext_Base::AllocatePlanes(uint64_t bytes) {
  QX_Free(allocation_, 0);
  allocation_ = nullptr;
  // A zero total succeeds with allocation_ null, so CarvePlanes then hands out only null slots.
  if (bytes == 0) return true;
  // The planes of one row must fit the address space of a 32-bit build as well.
  if (bytes > 0x7FFFFFFFu) return false;
  allocation_ = static_cast<uint8_t*>(QX_AllocateArray(static_cast<QX_SIZE>(bytes), 1, 0));
  if (!allocation_) return false;
  // The pixels past the width are computed but never stored; zero keeps their work defined.
  memset(allocation_, 0, static_cast<size_t>(bytes));
  return true;
}

bool CQXHAL_SIMDContext_Base::CarvePlanes(const uint64_t (&units)[kPlaneCount], uint64_t extra,
                                          uint8_t* (&slots)[kPlaneCount]) {
  const uint64_t width = static_cast<uint64_t>(working_width_);
  uint64_t total = extra;
  // Summing in 64 bits lets AllocatePlanes see the whole total and refuse it above 0x7FFFFFFF.
  // Units {4, 1, 0, ...}, extra 16 and working width 48 give 4*48 + 48 + 16 = 256 bytes.
  for (uint64_t u : units) total += u * width;
  if (!AllocatePlanes(total)) return false;
  uint8_t* at = allocation_;
  for (int i = 0; i < kPlaneCount; ++i) {
    // Slot i starts where slot i-1 ended and the extra bytes follow the last slot: above, slot 1
    // starts at offset 192 and the extra at 240. A 0-unit slot gets null without moving the
    // cursor.
    slots[i] = units[i] ? at : nullptr;
    planes_[i] = slots[i];
    at += static_cast<size_t>(units[i] * width);
  }
  return true;
}
