#ifndef SIMD_PLANE_RUNS_H_
#define SIMD_PLANE_RUNS_H_

#include <cstdint>

#include "simd/blend_kernels.h"

// The per-pixel rules of the compositors onto opaque, gray, mask and fill destinations, on
// working planes whose width is a multiple of 16. Every rule exists in a portable form (the
// reference) and a vector form; the dispatch picks the form of the level the kernels use.

// Interleaved 4-byte colour planes onto a destination without alpha:
// d = cover ? (d * (255 - cover) + X * cover) / 255 : X, with X the kernel's blend of the source
// over d (the source itself without a kernel). All four bytes of a pixel are computed.
struct QXHAL_OpaqueRunArgs {
  QXHAL_SeparableKernel kernel;
  const uint8_t* src;
  uint8_t* dest;
  const uint8_t* cover;  // one byte per pixel, or null
  int width;
  int constant_cover = -1;          // 0-255: every pixel's cover, in place of the plane
  bool constant_source = false;     // every source pixel equals the first (a fill colour)
  bool opaque_fourth = false;       // the fourth byte of every pixel becomes 255
  bool keep_fourth = false;         // the fourth byte of every pixel stays as it was
  bool cover_is_src_alpha = false;  // without a cover plane: byte 3 of each source pixel
};

// The same on one byte plane per colour channel (blue, green, red), non-separable modes.
struct QXHAL_OpaquePlanarRunArgs {
  QXHAL_NonSeparableKernel kernel;
  const uint8_t* src[3];
  uint8_t* dest[3];
  const uint8_t* cover;
  int width;
};

// Colour planes onto a destination with an alpha plane, the source covering `cover`:
// a transparent pixel takes the source colour and alpha cover; otherwise A = union(da, cover),
// r = cover * 255 / A and d = (d * (255 - r) + Y * r) / 255 with Y = (s * (255 - da) + X * da)
// / 255 (separable, `weigh_backdrop`) or Y = X. Pixels whose `select` byte is 0, and with
// `zero_cover_keeps` pixels whose cover is 0, stay as they are.
struct QXHAL_AlphaRunArgs {
  QXHAL_SeparableKernel kernel;            // interleaved form; null: X is the source
  QXHAL_NonSeparableKernel planar_kernel;  // planar form
  const uint8_t* src;                      // interleaved form
  uint8_t* dest;
  const uint8_t* src_planes[3];  // planar form
  uint8_t* dest_planes[3];
  const uint8_t* cover;
  uint8_t* dest_alpha;
  const uint8_t* select;
  bool zero_cover_keeps;
  bool weigh_backdrop;
  int width;
  // Interleaved form: the destination alpha is byte 3 of each destination pixel, read and
  // written there (`dest_alpha` unused).
  bool alpha_in_fourth = false;
};

// Byte-plane rules of gray and mask destinations.
enum QXHAL_GrayRule : int {
  // d = cover ? (d * (255 - cover) + X * cover) / 255 : X
  QXHAL_GRAY_MERGE = 0,
  // gray with alpha: transparent pixels take the gray g and alpha cover (only where cover > 0,
  // or always with `paint_transparent`); elsewhere A = union(da, cover), r = cover * 255 / A,
  // d = (d * (255 - r) + X * r) / 255
  QXHAL_GRAY_OVER = 1,
  // opaque colour onto gray with alpha in a blend mode other than Normal: transparent pixels
  // take g and keep alpha 0; elsewhere as QXHAL_GRAY_OVER with cover (255 without)
  QXHAL_GRAY_BLEND_OPAQUE = 2,
  // d = d + cover - d * cover / 255
  QXHAL_MASK_UNION = 3,
};

// How the blended gray X is found from the source gray g and the destination b.
enum QXHAL_GrayBlend : int {
  QXHAL_GRAYX_SOURCE = 0,    // Normal, the unassigned codes 12-20 and Luminosity
  QXHAL_GRAYX_KERNEL = 1,    // separable modes 1-11
  QXHAL_GRAYX_BACKDROP = 2,  // Hue, Saturation, Color and the codes above Luminosity
};

