#include "jpx/j2k_siz_params.h"

#include <cstdio>

#include "jpx/j2k_messages.h"

namespace {

// Collects an object's textual form for an error message; long forms are cut.
class capture_message : public j2k_message {
 public:
  void write_text(const char* text) override {
    while (*text && length + 1 < sizeof(buffer)) buffer[length++] = *text++;
    buffer[length] = '\0';
  }
  char buffer[4096] = "";
  size_t length = 0;
};

// Per-component integer table from the engine's memory, freed when it goes out of scope.
class int_table {
 public:
  explicit int_table(int count) {
    data_ = static_cast<int*>(QX_AllocateArray(count > 0 ? count : 1, sizeof(int), 0));
    if (!data_) j2k_raise_core("Out of memory finalizing SIZ information.");
    for (int i = 0; i < (count > 0 ? count : 1); ++i) data_[i] = 0;
  }
  ~int_table() { QX_Free(data_, 0); }
  int_table(const int_table&) = delete;
  int_table& operator=(const int_table&) = delete;
  int& operator[](int i) { return data_[i]; }
  int* get() { return data_; }

 private:
  int* data_;
};

// Extent of a component on a canvas edge: ceil(end / factor) - ceil(origin / factor).
QX_INT64 extent(QX_INT64 end, QX_INT64 origin, QX_INT64 factor) {
  return j2k_ceil_div(end, factor) - j2k_ceil_div(origin, factor);
}

}  // namespace

QX_INT64 j2k_ceil_div(QX_INT64 a, QX_INT64 b) { return a >= 0 ? (a + b - 1) / b : -((-a) / b); }

