/*
 * Holds the SIZ, CRG and ORG parameter groups of a JPEG 2000 code-stream: image and tile geometry
 * with per-component precision and sub-sampling, component registration offsets, and tile-part
 * organisation settings. SIZ and CRG values come either from marker bytes through read_marker or
 * from attributes a caller sets. siz_params::finalize then fills in the missing SIZ values from
 * the ones given (component count from record counts, dimensions from sampling, canvas from
 * dimensions, factors from canvas) and checks them. copy_transformed builds a transposed, flipped
 * or reduced copy whose canvas may go negative. write_marker shifts such a canvas back into range
 * by a period that keeps tiles and precincts aligned, then encodes the bytes.
 */
#include "jpx/j2k_siz_params.h"

#include <cmath>
#include <cstdio>

#include "jpx/j2k_messages.h"

namespace {

// Collects an object's textual form for an error message; long forms are cut.
class capture_message : public j2k_message {
 public:
  // Appends while at least one byte is left for the terminator, so later text is dropped once 4095
  // characters are held; repeated calls keep appending.
  void write_text(const char* text) override {
    while (*text && length + 1 < sizeof(buffer)) buffer[length++] = *text++;
    buffer[length] = '\0';
  }
  // length always indexes the terminating zero, so buffer is a valid string after every call.
  char buffer[4096] = "";
  size_t length = 0;
};

// Per-component integer table from the engine's memory, freed when it goes out of scope.
class int_table {
 public:
  // Allocates at least one entry, so a zero or negative count still yields a usable pointer.
  // Entries are zeroed, and a failed allocation raises instead of returning.
  explicit int_table(int count) {
    data_ = static_cast<int*>(QX_AllocateArray(count > 0 ? count : 1, sizeof(int), 0));
    if (!data_) j2k_raise_core("Out of memory finalizing SIZ information.");
    for (int i = 0; i < (count > 0 ? count : 1); ++i) data_[i] = 0;
  }
  // Releases through the same engine allocator that supplied the block; copying is forbidden so
  // the block is freed exactly once.
  ~int_table() { QX_Free(data_, 0); }
  int_table(const int_table&) = delete;
  int_table& operator=(const int_table&) = delete;
  // Callers index only below the count given at construction.
  int& operator[](int i) { return data_[i]; }
  int* get() { return data_; }

 private:
  int* data_;
};

// Extent of a component on a canvas edge: ceil(end / factor) - ceil(origin / factor).
QX_INT64 extent(QX_INT64 end, QX_INT64 origin, QX_INT64 factor) {
  // Counts the multiples of factor in [origin, end). Example: end 10, origin 3, factor 2 gives
  // ceil(10/2) - ceil(3/2) = 5 - 2 = 3, namely 4, 6 and 8.
  return j2k_ceil_div(end, factor) - j2k_ceil_div(origin, factor);
}

}  // namespace

// For negative a, truncating division of -a rounds toward zero, which after negation is the
// ceiling; b must be positive. Examples: (7, 2) gives (7+1)/2 = 4 and (-7, 2) gives -(7/2) = -3.
QX_INT64 j2k_ceil_div(QX_INT64 a, QX_INT64 b) { return a >= 0 ? (a + b - 1) / b : -((-a) / b); }