struct QXHAL_GrayRunArgs {
  int rule;
  int x_kind;
  QXHAL_SeparableKernel kernel = nullptr;  // QXHAL_GRAYX_KERNEL only
  const uint8_t* gray = nullptr;           // source gray (unused by the mask rule)
  uint8_t* dest;
  uint8_t* dest_alpha = nullptr;    // GRAY_OVER and GRAY_BLEND_OPAQUE
  const uint8_t* cover = nullptr;   // null: full coverage
  const uint8_t* select = nullptr;  // null: every pixel; 0 leaves the pixel (GRAY_OVER)
  bool paint_transparent = false;
  int width;
};

// X of the gray rules for a blend mode.
int QXHAL_GrayBlendKind(int blend_mode);

typedef void (*QXHAL_OpaqueRunFunc)(const QXHAL_OpaqueRunArgs& args);
typedef void (*QXHAL_OpaquePlanarRunFunc)(const QXHAL_OpaquePlanarRunArgs& args);
typedef void (*QXHAL_AlphaRunFunc)(const QXHAL_AlphaRunArgs& args);
typedef void (*QXHAL_GrayRunFunc)(const QXHAL_GrayRunArgs& args);

// Row conversions of the loads and stores, n pixels each.
struct QXHAL_RowHelpers {
  // out[i] = byte 3 of 4-byte pixel i
  void (*extract_fourth)(const uint8_t* pixels, uint8_t* out, int n);
  // byte 3 of 4-byte pixel i = in[i]
  void (*insert_fourth)(uint8_t* pixels, const uint8_t* in, int n);
  // bytes 0-2 of dest pixel i = bytes 0-2 of src pixel i (4-byte pixels, byte 3 kept)
  void (*copy_keep_fourth)(const uint8_t* src, uint8_t* dest, int n);
  // out[i] = a[i] * b[i] / 255
  void (*mul_cover)(const uint8_t* a, const uint8_t* b, uint8_t* out, int n);
  // out[i] = k * b[i] / 255, or with c: k * b[i] * c[i] / 65025 (one truncation)
  void (*scale_cover)(int k, const uint8_t* b, const uint8_t* c, uint8_t* out, int n);
  // out[i] = (30 * red + 59 * green + 11 * blue) / 100 of pixel i, blue first, `step` 3 or 4
  void (*luminance)(const uint8_t* pixels, int step, uint8_t* out, int n);
};

struct QXHAL_PlaneRuns {
  QXHAL_OpaqueRunFunc opaque;
  QXHAL_OpaquePlanarRunFunc opaque_planar;
  QXHAL_AlphaRunFunc alpha;
  QXHAL_AlphaRunFunc alpha_planar;
  QXHAL_GrayRunFunc gray;
  QXHAL_RowHelpers rows;
};

extern const QXHAL_PlaneRuns QXHAL_PlaneRunsPortable;
#if defined(__i386__) || defined(__x86_64__)
extern const QXHAL_PlaneRuns QXHAL_PlaneRunsSse2;
extern const QXHAL_PlaneRuns QXHAL_PlaneRunsSse41;
extern const QXHAL_PlaneRuns QXHAL_PlaneRunsAvx2;
#endif

// The rules of the level the kernels currently use (portable when the vector paths are off).
const QXHAL_PlaneRuns& QXHAL_PlaneRunsForCurrentIsa();

// The row helpers of the current level, for the loads and stores.
const QXHAL_RowHelpers& QXHAL_Rows();
// out[i] = a[i] * b[i] / 255, at the current level.
void QXHAL_MulCover(const uint8_t* a, const uint8_t* b, uint8_t* out, int n);
// The coverage of a row from source coverage and clip, either of them null: their product
// (written to `scratch`) when both exist, else the one that does, else null (full coverage).
const uint8_t* QXHAL_CombineCover(const uint8_t* source, const uint8_t* clip, uint8_t* scratch,
                                  int n);

#endif  // SIMD_PLANE_RUNS_H_