QX_INT64 j2k_floor_div(QX_INT64 a, QX_INT64 b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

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

bool siz_params::owns_marker(int code, QX_INT32, const QX_BYTE*, int& comp) {
  comp = -1;
  return code == 0xFF51;
}

bool siz_params::read_marker(int code, QX_INT32 length, const QX_BYTE* bytes, int tpart_idx) {
  if (code != 0xFF51 || tpart_idx != 0) return false;
  const QX_BYTE* cursor = bytes;
  const QX_BYTE* end = bytes + (length > 0 ? length : 0);
  try {
    QX_UINT32 rsiz = read_big_endian(cursor, end, 2);
    if (rsiz > 2) j2k_raise_core("Non-Part1 SIZ marker segment encountered!");
    set("Sprofile", 0, 0, rsiz == 0 ? 2 : static_cast<int>(rsiz) - 1);
    static const char* const kPairs[4] = {"Ssize", "Sorigin", "Stiles", "Stile_origin"};
    for (const char* pair : kPairs) {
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
    int comps = static_cast<int>(read_big_endian(cursor, end, 2));
    set("Scomponents", 0, 0, comps);
    for (int c = 0; c < comps; ++c) {
      int ssiz = static_cast<int>(read_big_endian(cursor, end, 1));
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
  if (cursor != end)
    j2k_raise_bytes_left("Malformed SIZ marker segment encountered. The final ", end - cursor);
  return true;
}

void siz_params::raise_with_info(const char* text) {
  capture_message info;
  try {
    textualize(info, true);
  } catch (int) {
    // A partially set attribute ends the listing.
  }
  j2k_raise(J2K_CORE_ERROR, {text, "Available information is as follows:\n\n", info.buffer, "\n"});
}

void siz_params::find_canvas_from_sampling(int direction, int comps, const int* dims,
                                           const int* factors, int origin) {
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

void siz_params::find_canvas_from_dims(int direction, int comps, const int* dims, int origin) {
  int largest = 0;
  for (int c = 1; c < comps; ++c)
    if (dims[c] > dims[largest]) largest = c;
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
      if (!any) {
        low = 1;
        high = 0;
        break;
      }
      if (union_low > low) low = union_low;
      if (union_high < high) high = union_high;
    }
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
  if (!siz->get("Sorigin", 0, 0, origin[0]) || !siz->get("Sorigin", 0, 1, origin[1])) {
    origin[0] = origin[1] = 0;
    siz->set("Sorigin", 0, 0, 0);
    siz->set("Sorigin", 0, 1, 0);
  }
}

// Reads whichever per-component dimensions and sub-sampling factors were given, all or none.
void read_component_tables(siz_params* siz, int comps, bool have_dims, bool have_sampling,
                           int_table dims[2], int_table factors[2]) {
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
  QX_INT64 span = end - origin;
  if (width <= 0 || span <= 0) return false;
  QX_INT64 r = span / width;
  if (r < 1) r = 1;
  while (r > 1 && extent(end, origin, r) < width) --r;
  while (extent(end, origin, r) > width && r <= span) ++r;
  if (extent(end, origin, r) != width || r > 0x7FFFFFFF) return false;
  factor = static_cast<int>(r);
  return true;
}

bool dims_match_sampling(int comps, const int size[2], const int origin[2], int_table dims[2],
                         int_table factors[2]) {
  for (int c = 0; c < comps; ++c)
    for (int d = 0; d < 2; ++d)
      if (extent(size[d], origin[d], factors[d][c]) != dims[d][c]) return false;
  return true;
}

// Without a tiling the image is one tile anchored at the image origin.
void read_tiling(siz_params* siz, const int size[2], const int origin[2], int tile_origin[2],
                 int tiles[2]) {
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

bool first_tile_meets_image(const int origin[2], const int tile_origin[2], const int tiles[2]) {
  for (int d = 0; d < 2; ++d)
    if (tile_origin[d] > origin[d] || static_cast<QX_INT64>(tile_origin[d]) + tiles[d] <= origin[d])
      return false;
  return true;
}

void check_profile(siz_params* siz) {
  int profile = 2;
  if (!siz->get("Sprofile", 0, 0, profile)) siz->set("Sprofile", 0, 0, 2);
  else if (profile < 0 || profile > 2)
    j2k_raise_core(
        "Illegal profile index.  \"Sprofile\" must be set to 0, 1 or 2 only, where "
        "Profile-2 is the unrestricted profile.");
}

}  // namespace

void siz_params::finalize() {
  int comps = 0;
  bool have_comps = get("Scomponents", 0, 0, comps);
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
  if (comps < 0)
    j2k_raise_core("Illegal number of image components! Must be in the range 1 to 16384.");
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
    for (int d = 1; d >= 0; --d) {
      if (have_sampling)
        find_canvas_from_sampling(d, comps, dims[d].get(), factors[d].get(), origin[d]);
      else find_canvas_from_dims(d, comps, dims[d].get(), origin[d]);
      get("Ssize", 0, d, size[d]);
    }
    canvas_known = true;
  }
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

crg_params::crg_params() : j2k_params("CRG", false, false, false) {
  add_attribute("CRGoffset", "Per component: registration offsets as fractions of the sampling.",
                "FF", J2K_MULTI_RECORD | J2K_CAN_EXTRAPOLATE);
}

bool crg_params::owns_marker(int code, QX_INT32, const QX_BYTE*, int& comp) {
  comp = -1;
  return code == 0xFF63;
}

bool crg_params::read_marker(int code, QX_INT32 length, const QX_BYTE* bytes, int tpart_idx) {
  if (code != 0xFF63 || tpart_idx != 0 || tile_idx != -1 || comp_idx != -1) return false;
  int comps = 0;
  j2k_params* siz = find_cluster("SIZ");
  if (!siz || !siz->get("Scomponents", 0, 0, comps)) comps = 0;
  const QX_BYTE* cursor = bytes;
  const QX_BYTE* end = bytes + (length > 0 ? length : 0);
  try {
    for (int c = 0; c < comps; ++c) {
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
  add_attribute("ORGtparts", "Tile-part division by resolution, layer and component.",
                "[R=1|L=2|C=4]", J2K_ALL_COMPONENTS);
  add_attribute("ORGgen_plt", "Write PLT marker segments.", "B", J2K_ALL_COMPONENTS);
  add_attribute("ORGgen_tlm", "Tile-parts per tile reserved in TLM marker segments.", "I",
                J2K_ALL_COMPONENTS);
}
