/*
 * Composites coverage onto one 8-bit mask row at a time. The call order is Init, then a subclass's
 * LoadRow or LoadClipOnlyRow (through LoadPlanes), then Run, then StoreRow. Init carves four
 * scratch planes out of one allocation. LoadPlanes stages the row, folds the source coverage and
 * clip into `cover_`, and sets `full_`. Run unions the destination with that cover, and StoreRow
 * copies the result back when it was worked in scratch.
 */
#include "simd/mask_compositors.h"

#include <cstring>

#include "simd/plane_runs.h"

int CQXHAL_SIMDComp_Context_Mask::Init(int, int width, int, int, void*) {
  if (width <= 0) return 0;
  SetGeometry(width, 1, 1, -1);
  // A zero working width yields no planes, so Init fails.
  if (working_width_ == 0) return 0;
  if (!AllocatePlanes(4 * static_cast<uint64_t>(working_width_))) return 0;
  for (int i = 0; i < 4; ++i)
    slots_[i] = planes_[i] =
        allocation_ + static_cast<size_t>(i) * static_cast<size_t>(working_width_);
  return 1;
}

int CQXHAL_SIMDComp_Context_Mask::LoadPlanes(const uint8_t* coverage, int step, uint8_t* dest,
                                             const uint8_t* clip) {
  if (!allocation_ || !dest) return 0;
  const size_t n = static_cast<size_t>(width_);
  const bool aligned = aligned_ != 0;
  // Aligned rows are worked in place. Otherwise the destination is copied into its scratch slot,
  // and StoreRow copies it back.
  if (aligned) {
    planes_[kDest] = dest;
  } else {
    planes_[kDest] = slots_[kDest];
    memcpy(slots_[kDest], dest, n);
  }
  const uint8_t* clip_plane = clip;
  if (clip && !aligned) {
    memcpy(slots_[kClip], clip, n);
    clip_plane = slots_[kClip];
  }
  const uint8_t* source = coverage;
  // Interleaved alpha is always extracted, even for aligned rows. `coverage - 3` steps back to
  // byte 0 of the first pixel.
  if (coverage && step == 4) {
    // The alpha bytes of 4-byte pixels: `coverage` points at the first one.
    QXHAL_Rows().extract_fourth(coverage - 3, slots_[kSource], static_cast<int>(n));
    source = slots_[kSource];
  } else if (coverage && !aligned) {
    memcpy(slots_[kSource], coverage, n);
    source = slots_[kSource];
  }
  // With neither source coverage nor clip, the union with full coverage is 255 everywhere, so Run
  // fills instead.
  full_ = !source && !clip_plane;
  cover_ = QXHAL_CombineCover(source, clip_plane, slots_[kCover], static_cast<int>(n));
  return 1;
}

int CQXHAL_SIMDComp_Context_Mask::Run() {
  if (!allocation_) return 0;
  if (full_) {
    memset(planes_[kDest], 255, static_cast<size_t>(width_));
    return 1;
  }
  QXHAL_GrayRunArgs args;
  args.rule = QXHAL_MASK_UNION;
  args.x_kind = QXHAL_GRAYX_SOURCE;
  args.dest = planes_[kDest];
  args.cover = cover_;
  args.width = RunWidth();
  QXHAL_PlaneRunsForCurrentIsa().gray(args);
  return 1;
}

int CQXHAL_SIMDComp_Context_Mask::StoreRow(uint8_t* dest) {
  if (!allocation_ || !dest) return 0;
  // Skips the copy when the row was worked in place.
  if (planes_[kDest] != dest) memcpy(dest, planes_[kDest], static_cast<size_t>(width_));
  return 1;
}