// Mirror of j2k_ceil_div: for negative a, rounding -a up before negating gives the floor. Example:
// (-7, 2) gives -((7+1)/2) = -4.
QX_INT64 j2k_floor_div(QX_INT64 a, QX_INT64 b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// Pair attributes keep the vertical value at index 0 and the horizontal at index 1. The four
// per-component attributes are multi-record, one record per component.
siz_params::siz_params() : j2k_params("SIZ", false, false, false) {
  add_attribute("Sprofile", "Profile: 0, 1 or 2 (unrestricted).", "I", 0);
  add_attribute("Ssize", "Canvas extent, vertical first.", "II", 0);
  add_attribute("Sorigin", "Image origin on the canvas.", "II", 0);
  add_attribute("Stiles", "Tile size.", "II", 0);
  add_attribute("Stile_origin", "Tile origin on the canvas.", "II", 0);
  add_attribute("Scomponents", "Number of image components.", "I", 0);
  add_attribute("Ssigned", "Per component: samples are signed.", "B",
                J2K_MULTI_RECORD | J2K_CAN_EXTRAPOLATE);
  add_attribute("Sprecision", "Per component: bit depth.", "I",
                J2K_MULTI_RECORD | J2K_CAN_EXTRAPOLATE);
  add_attribute("Ssampling", "Per component: sub-sampling factors.", "II",
                J2K_MULTI_RECORD | J2K_CAN_EXTRAPOLATE);
  add_attribute("Sdims", "Per component: dimensions.", "II",
                J2K_MULTI_RECORD | J2K_CAN_EXTRAPOLATE);
}

// Claims only the SIZ marker code and reports -1 as the component index.
bool siz_params::owns_marker(int code, QX_INT32, const QX_BYTE*, int& comp) {
  comp = -1;
  return code == 0xFF51;
}

// Accepted only in tile-part 0. A negative length is treated as an empty body, so the first read
// fails. A const QX_BYTE* thrown by a read past end is reported below as a too-small segment.
bool siz_params::read_marker(int code, QX_INT32 length, const QX_BYTE* bytes, int tpart_idx) {
  if (code != 0xFF51 || tpart_idx != 0) return false;
  const QX_BYTE* cursor = bytes;
  const QX_BYTE* end = bytes + (length > 0 ? length : 0);
  try {
    // Rsiz 0 maps to profile 2 and Rsiz 1 or 2 to profile 0 or 1; write_marker applies the
    // inverse.
    QX_UINT32 rsiz = read_big_endian(cursor, end, 2);
    if (rsiz > 2) j2k_raise_core("Non-Part1 SIZ marker segment encountered!");
    set("Sprofile", 0, 0, rsiz == 0 ? 2 : static_cast<int>(rsiz) - 1);
    static const char* const kPairs[4] = {"Ssize", "Sorigin", "Stiles", "Stile_origin"};
    for (const char* pair : kPairs) {
      // The marker stores x before y; they go to index 1 then 0 so each attribute stays vertical
      // first.
      QX_UINT32 x = read_big_endian(cursor, end, 4);
      QX_UINT32 y = read_big_endian(cursor, end, 4);
      // Positions are 32-bit signed throughout the decoder.
      if (x > 0x7FFFFFFFu || y > 0x7FFFFFFFu)
        j2k_raise_core(
            "Malformed SIZ marker segment encountered. Canvas coordinates exceed the "
            "supported range.");
      set(pair, 0, 1, static_cast<int>(x));
      set(pair, 0, 0, static_cast<int>(y));
    }
    // A 16-bit count; each component then takes exactly three bytes.
    int comps = static_cast<int>(read_big_endian(cursor, end, 2));
    set("Scomponents", 0, 0, comps);
    for (int c = 0; c < comps; ++c) {
      // The top bit of Ssiz marks signed samples and the low seven bits hold precision minus one.
      // Example: 0x87 gives signed 8-bit samples.
      int ssiz = static_cast<int>(read_big_endian(cursor, end, 1));
      // XRsiz feeds the horizontal factor (index 1) and YRsiz the vertical one (index 0).
      int xr = static_cast<int>(read_big_endian(cursor, end, 1));
      int yr = static_cast<int>(read_big_endian(cursor, end, 1));
      set("Ssigned", c, 0, (ssiz & 0x80) != 0);
      set("Sprecision", c, 0, (ssiz & 0x7F) + 1);
      set("Ssampling", c, 1, xr);
      set("Ssampling", c, 0, yr);
    }
  } catch (const QX_BYTE*) {
    j2k_raise_core("Malformed SIZ marker segment encountered. Marker segment is too small.");
  }
  // The segment must be consumed exactly; spare bytes are an error, just as running short is.
  if (cursor != end)
    j2k_raise_bytes_left("Malformed SIZ marker segment encountered. The final ", end - cursor);
  return true;
}

void siz_params::raise_with_info(const char* text) {
  // Whatever textualize wrote before being interrupted is still part of the message.
  capture_message info;
  try {
    textualize(info, true);
  } catch (int) {
    // A partially set attribute ends the listing.
  }
  j2k_raise(J2K_CORE_ERROR, {text, "Available information is as follows:\n\n", info.buffer, "\n"});
}

// A component with factor r and dims samples needs ceil(end/r) = ceil(origin/r) + dims = k, i.e.
// end in [r(k-1)+1, rk]. Intersecting these ranges over all components and taking the lowest end
// gives the smallest canvas. Example: origin 0 with factor 2 and 5 samples gives [9, 10]; factor 1
// and 10 samples gives [10, 10]; the size is 10. Direction 1 is horizontal, 0 vertical.
void siz_params::find_canvas_from_sampling(int direction, int comps, const int* dims,
                                           const int* factors, int origin) {
  // The upper bound keeps the chosen size within 31 bits.
  QX_INT64 low = 0, high = 0x7FFFFFFF;
  for (int c = 0; c < comps; ++c) {
    QX_INT64 r = factors[c];
    QX_INT64 k = j2k_ceil_div(origin, r) + dims[c];
    QX_INT64 lo = r * (k - 1) + 1, hi = r * k;
    if (lo > low) low = lo;
    if (hi < high) high = hi;
  }
  if (low > high)
    raise_with_info(direction == 1 ? "Problem trying to finalize SIZ information. Horizontal "
                                     "component dimensions and sub-sampling factors are "
                                     "incompatible. "
                                   : "Problem trying to finalize SIZ information. Vertical "
                                     "component dimensions and sub-sampling factors are "
                                     "incompatible. ");
  set("Ssize", 0, direction, static_cast<int>(low));
}

// With no factors known, tries each factor f from 1 to 255 for the widest component and keeps the
// canvas range that allows. Every other component must then have some factor whose range meets it,
// and the hull of those meeting ranges narrows it further. The first f that leaves a non-empty
// range wins, using its lowest end. Example: origin 0 and dims {4, 2}: f=1 gives [4, 4]; component
// 1 meets it with factors 2 and 3 (ranges [3, 4] and [4, 6]), so the size is 4.
void siz_params::find_canvas_from_dims(int direction, int comps, const int* dims, int origin) {
  int largest = 0;
  // The component with the most samples anchors the search; ties keep the lower index.
  for (int c = 1; c < comps; ++c)
    if (dims[c] > dims[largest]) largest = c;
  // The same end-of-canvas range as in find_canvas_from_sampling, for factor f and dim samples.
  auto interval = [origin](QX_INT64 f, QX_INT64 dim, QX_INT64& lo, QX_INT64& hi) {
    QX_INT64 k = j2k_ceil_div(origin, f) + dim;
    lo = f * (k - 1) + 1;
    hi = f * k;
  };
  for (int f = 1; f <= 255; ++f) {
    QX_INT64 low, high;
    interval(f, dims[largest], low, high);
    for (int c = 0; c < comps && low <= high; ++c) {
      QX_INT64 union_low = 0, union_high = -1;
      bool any = false;
      // As g grows the ranges move right, so the factors that meet form one run and the scan stops
      // after it.
      for (int g = 1; g <= 255; ++g) {
        QX_INT64 lo, hi;
        interval(g, dims[c], lo, hi);
        if (hi < low || lo > high) {
          if (any) break;  // the run of meeting factors has ended
          continue;
        }
        if (!any || lo < union_low) union_low = lo;
        if (!any || hi > union_high) union_high = hi;
        any = true;
      }
      // No factor fits this component, so this f fails and the next one is tried.
      if (!any) {
        low = 1;
        high = 0;
        break;
      }
      if (union_low > low) low = union_low;
      if (union_high < high) high = union_high;
    }
    // Sizes beyond 31 bits are rejected, just as with the sampling method.
    if (low <= high && low <= 0x7FFFFFFF) {
      set("Ssize", 0, direction, static_cast<int>(low));
      return;
    }
  }
  raise_with_info(
      "Problem trying to finalize SIZ information Component dimensions are not "
      "consistent with a legal set of sub-sampling factors. ");
}

namespace {

// An image without an origin sits at the canvas origin.
void read_image_origin(siz_params* siz, int origin[2]) {
  // Both coordinates are reset when either is missing, and both are stored so that later steps and
  // copies find them.
  if (!siz->get("Sorigin", 0, 0, origin[0]) || !siz->get("Sorigin", 0, 1, origin[1])) {
    origin[0] = origin[1] = 0;
    siz->set("Sorigin", 0, 0, 0);
    siz->set("Sorigin", 0, 1, 0);
  }
}

// Reads whichever per-component dimensions and sub-sampling factors were given, all or none.
void read_component_tables(siz_params* siz, int comps, bool have_dims, bool have_sampling,
                           int_table dims[2], int_table factors[2]) {
  // Tables are indexed [direction][component]. Each set that is present must be complete. Factors
  // below 1 are rejected, which keeps the divisions in extent away from zero.
  for (int c = 0; c < comps; ++c) {
    for (int d = 0; d < 2; ++d) {
      if (have_dims && !siz->get("Sdims", c, d, dims[d][c]))
        j2k_raise_core(
            "Problem trying to finalize SIZ information. Component dimensions are only "
            "partially available!");
      if (have_sampling) {
        if (!siz->get("Ssampling", c, d, factors[d][c]))
          j2k_raise_core(
              "Problem trying to finalize SIZ information Component sub-sampling factors "
              "are only partially available!");
        if (factors[d][c] < 1)
          j2k_raise_core("Image component sub-sampling factors must be strictly positive!");
      }
    }
  }
}

// Each component's dimensions are read off the canvas through extent and recorded in Sdims.
void derive_dims_from_sampling(siz_params* siz, int comps, const int size[2], const int origin[2],
                               int_table dims[2], int_table factors[2]) {
  for (int c = 0; c < comps; ++c)
    for (int d = 0; d < 2; ++d) {
      dims[d][c] = static_cast<int>(extent(size[d], origin[d], factors[d][c]));
      siz->set("Sdims", c, d, dims[d][c]);
    }
}

// The sub-sampling factor that gives a component `width` samples across the canvas span
// [origin, end); false when no factor does.
bool sampling_factor_for_width(QX_INT64 end, QX_INT64 origin, QX_INT64 width, int& factor) {
  // Estimates r as span / width, steps down while that gives too few samples, then up while too
  // many, without passing span. Example: end 10, origin 0, width 3: r starts at 3, which gives 4
  // samples, so r becomes 4, giving ceil(10/4) = 3.
  QX_INT64 span = end - origin;
  // A non-positive width or an empty span has no factor.
  if (width <= 0 || span <= 0) return false;
  QX_INT64 r = span / width;
  if (r < 1) r = 1;
  while (r > 1 && extent(end, origin, r) < width) --r;
  while (extent(end, origin, r) > width && r <= span) ++r;
  // Either stepping loop can stop without an exact match, for example when no factor gives exactly
  // width samples.
  if (extent(end, origin, r) != width || r > 0x7FFFFFFF) return false;
  factor = static_cast<int>(r);
  return true;
}

bool dims_match_sampling(int comps, const int size[2], const int origin[2], int_table dims[2],
                         int_table factors[2]) {
  // The final check that the dimensions, factors and canvas agree, needed when all three were
  // supplied.
  for (int c = 0; c < comps; ++c)
    for (int d = 0; d < 2; ++d)
      if (extent(size[d], origin[d], factors[d][c]) != dims[d][c]) return false;
  return true;
}

// Without a tiling the image is one tile anchored at the image origin.
void read_tiling(siz_params* siz, const int size[2], const int origin[2], int tile_origin[2],
                 int tiles[2]) {
  // Tile origin defaults to the image origin and is resolved first, so the default tile size, size
  // minus tile origin, uses it. Example: size 100 and tile origin 10 give one tile of 90.
  for (int d = 0; d < 2; ++d) {
    if (!siz->get("Stile_origin", 0, d, tile_origin[d])) {
      tile_origin[d] = origin[d];
      siz->set("Stile_origin", 0, d, tile_origin[d]);
    }
  }
  for (int d = 0; d < 2; ++d) {
    if (!siz->get("Stiles", 0, d, tiles[d])) {
      tiles[d] = size[d] - tile_origin[d];
      siz->set("Stiles", 0, d, tiles[d]);
    }
  }
}

// Requires tile_origin <= origin < tile_origin + tiles in both directions; the sum is formed in 64
// bits. Example: origin 5, tile origin 0 and tiles 5 fail, since that tile ends at 5.
bool first_tile_meets_image(const int origin[2], const int tile_origin[2], const int tiles[2]) {
  for (int d = 0; d < 2; ++d)
    if (tile_origin[d] > origin[d] || static_cast<QX_INT64>(tile_origin[d]) + tiles[d] <= origin[d])
      return false;
  return true;
}

void check_profile(siz_params* siz) {
  int profile = 2;
  // A missing profile becomes 2 and is stored; an explicit one must lie in 0..2.
  if (!siz->get("Sprofile", 0, 0, profile)) siz->set("Sprofile", 0, 0, 2);
  else if (profile < 0 || profile > 2)
    j2k_raise_core(
        "Illegal profile index.  \"Sprofile\" must be set to 0, 1 or 2 only, where "
        "Profile-2 is the unrestricted profile.");
}

}  // namespace

// The order matters: the component count comes first, then the per-component tables, then
// dimensions from sampling (which need the canvas), then the canvas from the tables, then factors
// from the canvas, then a consistency check, tiling and profile.
void siz_params::finalize() {
  int comps = 0;
  bool have_comps = get("Scomponents", 0, 0, comps);
  // Presence is judged by record count alone; a partly filled set is caught in
  // read_component_tables.
  bool have_sampling = count_records("Ssampling") > 0;
  bool have_dims = count_records("Sdims") > 0;
  int size[2] = {0, 0}, origin[2] = {0, 0};
  bool canvas_known = get("Ssize", 0, 0, size[0]) && get("Ssize", 0, 1, size[1]);
  read_image_origin(this, origin);
  if (!have_comps) {
    if (have_sampling) comps = count_records("Ssampling");
    else if (have_dims) comps = count_records("Sdims");
    else
      raise_with_info(
          "Problem trying to finalize SIZ information. Insufficient data supplied to "
          "determine the number of image components! ");
    set("Scomponents", 0, 0, comps);
  }
  // Only negative counts stop here; the 1..16384 range is enforced when the marker is written.
  if (comps < 0)
    j2k_raise_core("Illegal number of image components! Must be in the range 1 to 16384.");
  // Each table holds at least one entry, so zero components still leaves valid storage.
  int_table dims[2] = {int_table(comps), int_table(comps)};
  int_table factors[2] = {int_table(comps), int_table(comps)};
  read_component_tables(this, comps, have_dims, have_sampling, dims, factors);
  if (have_sampling && !have_dims) {
    if (!canvas_known)
      raise_with_info(
          "Problem trying to finalize SIZ information. Must have either the image "
          "component dimensions or the canvas size! ");
    derive_dims_from_sampling(this, comps, size, origin, dims, factors);
    have_dims = true;
  } else if (!have_sampling && !have_dims) {
    j2k_raise_core(
        "Problem trying to finalize SIZ information. Must have either the individual "
        "component dimensions or the component sub-sampling factors.");
  }
  if (!canvas_known) {
    // The horizontal direction is settled first; each result is read back into size for the later
    // steps.
    for (int d = 1; d >= 0; --d) {
      if (have_sampling)
        find_canvas_from_sampling(d, comps, dims[d].get(), factors[d].get(), origin[d]);
      else find_canvas_from_dims(d, comps, dims[d].get(), origin[d]);
      get("Ssize", 0, d, size[d]);
    }
    canvas_known = true;
  }
  // Factors exist neither as input nor derived, so each one is solved from the now-known canvas
  // and recorded.
  if (!have_sampling) {
    for (int d = 1; d >= 0; --d)
      for (int c = 0; c < comps; ++c) {
        if (!sampling_factor_for_width(size[d], origin[d], dims[d][c], factors[d][c]))
          raise_with_info(d == 1 ? "Problem trying to finalize SIZ information. Horizontal canvas "
                                   "and image component dimensions are not compatible.  "
                                 : "Problem trying to finalize SIZ information. Vertical canvas "
                                   "and image component dimensions are not compatible.  ");
        set("Ssampling", c, d, factors[d][c]);
      }
  }
  if (!dims_match_sampling(comps, size, origin, dims, factors))
    raise_with_info("Problem trying to finalize SIZ information. Dimensions are inconsistent.  ");
  int tile_origin[2], tiles[2];
  read_tiling(this, size, origin, tile_origin, tiles);
  if (!first_tile_meets_image(origin, tile_origin, tiles))
    raise_with_info(
        "Problems trying to finalize SIZ information. Illegal tile origin "
        "coordinates.  The first tile must have a non-empty intersection with the "
        "image region on the canvas. ");
  check_profile(this);
}

// One record per component, holding vertical and horizontal offsets as fractions.
crg_params::crg_params() : j2k_params("CRG", false, false, false) {
  add_attribute("CRGoffset", "Per component: registration offsets as fractions of the sampling.",
                "FF", J2K_MULTI_RECORD | J2K_CAN_EXTRAPOLATE);
}

// Claims only the CRG marker code and reports -1 as the component index.
bool crg_params::owns_marker(int code, QX_INT32, const QX_BYTE*, int& comp) {
  comp = -1;
  return code == 0xFF63;
}

bool crg_params::read_marker(int code, QX_INT32 length, const QX_BYTE* bytes, int tpart_idx) {
  // Accepted only in the main header's first tile-part.
  if (code != 0xFF63 || tpart_idx != 0 || tile_idx != -1 || comp_idx != -1) return false;
  int comps = 0;
  j2k_params* siz = find_cluster("SIZ");
  // Without a SIZ cluster or component count, zero offsets are expected, so any non-empty segment
  // fails the trailing-bytes check.
  if (!siz || !siz->get("Scomponents", 0, 0, comps)) comps = 0;
  const QX_BYTE* cursor = bytes;
  const QX_BYTE* end = bytes + (length > 0 ? length : 0);
  try {
    for (int c = 0; c < comps; ++c) {
      // Each 16-bit value counts 1/65536ths of the sampling step, giving [0, 1); 0x8000 becomes
      // 0.5. x goes to index 1 and y to 0.
      double x = read_big_endian(cursor, end, 2) / 65536.0;
      double y = read_big_endian(cursor, end, 2) / 65536.0;
      set("CRGoffset", c, 1, x);
      set("CRGoffset", c, 0, y);
    }
  } catch (const QX_BYTE*) {
    j2k_raise_core("Malformed CRG marker segment encountered. Marker segment is too small.");
  }
  if (cursor != end)
    j2k_raise_bytes_left("Malformed CRG marker segment encountered. The final ", end - cursor);
  return true;
}

org_params::org_params() : j2k_params("ORG", true, false, true) {
  // ORGtparts takes a combination of the R, L and C flags, with values 1, 2 and 4.
  add_attribute("ORGtparts", "Tile-part division by resolution, layer and component.",
                "[R=1|L=2|C=4]", J2K_ALL_COMPONENTS);
  add_attribute("ORGgen_plt", "Write PLT marker segments.", "B", J2K_ALL_COMPONENTS);
  add_attribute("ORGgen_tlm", "Tile-parts per tile reserved in TLM marker segments.", "I",
                J2K_ALL_COMPONENTS);
}

namespace {

const char kNoCanvasCopy[] =
    "Unable to copy SIZ parameters, unless all canvas coordinates are available.  Try using "
    "`siz_params::finalize' before attempting the copy.";

// The canvas of a SIZ object: [pair][direction] for "Ssize", "Sorigin", "Stiles" and
// "Stile_origin", vertical first.
struct siz_canvas {
  int v[4][2];
};

// The names are listed in the same order as the kSize..kTileOrigin indices below, which address
// siz_canvas rows.
const char* const kCanvasPairs[4] = {"Ssize", "Sorigin", "Stiles", "Stile_origin"};
enum { kSize, kOrigin, kTiles, kTileOrigin };

// Fails as soon as any of the eight coordinates is missing.
bool read_canvas_pairs(j2k_params* siz, siz_canvas& canvas) {
  for (int p = 0; p < 4; ++p)
    for (int d = 0; d < 2; ++d)
      if (!siz->get(kCanvasPairs[p], 0, d, canvas.v[p][d], false)) return false;
  return true;
}

const char kNeedCod[] =
    "Attempting to write geometrically transformed SIZ marker information without attaching and "
    "finalizing all tile-component COD marker information.  This is essential to establish "
    "canvas coordinate equivalence relationships.";
const char kCanvasOverflow[] =
    "Error attempting to convert geometrically transformed canvas coordinates to legal marker "
    "ranges.  Try using a smaller precinct size (you can use the transcoding utility to achieve "
    "this at the same time as geometric transformations.";

// Mirrors one direction of the canvas about 0 on half-open ranges: x becomes 1 - x.
void flip_direction(siz_canvas& c, int d) {
  // Maps [origin, size) to [1 - size, 1 - origin), and each tile boundary b to 1 - b. Example:
  // origin 2, size 10, tile origin 0, tiles 4 give size -1, origin -9 and tile origin 1. That tile
  // origin is then moved down by 3 tiles to -11, so the first tile [-11, -7) covers -9.
  QX_INT64 size = c.v[kSize][d], origin = c.v[kOrigin][d];
  QX_INT64 tiles = c.v[kTiles][d], tile_origin = c.v[kTileOrigin][d];
  // The tile reaches the canvas end, so there is one tile across. Its size is raised to the next
  // power of two, for example 100 to 128.
  if (tile_origin + tiles >= size) {
    // A single tile across: keep it single after the tile origin moves.
    QX_INT64 grown = 1;
    while (grown < tiles) grown <<= 1;
    tiles = grown;
  }
  QX_INT64 new_size = 1 - origin, new_origin = 1 - size, new_tile_origin = 1 - tile_origin;
  // Steps down by whole tiles until the first tile starts at or before the new image origin.
  if (new_tile_origin > new_origin)
    new_tile_origin -= j2k_ceil_div(new_tile_origin - new_origin, tiles) * tiles;
  // Negative results are allowed here; write_marker shifts them back.
  if (tiles > 0x7FFFFFFF || new_tile_origin < -0x7FFFFFFF - 1LL) j2k_raise_core(kCanvasOverflow);
  c.v[kSize][d] = static_cast<int>(new_size);
  c.v[kOrigin][d] = static_cast<int>(new_origin);
  c.v[kTiles][d] = static_cast<int>(tiles);
  c.v[kTileOrigin][d] = static_cast<int>(new_tile_origin);
}

// Folds into `period` the canvas steps at which the precinct partitions of every resolution of
// the tile-component that `cod` governs repeat, in direction `d`.
QX_INT64 fold_precinct_periods(j2k_params* cod, int d, int factor, QX_INT64 period) {
  // At resolution depth t, a precinct of 2^e spans factor << (t + e) canvas units. e is 15 when
  // precincts are off or no Cprecincts record (index levels - t) exists. The running period
  // becomes the lcm of all these steps. Example: factor 1, one level, no precincts, tiles 100
  // gives steps 65536 and 32768, so the period is lcm(100, 65536) = 1638400. Steps beyond 31 bits
  // set the period to 0, which raises.
  int levels = 0;
  bool use_precincts = false;
  if (!cod || !cod->get("Clevels", 0, 0, levels) ||
      !cod->get("Cuse_precincts", 0, 0, use_precincts))
    j2k_raise_core(kNeedCod);
  for (int depth = levels; depth >= 0; --depth) {
    int exponent = 15, size = 0;
    if (use_precincts && cod->get("Cprecincts", levels - depth, d, size))
      exponent = j2k_exact_log2(size);
    // The exponent is checked before the shift, so the shift cannot overflow 64 bits.
    if (exponent < 0 || depth + exponent > 40) j2k_raise_core(kCanvasOverflow);
    QX_INT64 step = static_cast<QX_INT64>(factor) << (depth + exponent);
    period = step > 0x7FFFFFFF ? 0 : j2k_lcm(period, step);
    if (period <= 0) j2k_raise_core(kCanvasOverflow);
  }
  return period;
}

// Brings a negative tile origin (left by flips) back into [0, P), where P is a period after
// which tiles, and the precinct partitions of every tile-component, line up again; the whole
// canvas moves with it.
void reanchor_canvas(j2k_params* siz, int comps, siz_canvas& c) {
  // The period starts at the tile size and absorbs the main-header COD (tile -1) and each
  // tile-specific COD for every component. A component without Ssampling counts as factor 1.
  j2k_params* cod = siz->find_cluster("COD");
  if (!cod) j2k_raise_core(kNeedCod);
  for (int d = 0; d < 2; ++d) {
    QX_INT64 period = c.v[kTiles][d];
    int tile = -1;
    do {
      for (int comp = 0; comp < comps; ++comp) {
        int factor = 1;
        siz->get("Ssampling", comp, d, factor);
        period = fold_precinct_periods(cod->resolve(tile, comp, 0, true), d, factor, period);
      }
      tile = cod->next_specific_tile(tile);
    } while (tile >= 0);
    // Shifts by a whole number of periods, so tile and precinct boundaries keep their positions
    // relative to the samples. Example: tile origin -11 with period 1638400 gives shift 1638400,
    // so the tile origin becomes 1638389 and the image origin -9 becomes 1638391. The tile size is
    // unchanged.
    QX_INT64 shift = -j2k_floor_div(c.v[kTileOrigin][d], period) * period;
    for (int p : {kSize, kOrigin, kTileOrigin}) {
      QX_INT64 moved = c.v[p][d] + shift;
      if (moved < 0 || moved > 0x7FFFFFFF) j2k_raise_core(kCanvasOverflow);
      c.v[p][d] = static_cast<int>(moved);
    }
  }
}

}  // namespace

// Transposition happens before the flips, so vflip and hflip refer to the output's directions.
// Flipped coordinates may be negative when stored; write_marker brings them back into range.
void siz_params::copy_transformed(j2k_params* source, int skip_components, int discard_levels,
                                  bool transpose, bool vflip, bool hflip) {
  siz_canvas c;
  int profile = 2;
  if (!source->get("Sprofile", 0, 0, profile, false) || !read_canvas_pairs(source, c))
    j2k_raise_core(kNoCanvasCopy);
  if (transpose)
    for (auto& pair : c.v) {
      int y = pair[0];
      pair[0] = pair[1];
      pair[1] = y;
    }
  if (vflip) flip_direction(c, 0);
  if (hflip) flip_direction(c, 1);
  set("Sprofile", 0, 0, profile);
  for (int p = 0; p < 4; ++p)
    for (int d = 0; d < 2; ++d) set(kCanvasPairs[p], 0, d, c.v[p][d]);
  int source_comps = 0;
  source->get("Scomponents", 0, 0, source_comps, false);
  // The first skip_components source components are dropped. Output c_out reads source component
  // skip + c_out.
  int comps = source_comps - (skip_components > 0 ? skip_components : 0);
  if (comps <= 0)
    j2k_raise_core("Attempting to discard all of the components from an existing code-stream!");
  set("Scomponents", 0, 0, comps);
  // Each discarded level doubles every sub-sampling factor. Example: factor 1 with 2 levels gives
  // 4. Above 8 levels the scale is held at 256, which fails the 255 check for any factor.
  int scale = discard_levels > 0 ? (discard_levels > 8 ? 256 : 1 << discard_levels) : 1;
  for (int c_out = 0; c_out < comps; ++c_out) {
    int c_in = source_comps - comps + c_out, value = 0;
    bool is_signed = false;
    if (source->get("Sprecision", c_in, 0, value, false)) set("Sprecision", c_out, 0, value);
    if (source->get("Ssigned", c_in, 0, is_signed, false)) set("Ssigned", c_out, 0, is_signed);
    for (int d = 0; d < 2; ++d) {
      // Under transposition, the output's direction d takes the source's other direction.
      if (!source->get("Ssampling", c_in, transpose ? 1 - d : d, value, false)) continue;
      if (static_cast<QX_INT64>(value) * scale > 255)
        j2k_raise_core(
            "Current algorithm for discarding resolution levels from an existing code-stream "
            "for transcoding operates by multiplying the sub-sampling factors in the SIZ "
            "marker.  For the current code-stream, this results in sub-sampling factors which "
            "exceed the legal range of 1 to 255.");
      set("Ssampling", c_out, d, value * scale);
    }
  }
}

int siz_params::write_marker(jk_marker_output* out, j2k_params*, int tpart_idx) {
  // Only tile-part 0 carries SIZ; a return of 0 means nothing was written.
  if (tpart_idx != 0) return 0;
  siz_canvas c;
  int profile = 0, comps = 0;
  if (!get("Sprofile", 0, 0, profile) || !read_canvas_pairs(this, c) ||
      !get("Scomponents", 0, 0, comps))
    j2k_raise_core("Unable to write SIZ marker segment yet!");
  if (comps < 1 || comps > 16384)
    j2k_raise_core("Illegal number of image components! Must be in the range 1 to 16384.");
  // Negative tile origins, left by flips, are shifted by a precinct-aligned period before
  // validation.
  if (c.v[kTileOrigin][0] < 0 || c.v[kTileOrigin][1] < 0) reanchor_canvas(this, comps, c);
  for (int d = 0; d < 2; ++d)
    if (c.v[kTileOrigin][d] > c.v[kOrigin][d] ||
        static_cast<QX_INT64>(c.v[kTileOrigin][d]) + c.v[kTiles][d] <= c.v[kOrigin][d] ||
        c.v[kOrigin][d] >= c.v[kSize][d] || c.v[kOrigin][d] < 0 || c.v[kTiles][d] < 1)
      j2k_raise_core(
          "Cannot write SIZ marker with illegal canvas coordinates.  The first tile is required "
          "to have a non-empty intersection with the image region on the canvas.");
  if (profile < 0 || profile > 2)
    j2k_raise_core(
        "Illegal profile index.  \"Sprofile\" must be set to 0, 1 or 2 only, where Profile-2 is "
        "the unrestricted profile.");
  jk_segment_builder segment(0xFF51);
  // The inverse of the read_marker mapping: profile 2 becomes Rsiz 0, and profile 0 or 1 becomes
  // Rsiz 1 or 2.
  segment.put_word(profile == 2 ? 0 : static_cast<QX_UINT32>(profile) + 1);
  for (int p = 0; p < 4; ++p) {
    // Written x first, matching the read order.
    segment.put_dword(static_cast<QX_UINT32>(c.v[p][1]));
    segment.put_dword(static_cast<QX_UINT32>(c.v[p][0]));
  }
  segment.put_word(static_cast<QX_UINT32>(comps));
  for (int comp = 0; comp < comps; ++comp) {
    int precision = 0, factor[2] = {0, 0};
    bool is_signed = false;
    if (!get("Ssigned", comp, 0, is_signed) || !get("Sprecision", comp, 0, precision) ||
        !get("Ssampling", comp, 0, factor[0]) || !get("Ssampling", comp, 1, factor[1]))
      j2k_raise_core(
          "Unable to write SIZ marker segment! Precision or sub-sampling information missing "
          "for at least one component.");
    if (precision < 1 || precision > 38)
      j2k_raise(J2K_CORE_ERROR, {"Illegal image sample bit-depth, ", j2k_decimal(precision).text,
                                 ". Legal range is from 1 to 38 bits per sample."});
    if (factor[0] < 1 || factor[0] > 255 || factor[1] < 1 || factor[1] > 255)
      j2k_raise(J2K_CORE_ERROR,
                {"Illegal component sub-sampling factors, {", j2k_decimal(factor[0]).text, ",",
                 j2k_decimal(factor[1]).text, "}. Legal range is from 1 to 255."});
    // Example: signed 12-bit samples give 128 + 11 = 0x8B; horizontal then vertical factors
    // follow.
    segment.put_byte((is_signed ? 128u : 0u) + static_cast<QX_UINT32>(precision) - 1);
    segment.put_byte(static_cast<QX_UINT32>(factor[1]));
    segment.put_byte(static_cast<QX_UINT32>(factor[0]));
  }
  return segment.finish(out);
}

void crg_params::copy_transformed(j2k_params* source, int skip_components, int, bool transpose,
                                  bool vflip, bool hflip) {
  // Flips clear this object's CRGoffset attribute before the offsets are copied.
  if (vflip || hflip) delete_unparsed_attribute("CRGoffset");
  int records = source->count_records("CRGoffset");
  // Records before skip_components are dropped, clamped so that the last record is still copied
  // when records exist. Example: 3 records with skip 5 copy record 2 to index 0.
  int first = skip_components > 0 ? skip_components : 0;
  if (records > 0 && first >= records) first = records - 1;
  for (int r = first; r < records; ++r)
    for (int d = 0; d < 2; ++d) {
      float offset = 0.0f;
      // Under transposition, output direction d takes the source's other direction.
      if (source->get("CRGoffset", r, transpose ? 1 - d : d, offset, false, false))
        set("CRGoffset", r - first, d, static_cast<double>(offset));
    }
}

int crg_params::write_marker(jk_marker_output* out, j2k_params*, int tpart_idx) {
  // Written only for the main header's first tile-part, and only when offsets exist.
  if (tpart_idx != 0 || tile_idx != -1 || comp_idx != -1 || count_records("CRGoffset") <= 0)
    return 0;
  int comps = 0;
  j2k_params* siz = find_cluster("SIZ");
  if (!siz || !siz->get("Scomponents", 0, 0, comps)) comps = 0;
  jk_segment_builder segment(0xFF63);
  for (int comp = 0; comp < comps; ++comp) {
    float offset[2] = {0.0f, 0.0f};
    if (!get("CRGoffset", comp, 0, offset[0]) || !get("CRGoffset", comp, 1, offset[1]))
      j2k_raise_core("Component registration information incomplete!");
    // The negated form also rejects NaN, since every comparison with NaN is false.
    if (!(offset[0] >= 0.0f && offset[0] < 1.0f && offset[1] >= 0.0f && offset[1] < 1.0f)) {
      char text[200];
      std::snprintf(text, sizeof(text), "%f,%f", static_cast<double>(offset[0]),
                    static_cast<double>(offset[1]));
      j2k_raise(J2K_CORE_ERROR, {"Illegal component registration offsets, {", text,
                                 "}.  Legal range is from 0.0 to 1.0 (exclusive)."});
    }
    // Horizontal goes first, rounded to 1/65536ths. Example: 0.5 gives 32768. Values that round up
    // to 65536 are held at 0xFFFF.
    for (int d = 1; d >= 0; --d) {
      double scaled = std::floor(static_cast<double>(offset[d]) * 65536.0 + 0.5);
      segment.put_word(scaled > 65535.0 ? 0xFFFFu : static_cast<QX_UINT32>(scaled));
    }
  }
  return segment.finish(out);
}

// Copies only ORGtparts and ORGgen_plt, each only when the source has it; the geometric arguments
// play no part.
void org_params::copy_transformed(j2k_params* source, int, int, bool, bool, bool) {
  int value = 0;
  bool flag = false;
  if (source->get("ORGtparts", 0, 0, value, false)) set("ORGtparts", 0, 0, value);
  if (source->get("ORGgen_plt", 0, 0, flag, false)) set("ORGgen_plt", 0, 0, flag);
}
