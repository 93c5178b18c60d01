/*
 * Renders a rectangle of a JPEG 2000 code-stream into caller buffers, tile by tile and row by row,
 * with rational expansion, palette lookup and colour conversion. j2k_channel_mapping records the
 * component, palette table and default rendering format behind each output channel. start turns a
 * mapping (or one component) into component and channel records, checks the expansion ratios and
 * the region, and restricts the code-stream to the tiles that touch the region plus a margin.
 * process is then called repeatedly: it opens the next valid tile when none is open, advances each
 * needed component's decoder to the current row, expands and interpolates lines, converts colour
 * and writes rows, closing each tile when its part is done. Errors raised through region_error are
 * caught as int in start, process and end_decompression; after a failure in process, later calls
 * return false until end_decompression resets everything.
 */
#include "jpx/j2k_region_decompressor.h"

#include <new>

#include "base/memory_primitives.h"
#include "jpx/j2k_messages.h"
#include "jpx/jk_ycc_to_rgb.h"
#include "jpx/jp2_header_boxes.h"
#include "jpx/jp2_source.h"
#include "jpx/kdr_line_ops.h"

// State kept per distinct code-stream component used by the channels. It holds the sample format,
// the engine that yields lines for the open tile, the latest line, and a rational expansion
// num/den with phases that decide when a new line must be pulled.
struct kdr_component_state {
  QX_INT32 comp_idx = 0;
  QX_INT32 bit_depth = 0;
  bool is_signed = false;
  QX_INT32 palette_bits = 0;
  // Chosen per tile by choose_sample_sizes: true selects 16-bit lines, false 32-bit ones.
  bool use_shorts = true;
  bool reversible = false;
  j2k_decoder decoder;
  j2k_synthesis synthesis;
  // Points at this record's own decoder or synthesis member, whichever create_engines built for
  // the tile; release_tile_state sets it back to null.
  j2k_pull_ifc* engine = nullptr;
  jk_line_buffer line;
  // Palette indices made from `line` by make_palette_indices; created only when palette_bits is
  // above zero.
  jk_line_buffer indices;
  jk_region dims;
  jk_point num, den;  // expansion ratio per axis
  // Counted in units of den.y: advance_component loads lines while it is too small, adding num.y
  // for each line, and process_steps subtracts den.y for each output row.
  QX_INT64 vert_phase = 0;
  QX_INT32 horz_phase = 0;
  // Lines still to pull from the engine in the open tile; at zero, load_line clears the line
  // instead of pulling.
  QX_INT32 remaining_lines = 0;
  QX_INT32 lines_delivered = 0;
  // Set per tile by mark_needed_components; records that are not needed get no engine or lines for
  // that tile.
  bool needed = false;
  // False until the first line of the current tile is loaded, so advance_component knows to run
  // its priming steps.
  bool line_loaded = false;
  // Set by load_line and cleared after every row, so palette indexing and horizontal expansion run
  // only on lines that changed.
  bool fresh = false;
  // Set in start for components feeding colour channels when a converter is active; it forces
  // 16-bit lines.
  bool needs_conversion = false;
};

// State per output channel. lines[] holds the two most recent horizontally expanded lines, with
// `current` indexing the newest, so vertical interpolation can blend the older and newer ones.
struct kdr_channel_state {
  QX_INT32 comp = 0;  // index of the component record
  jk_line_buffer lines[2];
  QX_INT32 current = 0;
  jk_line_buffer out_line;
  // False until the first expansion in a tile, which fills both entries of lines[].
  bool expanded_once = false;
  // Borrowed from the mapping, which allocates and frees the tables in set_channel and clear.
  const QX_INT16* palette = nullptr;
  // Zero means no format was given; start replaces it with the component's bit depth and
  // signedness.
  QX_INT32 native_precision = 0;
  bool native_signed = false;
};

namespace {

// Never returns, so callers can treat the code after a failed check as unreachable.
[[noreturn]] void region_error(const char* text) { j2k_raise(J2K_REGION_ERROR, text); }

// Allocates n records and default-constructs each with placement new. n of zero or less gives
// null, and a failed allocation raises.
template <typename T>
T* new_records(QX_INT32 n) {
  if (n <= 0) return nullptr;
  void* raw = QX_AllocateArray(static_cast<QX_SIZE>(n), sizeof(T), QX_ALLOC_QUIET);
  if (!raw) region_error("Unable to allocate memory for the region decompressor.");
  T* items = static_cast<T*>(raw);
  for (QX_INT32 i = 0; i < n; ++i) new (items + i) T();
  return items;
}

// Destroys n records and frees the block. n must be the count that was constructed. The pointer is
// set to null, so a second call does nothing.
template <typename T>
void delete_records(T*& items, QX_INT32 n) {
  if (!items) return;
  for (QX_INT32 i = 0; i < n; ++i) items[i].~T();
  QX_Free(items, 0);
  items = nullptr;
}

// Returns a zero-filled array of `count` items with the first old_count copied from `old` by raw
// byte copy, and frees `old`. New entries therefore start as 0, false or null. count must be at
// least old_count.
template <typename T>
T* grow_array(T* old, QX_INT32 old_count, QX_INT32 count) {
  T* fresh =
      static_cast<T*>(QX_AllocateArray(static_cast<QX_SIZE>(count), sizeof(T), QX_ALLOC_QUIET));
  if (!fresh) region_error("Unable to allocate memory for the channel mapping.");
  QX_MemFill(fresh, 0, sizeof(T) * static_cast<QX_SIZE>(count));
  if (old) {
    QX_MemCopy(fresh, old, sizeof(T) * static_cast<QX_SIZE>(old_count));
    QX_Free(old, 0);
  }
  return fresh;
}

// One axis of a rendering-grid range [pos, pos + size) taken to the reference component's grid
// (scaled by den / num), widened by `margin` at both ends.
void to_reference_grid(QX_INT32 pos, QX_INT32 size, QX_INT64 den, QX_INT64 num, QX_INT64 margin,
                       QX_INT64& first, QX_INT64& end) {
  // Example: pos 10, size 5, den 2, num 3, margin 1 gives first = floor(20/3) - 1 = 5 and end =
  // ceil(30/3) + 1 = 11.
  first = kdr_floor_div(static_cast<QX_INT64>(pos) * den, num) - margin;
  end = kdr_ceil_div((static_cast<QX_INT64>(pos) + size) * den, num) + margin;
}

}  // namespace

// ---- channel mapping ----

void j2k_channel_mapping::clear() {
  // Frees each channel's palette table before the table array, then the per-channel arrays.
  // Pointers and counts are zeroed, so a second clear frees nothing.
  if (palette) {
    for (QX_INT32 c = 0; c < num_channels; ++c)
      if (palette[c]) QX_Free(palette[c], 0);
    QX_Free(palette, 0);
  }
  if (source_components) QX_Free(source_components, 0);
  if (default_rendering_precision) QX_Free(default_rendering_precision, 0);
  if (default_rendering_signed) QX_Free(default_rendering_signed, 0);
  palette = nullptr;
  source_components = nullptr;
  default_rendering_precision = nullptr;
  default_rendering_signed = nullptr;
  num_channels = num_colour_channels = palette_bits = 0;
  colour_converter.release();
}

// Only grows storage; a smaller n just lowers num_channels and keeps the arrays. New channels get
// source component -1, precision 8, unsigned format and no palette table, the last two coming from
// grow_array's zero fill.
void j2k_channel_mapping::set_channel_count(QX_INT32 n) {
  if (n > num_channels) {
    // Every array is grown from the old num_channels before that count is updated, because
    // grow_array copies exactly old_count entries.
    source_components = grow_array(source_components, num_channels, n);
    default_rendering_precision = grow_array(default_rendering_precision, num_channels, n);
    default_rendering_signed = grow_array(default_rendering_signed, num_channels, n);
    palette = grow_array(palette, num_channels, n);
    for (QX_INT32 c = num_channels; c < n; ++c) {
      source_components[c] = -1;
      default_rendering_precision[c] = 8;
    }
  }
  num_channels = n;
}

// Fewer than three components give one channel from component 0, otherwise three channels from
// components 0 to 2. If any of the three is sub-sampled differently from component 0, the mapping
// falls back to one grey channel. Example: sub-sampling (1,1), (2,2), (2,2) stops at c = 1 and
// keeps only component 0.
bool j2k_channel_mapping::configure(j2k_codestream codestream) {
  clear();
  QX_INT32 count = codestream.get_num_components() < 3 ? 1 : 3;
  set_channel_count(count);
  num_colour_channels = count;
  jk_point first_subs, subs;
  codestream.get_subsampling(0, first_subs);
  for (QX_INT32 c = 0; c < count; ++c) {
    codestream.get_subsampling(c, subs);
    if (subs.x != first_subs.x || subs.y != first_subs.y) {
      // Component 0 is already filled in by then, since it always matches its own sub-sampling on
      // the first pass.
      num_channels = num_colour_channels = 1;  // differently sampled: grey from component 0
      break;
    }
    source_components[c] = c;
    default_rendering_precision[c] = codestream.get_bit_depth(c);
    default_rendering_signed[c] = codestream.get_signed(c);
  }
  return true;
}

// Without a palette column, the format comes from `dimensions`, or zero when there are none, which
// start later replaces with the component's own. With a palette, the table is padded to a power of
// two so that every index of palette_bits bits reads a defined entry.
bool j2k_channel_mapping::set_channel(QX_INT32 c, QX_INT32 component, QX_INT32 palette_column,
                                      const jp2_palette* lut, const jp2_dimensions* dimensions) {
  source_components[c] = component;
  if (palette_column < 0 || !lut) {
    default_rendering_precision[c] = dimensions ? dimensions->bit_depth(component) : 0;
    default_rendering_signed[c] = dimensions && dimensions->is_signed(component);
    return true;
  }
  QX_INT32 entries = lut->entry_count();
  QX_INT32 bits = 1;
  while ((1 << bits) < entries) ++bits;
  // All palette channels must share one index width; a mismatch rejects this channel.
  if (palette_bits != 0 && palette_bits != bits) return false;
  palette_bits = bits;
  QX_INT32 size = 1 << bits;
  palette[c] = static_cast<QX_INT16*>(
      QX_AllocateArray(static_cast<QX_SIZE>(size), sizeof(QX_INT16), QX_ALLOC_QUIET));
  if (!palette[c]) region_error("Unable to allocate memory for a palette table.");
  lut->lut_fixed13(palette_column, palette[c]);
  for (QX_INT32 e = entries; e < size; ++e) palette[c][e] = palette[c][entries - 1];
  default_rendering_precision[c] = lut->bit_depth(palette_column);
  default_rendering_signed[c] = lut->is_signed(palette_column);
  return true;
}

// Returns false when the colour description or channel list is absent or no converter can be made
// for it. A colour channel that is not sourced from codestream_idx, or that set_channel rejects,
// clears the whole mapping before returning false. Zero colour channels raise instead.
bool j2k_channel_mapping::configure(const jp2_colour* colour, const j2_channels* channels,
                                    QX_INT32 codestream_idx, const jp2_palette* palette_info,
                                    const jp2_dimensions* dimensions) {
  clear();
  if (!colour || !channels || !colour_converter.create(*colour)) return false;
  QX_INT32 count = channels->colour_count();
  if (count == 0)
    region_error("JP2 object supplied to `j2k_channel_mapping::configure' has no colour channels!");
  set_channel_count(count);
  num_colour_channels = count;
  for (QX_INT32 c = 0; c < count; ++c) {
    QX_INT32 component = -1, column = -1, stream = -1;
    if (!channels->colour_source(c, component, column, stream) || stream != codestream_idx ||
        !set_channel(c, component, column, palette_info, dimensions)) {
      clear();
      return false;
    }
  }
  return true;
}

// Appends one opacity channel after the colour channels. Every colour channel must name an opacity
// source in codestream_idx, and all must name the same component and palette column; otherwise
// nothing is added.
bool j2k_channel_mapping::add_opacity_channel(const j2_channels* channels, QX_INT32 codestream_idx,
                                              const jp2_palette* lut,
                                              const jp2_dimensions* dimensions) {
  QX_INT32 component = -1, column = -1;
  for (QX_INT32 c = 0; c < channels->colour_count(); ++c) {
    QX_INT32 comp = -1, col = -1, stream = -1;
    if (!channels->opacity_source(c, comp, col, stream) || stream != codestream_idx) return false;
    // Only one shared opacity source is supported, so any difference from channel 0's source
    // rejects the whole request.
    if (c > 0 && (comp != component || col != column)) return false;
    component = comp;
    column = col;
  }
  QX_INT32 at = num_channels;
  set_channel_count(at + 1);
  if (!set_channel(at, component, column, lut, dimensions)) {
    // The channel count is restored, but the grown arrays are kept.
    num_channels = at;
    return false;
  }
  return true;
}

// Colour set-up failure raises. A failed opacity request is ignored, leaving the colour channels
// only, so this always returns true when it returns.
bool j2k_channel_mapping::configure(const jp2_source* source, bool ignore_opacity) {
  if (!configure(source->access_colour(), source->access_channels(), 0, source->access_palette(),
                 source->access_dimensions()))
    region_error(
        "Cannot perform colour conversion from the colour description embedded in a JP2 (or "
        "JP2-compatible) data source, to the sRGB colour space.  This should not happen with "
        "truly JP2-compatible descriptions.");
  if (!ignore_opacity)
    add_opacity_channel(source->access_channels(), 0, source->access_palette(),
                        source->access_dimensions());
  return true;
}

// ---- region decompressor ----

j2k_region_decompressor::~j2k_region_decompressor() {
  // With failed_ set, end_decompression does not call close_current_tile; it still releases the
  // per-tile state of the records.
  failed_ = true;  // the code-stream may be gone: no tile of it is closed
  end_decompression();
  // Must follow end_decompression, whose release_tile_state walks these records.
  free_records();
  store_.reset();
}

void j2k_region_decompressor::free_records() {
  delete_records(components_, num_components_);
  delete_records(channels_, num_channels_);
  num_components_ = 0;
  num_channels_ = 0;
}

// Returns the index of the record for `component`, reusing an existing one so that channels
// sharing a component share one decode. New records come from the capacity of channels + 3
// allocated in start: up to three from the colour pre-add and at most one per channel.
QX_INT32 j2k_region_decompressor::add_component(QX_INT32 component) {
  if (component < 0 || component >= codestream_.get_num_components())
    region_error(
        "The `j2k_channel_mapping' object supplied to `j2k_region_decompressor::start' refers to "
        "an image component which the code-stream does not have.");
  for (QX_INT32 c = 0; c < num_components_; ++c)
    if (components_[c].comp_idx == component) return c;
  kdr_component_state& record = components_[num_components_];
  record.comp_idx = component;
  return num_components_++;
}

bool j2k_region_decompressor::get_rendered_image_dims(j2k_codestream codestream,
                                                      const j2k_channel_mapping* mapping,
                                                      QX_INT32 single_component, jk_region& dims) {
  // The reference is the first mapped channel's component, or single_component without a mapping.
  // Its dimensions are returned exactly as the code-stream reports them; false means there is no
  // valid reference.
  QX_INT32 reference =
      mapping ? (mapping->num_channels > 0 ? mapping->source_components[0] : -1) : single_component;
  if (reference < 0 || reference >= codestream.get_num_components()) return false;
  codestream.get_dims(reference, dims);
  return true;
}

namespace {

// The number of channels the mapping asks for (one without a mapping).
QX_INT32 mapped_channel_count(const j2k_channel_mapping* mapping) {
  if (!mapping) return 1;
  if (mapping->num_channels < 1)
    region_error(
        "The `j2k_channel_mapping' object supplied to `j2k_region_decompressor::start' does "
        "not "
        "define any channels at all.");
  if (mapping->num_colour_channels > mapping->num_channels)
    region_error(
        "The `j2k_channel_mapping' object supplied to `j2k_region_decompressor::start' "
        "specifies more colour channels than the total number of channels.");
  return mapping->num_channels;
}

// Both terms must be positive and the ratio must be at least 1 on each axis. Example: 3/2 passes,
// while 2/3 raises.
void check_expansion_ratio(jk_point expand_numerator, jk_point expand_denominator) {
  if (expand_numerator.x < 1 || expand_numerator.y < 1 || expand_denominator.x < 1 ||
      expand_denominator.y < 1)
    region_error(
        "Invalid expansion ratio supplied to `j2k_region_decompressor::start'.  The numerator "
        "and denominator terms expressed by the `expand_numerator' and `expand_denominator' "
        "arguments must be strictly positive.");
  if (expand_numerator.x < expand_denominator.x || expand_numerator.y < expand_denominator.y)
    region_error(
        "Invalid expansion factors supplied to `j2k_region_decompressor::start'.  The ratio "
        "between `expand_numerator' and `expand_denominator' must be no less than 1.");
}

// The component's own expansion ratio: the reference component's, scaled by the ratio of their
// sub-sampling factors and reduced.
void set_component_expansion(kdr_component_state& comp, jk_point subs, jk_point ref_subs,
                             jk_point expand_numerator, jk_point expand_denominator) {
  // Example: reference sub-sampling 1, component sub-sampling 2 and expansion 1/1 give 2/1, so the
  // component is stretched twofold. The reverse case, reference 2 and component 1, gives 1/2 and
  // raises below unless the caller asks for at least 2/1.
  QX_INT64 ny = static_cast<QX_INT64>(expand_numerator.y) * subs.y;
  QX_INT64 dy = static_cast<QX_INT64>(expand_denominator.y) * ref_subs.y;
  QX_INT64 nx = static_cast<QX_INT64>(expand_numerator.x) * subs.x;
  QX_INT64 dx = static_cast<QX_INT64>(expand_denominator.x) * ref_subs.x;
  // Each product is checked to be positive and within 32 bits before it is narrowed into the
  // jk_point fields.
  bool fits = ny > 0 && dy > 0 && nx > 0 && dx > 0 && ny <= 0x7FFFFFFF && dy <= 0x7FFFFFFF &&
              nx <= 0x7FFFFFFF && dx <= 0x7FFFFFFF;
  comp.num.y = static_cast<QX_INT32>(ny);
  comp.den.y = static_cast<QX_INT32>(dy);
  comp.num.x = static_cast<QX_INT32>(nx);
  comp.den.x = static_cast<QX_INT32>(dx);
  // A reduction that kdr_reduce_ratio reports as failing raises the same error.
  if (!fits || !kdr_reduce_ratio(comp.num.y, comp.den.y) ||
      !kdr_reduce_ratio(comp.num.x, comp.den.x))
    region_error(
        "Unable to represent all component expansion factors as rational numbers whose "
        "numerator and denominator can both be expressed as 32-bit signed integers.  This is "
        "a very unusual condition.");
  if (comp.num.y < comp.den.y || comp.num.x < comp.den.x)
    region_error(
        "Invalid expansion factors supplied to `j2k_region_decompressor::start'.  The "
        "`expand_numerator' and `expand_denominator' coefficients must be chosen for the "
        "reference image component, such that all image components involved in the rendering "
        "process are guaranteed to have an expansion factor which is no less than 1.");
}

// Reads each component's sample format and sets its expansion ratio; returns the largest
// sub-sampling factors among them.
jk_point describe_components(j2k_codestream& codestream, kdr_component_state* components,
                             QX_INT32 num_components, jk_point ref_subs, jk_point expand_numerator,
                             jk_point expand_denominator) {
  jk_point max_subs;
  for (QX_INT32 c = 0; c < num_components; ++c) {
    kdr_component_state& comp = components[c];
    comp.bit_depth = codestream.get_bit_depth(comp.comp_idx);
    comp.is_signed = codestream.get_signed(comp.comp_idx);
    jk_point subs;
    codestream.get_subsampling(comp.comp_idx, subs);
    if (subs.y > max_subs.y) max_subs.y = subs.y;
    if (subs.x > max_subs.x) max_subs.x = subs.x;
    set_component_expansion(comp, subs, ref_subs, expand_numerator, expand_denominator);
  }
  return max_subs;
}

// Channels that the mapping gave no rendering format take their component's.
void default_native_formats(kdr_channel_state* channels, QX_INT32 num_channels,
                            const kdr_component_state* components) {
  // Fills in every channel whose native precision is still zero, including mapped channels that
  // had no dimensions information.
  for (QX_INT32 ch = 0; ch < num_channels; ++ch) {
    kdr_channel_state& channel = channels[ch];
    if (channel.native_precision == 0) {
      channel.native_precision = components[channel.comp].bit_depth;
      channel.native_signed = components[channel.comp].is_signed;
    }
  }
}

void check_region_inside(const jk_region& region, const jk_region& full_image) {
  // The region is accepted only if intersecting it with the full rendered image leaves it
  // unchanged on both axes.
  jk_region inside = kdr_intersection(region, full_image);
  if (inside.pos.y != region.pos.y || inside.pos.x != region.pos.x ||
      inside.size.y != region.size.y || inside.size.x != region.size.x)
    region_error(
        "The `region' passed into `j2k_region_decompressor::start' does not lie fully within "
        "the region occupied by the full image on the rendering canvas.  The error is probably "
        "connected with a misunderstanding of the way in which codestream dimensions are mapped "
        "to rendering coordinates through the rational upsampling process offered by the "
        "`j2k_region_decompressor' object.  It is best to use "
        "`j2k_region_decompressor::get_rendered_image_dims' to find the full image dimensions on "
        "the rendering canvas.");
}

// The rendering-grid region taken back to the reference component's grid, widened by a margin
// that covers the interpolation of every component.
jk_region region_on_reference(const jk_region& region, const kdr_component_state& reference,
                              jk_point ref_subs, jk_point max_subs) {
  // The margin per axis is 2 * max_subs / ref_subs reference samples, so the most sub-sampled
  // component still has neighbours for interpolation. Example: max_subs 2 and ref_subs 1 give a
  // margin of 4.
  jk_region on_ref;
  QX_INT64 my = (2 * static_cast<QX_INT64>(max_subs.y)) / ref_subs.y;
  QX_INT64 mx = (2 * static_cast<QX_INT64>(max_subs.x)) / ref_subs.x;
  QX_INT64 y0, y1, x0, x1;
  to_reference_grid(region.pos.y, region.size.y, reference.den.y, reference.num.y, my, y0, y1);
  to_reference_grid(region.pos.x, region.size.x, reference.den.x, reference.num.x, mx, x0, x1);
  // Clamps positions and sizes to [-2^30, 2^30 - 1]; sizes are computed from the unclamped ends.
  auto clamp32 = [](QX_INT64 v) {
    return static_cast<QX_INT32>(v < -0x40000000 ? -0x40000000 : v > 0x3FFFFFFF ? 0x3FFFFFFF : v);
  };
  on_ref.pos.y = clamp32(y0);
  on_ref.pos.x = clamp32(x0);
  on_ref.size.y = clamp32(y1 - y0);
  on_ref.size.x = clamp32(x1 - x0);
  return on_ref;
}

}  // namespace

// Order matters: the records are rebuilt, ratios checked and formats read; then a first input
// restriction with no region makes get_dims report the full image at the discarded resolution for
// the region check; a second restriction limits decoding to the widened region. Any raise ends the
// decompression and returns false.
bool j2k_region_decompressor::start(j2k_codestream codestream, j2k_channel_mapping* mapping,
                                    QX_INT32 single_component, QX_INT32 discard_levels,
                                    QX_INT32 max_layers, jk_region region,
                                    jk_point expand_numerator, jk_point expand_denominator,
                                    bool precise) {
  try {
    codestream_ = codestream;
    precise_ = precise;
    discard_levels_ = discard_levels;
    failed_ = false;
    tile_open_ = false;
    converter_ = nullptr;
    free_records();
    QX_INT32 total = codestream.get_num_components();
    QX_INT32 channels = mapped_channel_count(mapping);
    channels_ = new_records<kdr_channel_state>(channels);
    num_channels_ = channels;
    // Capacity for one record per channel plus the three colour components that may be added
    // first; see add_component.
    components_ = new_records<kdr_component_state>(channels + 3);
    num_components_ = 0;
    if (mapping) {
      num_colour_channels_ = mapping->num_colour_channels;
      // Components 0 to 2 take records 0 to 2 whenever the code-stream has at least three, which
      // the colour-transform handling in open_next_tile and load_line depends on.
      if (total > 2)
        for (QX_INT32 c = 0; c < 3; ++c) add_component(c);
      if (mapping->colour_converter.exists() && mapping->colour_converter.is_active())
        converter_ = &mapping->colour_converter;
      for (QX_INT32 ch = 0; ch < channels; ++ch) {
        kdr_channel_state& channel = channels_[ch];
        channel.comp = add_component(mapping->source_components[ch]);
        if (mapping->palette_bits > 0 && mapping->palette[ch]) {
          channel.palette = mapping->palette[ch];
          components_[channel.comp].palette_bits = mapping->palette_bits;
        }
        channel.native_precision = mapping->default_rendering_precision[ch];
        channel.native_signed = mapping->default_rendering_signed[ch];
        // Only colour channels are converted; an opacity channel's component keeps its own sample
        // size choice.
        if (converter_ && ch < num_colour_channels_)
          components_[channel.comp].needs_conversion = true;
      }
    } else {
      num_colour_channels_ = 1;
      channels_[0].comp = add_component(single_component);
    }
    check_expansion_ratio(expand_numerator, expand_denominator);

    // All rendering coordinates are measured on the first channel's component expanded by the
    // caller's ratio.
    kdr_component_state& reference = components_[channels_[0].comp];
    jk_point ref_subs;
    codestream.get_subsampling(reference.comp_idx, ref_subs);
    jk_point max_subs = describe_components(codestream, components_, num_components_, ref_subs,
                                            expand_numerator, expand_denominator);
    default_native_formats(channels_, num_channels_, components_);

    codestream.apply_input_restrictions(0, 0, discard_levels, max_layers, nullptr);
    jk_region ref_dims;
    codestream.get_dims(reference.comp_idx, ref_dims);
    full_image_ = kdr_rendered_region(ref_dims, reference.num, reference.den);
    check_region_inside(region, full_image_);

    // Back to the reference component's grid with a margin, then to the canvas.
    jk_region on_ref = region_on_reference(region, reference, ref_subs, max_subs);
    // The widened region is taken from the reference component's grid to canvas coordinates before
    // restricting input to it.
    jk_region canvas = codestream.map_region(reference.comp_idx, on_ref);
    codestream.apply_input_restrictions(0, 0, discard_levels, max_layers, &canvas);
    codestream.get_valid_tiles(valid_tiles_);
    // Tiles are visited in raster order, starting from the top-left valid tile.
    next_tile_ = valid_tiles_.pos;
    first_rows_ = true;
    return true;
  } catch (int) {
    end_decompression();
    return false;
  }
}

namespace {

// A component is decoded when a channel reads it; the colour transform needs all three or none.
void mark_needed_components(kdr_component_state* components, QX_INT32 num_components,
                            const kdr_channel_state* channels, QX_INT32 num_channels,
                            bool tile_ycc) {
  // Example: with a colour transform and only channel 0 reading record 1, records 0, 1 and 2 all
  // become needed, since the transform consumes all three lines together.
  for (QX_INT32 c = 0; c < num_components; ++c) components[c].needed = false;
  for (QX_INT32 ch = 0; ch < num_channels; ++ch) components[channels[ch].comp].needed = true;
  if (tile_ycc && (components[0].needed || components[1].needed || components[2].needed))
    components[0].needed = components[1].needed = components[2].needed = true;
}

// Sample sizes of the component lines.
void choose_sample_sizes(kdr_component_state* components, QX_INT32 num_components, jk_tile* tile,
                         bool tile_ycc, bool precise) {
  // The default is 32-bit lines when `precise` is set. Reversible data deeper than 16 bits always
  // uses 32 bits; otherwise palette or colour conversion forces 16 bits.
  bool ycc_needs_ints = false;
  for (QX_INT32 c = 0; c < num_components; ++c) {
    kdr_component_state& comp = components[c];
    if (!comp.needed) continue;
    if (tile_ycc && c < 3 && comp.palette_bits > 0)
      region_error(
          "It is illegal for a JP2 file to identify a code-stream component as index to a Palette "
          "lookup table, if the component is also part of a code-stream colour transform (RCT or "
          "ICT).");
    jk_tile_component* tc = tile->access_component(comp.comp_idx);
    comp.reversible = tc->get_reversible();
    comp.use_shorts = !precise;
    // The deep-reversible test comes first, so it wins over palette or conversion needs.
    if (comp.reversible && tc->get_bit_depth(true) > 16) {
      comp.use_shorts = false;
    } else if (comp.palette_bits > 0 || comp.needs_conversion) {
      comp.use_shorts = true;
    }
    if (tile_ycc && c < 3 && !comp.use_shorts) ycc_needs_ints = true;
  }
  // The colour transform needs equal lines; deep reversible data must not be squeezed into 16 bits.
  if (tile_ycc)
    for (QX_INT32 c = 0; c < 3; ++c) components[c].use_shorts = !ycc_needs_ints;
}

// Makes the decoder (lowest resolution) or synthesis engine of each needed component.
void create_engines(kdr_component_state* components, QX_INT32 num_components, jk_tile* tile,
                    jk_sample_store* store) {
  // Level 0 has only the lowest band, so it is decoded directly; higher levels go through
  // synthesis. Each engine starts with the tile-component's full height of lines still to pull.
  for (QX_INT32 c = 0; c < num_components; ++c) {
    kdr_component_state& comp = components[c];
    if (!comp.needed) continue;
    jk_resolution_level* res = tile->access_component(comp.comp_idx)->access_resolution();
    res->get_dims(comp.dims);
    if (res->get_res_level() != 0) {
      comp.synthesis.create(res, store, comp.use_shorts);
      comp.engine = &comp.synthesis;
    } else {
      comp.decoder.create(res->access_band(0), store, comp.use_shorts);
      comp.engine = &comp.decoder;
    }
    if (!comp.engine->exists()) region_error("Unable to allocate memory for a tile-component.");
    comp.remaining_lines = comp.dims.size.y;
    comp.lines_delivered = 0;
    comp.line_loaded = false;
    comp.fresh = false;
  }
}

void set_start_phases(j2k_codestream& codestream, kdr_component_state* components,
                      QX_INT32 num_components, const kdr_component_state& reference,
                      const jk_region& tile_rendered) {
  jk_point ref_reg;
  codestream.get_registration(reference.comp_idx, reference.den, ref_reg);
  for (QX_INT32 c = 0; c < num_components; ++c) {
    kdr_component_state& comp = components[c];
    if (!comp.needed) continue;
    jk_point reg;
    codestream.get_registration(comp.comp_idx, comp.num, reg);
    comp.vert_phase = kdr_start_phase(comp.num.y, comp.den.y, comp.dims.pos.y, reg.y, ref_reg.y,
                                      tile_rendered.pos.y);
    comp.horz_phase = kdr_start_phase(comp.num.x, comp.den.x, comp.dims.pos.x, reg.x, ref_reg.x,
                                      tile_rendered.pos.x);
  }
}

void check_ycc_alignment(const kdr_component_state* components) {
  for (QX_INT32 c = 1; c < 3; ++c)
    if (components[c].num.x != components[0].num.x || components[c].num.y != components[0].num.y ||
        components[c].den.x != components[0].den.x || components[c].den.y != components[0].den.y ||
        components[c].vert_phase != components[0].vert_phase ||
        components[c].horz_phase != components[0].horz_phase ||
        components[c].dims.size.x != components[0].dims.size.x ||
        components[c].dims.size.y != components[0].dims.size.y)
      region_error(
          "The code-stream incorrectly identifies the use of a colour transform when the "
          "components have different sub-sampling or alignment properties.");
}

// Lines of the components and channels, all from the one store.
void create_lines(kdr_component_state* components, QX_INT32 num_components,
                  kdr_channel_state* channels, QX_INT32 num_channels, bool has_converter,
                  QX_INT32 tile_width, jk_sample_store* store) {
  for (QX_INT32 c = 0; c < num_components; ++c) {
    kdr_component_state& comp = components[c];
    if (!comp.needed) continue;
    comp.line.pre_create(store, comp.dims.size.x, comp.reversible, comp.use_shorts);
    if (comp.palette_bits > 0) comp.indices.pre_create(store, comp.dims.size.x, true, true);
  }
  for (QX_INT32 ch = 0; ch < num_channels; ++ch) {
    kdr_channel_state& channel = channels[ch];
    kdr_component_state& comp = components[channel.comp];
    bool shorts = channel.palette || has_converter || comp.use_shorts;
    for (jk_line_buffer& l : channel.lines) l.pre_create(store, tile_width, !shorts, shorts);
    channel.out_line.pre_create(store, tile_width, !shorts, shorts);
    channel.current = 0;
    channel.expanded_once = false;
  }
  if (!store->allocate()) region_error("Unable to allocate memory for the lines of a tile.");
  for (QX_INT32 c = 0; c < num_components; ++c) {
    kdr_component_state& comp = components[c];
    if (!comp.needed) continue;
    comp.line.create();
    if (comp.palette_bits > 0) comp.indices.create();
  }
  for (QX_INT32 ch = 0; ch < num_channels; ++ch) {
    for (jk_line_buffer& l : channels[ch].lines) l.create();
    channels[ch].out_line.create();
  }
}

}  // namespace

// Returns false once the valid tiles are exhausted, or after closing a tile with fewer DWT levels
// than the levels to discard. Otherwise it advances next_tile_ in raster order and prepares the
// tile. The steps run in dependency order: needed flags, then sample sizes, engines (which read
// use_shorts), phases (which read the engine dimensions) and finally the lines.
bool j2k_region_decompressor::open_next_tile() {
  if (valid_tiles_.is_empty() || next_tile_.y >= valid_tiles_.pos.y + valid_tiles_.size.y)
    return false;
  jk_tile* tile = codestream_.open_tile(next_tile_.y, next_tile_.x);
  if (codestream_.get_min_dwt_levels() < discard_levels_) {
    tile->close_tile();
    return false;
  }
  tile_ = tile;
  if (++next_tile_.x >= valid_tiles_.pos.x + valid_tiles_.size.x) {
    next_tile_.x = valid_tiles_.pos.x;
    ++next_tile_.y;
  }
  tile_open_ = true;
  // The colour transform is handled only when records 0 to 2 exist, which start guarantees are
  // code-stream components 0 to 2.
  tile_ycc_ = tile->get_ycc() && num_components_ >= 3;

  mark_needed_components(components_, num_components_, channels_, num_channels_, tile_ycc_);
  choose_sample_sizes(components_, num_components_, tile, tile_ycc_, precise_);
  // Engines and lines of the new tile are all carved from the store, so it is restarted before any
  // of them is created.
  store_.restart();
  create_engines(components_, num_components_, tile, &store_);
  kdr_component_state& reference = components_[channels_[0].comp];
  // The tile's rectangle on the rendering grid, from the reference component's dimensions expanded
  // by its ratio; rows are tracked from its top.
  tile_rendered_ = kdr_rendered_region(reference.dims, reference.num, reference.den);
  tile_row_ = tile_rendered_.pos.y;
  tile_first_col_ = tile_rendered_.pos.x;
  tile_rows_left_ = tile_rendered_.size.y;
  tile_width_ = tile_rendered_.size.x;

  set_start_phases(codestream_, components_, num_components_, reference, tile_rendered_);
  if (tile_ycc_) check_ycc_alignment(components_);
  create_lines(components_, num_components_, channels_, num_channels_, converter_ != nullptr,
               tile_width_, &store_);
  return true;
}

// Tears down the engines and lines of every record and channel, whether or not they were created
// for the current tile.
void j2k_region_decompressor::release_tile_state() {
  for (QX_INT32 c = 0; c < num_components_; ++c) {
    kdr_component_state& comp = components_[c];
    comp.decoder.destroy();
    comp.synthesis.destroy();
    comp.engine = nullptr;
    comp.line.destroy();
    comp.indices.destroy();
    comp.line_loaded = false;
  }
  for (QX_INT32 ch = 0; ch < num_channels_; ++ch) {
    for (jk_line_buffer& l : channels_[ch].lines) l.destroy();
    channels_[ch].out_line.destroy();
  }
  // The block serves the next tile as long as it is large enough.
  store_.restart();
}

// The state is marked closed before close_tile runs, so a raise from close_tile cannot leave
// tile_open_ set for another attempt.
void j2k_region_decompressor::close_current_tile() {
  if (!tile_open_) return;
  tile_open_ = false;
  jk_tile* tile = tile_;
  tile_ = nullptr;
  release_tile_state();
  tile->close_tile();
}

// Returns false if processing had failed or closing the open tile raised. In every case it resets
// the tile, store, code-stream and converter, so start can be called again.
bool j2k_region_decompressor::end_decompression() {
  bool result = !failed_;
  if (!failed_ && tile_open_) {
    try {
      close_current_tile();
    } catch (int) {
      result = false;
    }
  }
  tile_open_ = false;
  tile_ = nullptr;
  release_tile_state();
  store_.reset();
  codestream_ = j2k_codestream();
  failed_ = false;
  converter_ = nullptr;
  return result;
}

// Past the last line of the tile-component, the line is cleared instead of pulled. When the colour
// transform is in use, loading record 2 converts all three lines in place. This relies on records
// 0 and 1 already holding their line for the row, which the ascending loop in process_steps
// provides.
void j2k_region_decompressor::load_line(QX_INT32 c) {
  kdr_component_state& comp = components_[c];
  if (comp.remaining_lines > 0) {
    comp.engine->pull(comp.line);
    comp.remaining_lines--;
    comp.lines_delivered++;
    if (tile_ycc_ && c == 2)
      jk_ycc_to_rgb(components_[0].line, components_[1].line, components_[2].line, -1);
  } else {
    kdr_clear_line(comp.line);
  }
  comp.line_loaded = true;
  comp.fresh = true;
}

// Brings the component's line up to the current output row.
void j2k_region_decompressor::advance_component(QX_INT32 c) {
  // Because every ratio is at least 1, each row subtracts den.y <= num.y, so after the first load
  // in a tile at most one new line is needed per row. Example with num 2 and den 1: starting at
  // phase 0, the priming loop loads a second line and reaches phase 2; rows then see phases 2 and
  // 1 without loading, and at 0 a new line is loaded, so each line serves two rows.
  kdr_component_state& comp = components_[c];
  QX_INT32 n = comp.num.y, d = comp.den.y;
  if (!comp.line_loaded) {
    load_line(c);
    if (d == 1) {
      while (comp.vert_phase <= 0) {
        comp.vert_phase += n;
        load_line(c);
      }
    } else {
      // With interpolation, lines are skipped while the phase is at or below -num, leaving the
      // phase above -num for the single-load step below.
      while (comp.vert_phase <= -n) {
        comp.vert_phase += n;
        load_line(c);
      }
    }
  }
  if (d == 1) {
    while (comp.vert_phase <= 0) {
      comp.vert_phase += n;
      load_line(c);
    }
  } else if (comp.vert_phase <= 0) {
    comp.vert_phase += n;
    load_line(c);
  }
}

// Vertical interpolation writes out_line when den.y != 1. Otherwise the newest expanded line is
// used as is, and it is copied to out_line only when a converter exists. The copy keeps in-place
// conversion from running again on a line that is reused for several rows.
void j2k_region_decompressor::write_row(QX_BYTE** bufs, QX_INT32 num_bufs, QX_INT32 pixel_gap,
                                        QX_INT32 width, QX_INT32 precision_bits) {
  for (QX_INT32 ch = 0; ch < num_channels_; ++ch) {
    kdr_channel_state& channel = channels_[ch];
    kdr_component_state& comp = components_[channel.comp];
    jk_line_buffer& cur = channel.lines[channel.current];
    jk_line_buffer& prev = channel.lines[1 - channel.current];
    if (comp.den.y != 1) {
      kdr_interpolate_lines(width, channel.out_line, comp.num.y, prev, cur,
                            static_cast<QX_INT32>(comp.vert_phase));
    } else if (converter_) {
      QX_MemCopy(channel.out_line.get_buf16(), cur.get_buf16(),
                 sizeof(QX_INT16) * static_cast<QX_SIZE>(width));
    }
  }
  auto line_of = [this](QX_INT32 ch) -> jk_line_buffer& {
    kdr_channel_state& channel = channels_[ch];
    if (components_[channel.comp].den.y != 1 || converter_) return channel.out_line;
    return channel.lines[channel.current];
  };
  // Only one or three colour channels are converted; other counts pass through unchanged.
  if (converter_) {
    if (num_colour_channels_ == 1) {
      converter_->convert_grey(line_of(0), width);
    } else if (num_colour_channels_ == 3) {
      converter_->convert_rgb(line_of(0), line_of(1), line_of(2), width);
    }
  }
  // Grey expansion sends channel 0 to buffers 0 to 2 and channel k - 2 to each later buffer k.
  // Example: grey plus opacity gives four buffers, fed by channels 0, 0, 0 and 1.
  bool expanded_grey = num_bufs == num_channels_ + 2;
  for (QX_INT32 k = 0; k < num_bufs; ++k) {
    QX_INT32 ch = k;
    if (expanded_grey) ch = k < 3 ? 0 : k - 2;
    kdr_channel_state& channel = channels_[ch];
    // A positive precision_bits overrides each channel's native format and forces unsigned output.
    QX_INT32 q = precision_bits > 0 ? precision_bits : channel.native_precision;
    bool out_signed = precision_bits > 0 ? false : channel.native_signed;
    kdr_transfer_bytes(q, width, bufs[k], line_of(ch), pixel_gap, out_signed);
  }
}

// The buffer pointers are copied because process_steps advances them: up to eight on the stack,
// more on the heap, whose allocation failure returns false without marking a failure. A row gap
// measured in pixels is converted to samples using pixel_gap.
bool j2k_region_decompressor::process(QX_BYTE** channel_bufs, bool expand_monochrome,
                                      QX_INT32 pixel_gap, jk_point buffer_origin, QX_INT32 row_gap,
                                      QX_INT32 suggested_increment, QX_INT32 max_region_pixels,
                                      jk_region& incomplete_region, jk_region& new_region,
                                      QX_INT32 precision_bits, bool measure_row_gap_in_pixels) {
  QX_BYTE* bufs[8];
  QX_INT32 num_bufs = num_channels_;
  if (expand_monochrome && num_colour_channels_ == 1) num_bufs += 2;
  QX_BYTE** list = bufs;
  QX_BYTE** heap = nullptr;
  if (num_bufs > 8) {
    heap = static_cast<QX_BYTE**>(
        QX_AllocateArray(static_cast<QX_SIZE>(num_bufs), sizeof(QX_BYTE*), QX_ALLOC_QUIET));
    if (!heap) return false;
    list = heap;
  }
  for (QX_INT32 k = 0; k < num_bufs; ++k) list[k] = channel_bufs[k];
  QX_INT64 gap = measure_row_gap_in_pixels ? static_cast<QX_INT64>(row_gap) * pixel_gap : row_gap;
  // Zeroed first so that a false return reports no new rows.
  new_region.size = jk_point();
  bool result = false;
  // A false result means an earlier failure, nothing left to render, no successful start, or no
  // further tile to open.
  if (!failed_ && !incomplete_region.is_empty() && channels_) {
    try {
      result = process_steps(list, num_bufs, pixel_gap, buffer_origin, gap, suggested_increment,
                             max_region_pixels, incomplete_region, new_region, precision_bits);
    } catch (int) {
      failed_ = true;  // every later call fails until the decompression is ended
    }
  }
  if (heap) QX_Free(heap, 0);
  return result;
}

namespace {

// A tile that ended a row of tiles has completed its rows: the incomplete region's top moves down
// past them.
void drop_completed_rows(const jk_region& tile_rendered, jk_region& incomplete) {
  // Example: a tile ending at row 64 with the incomplete region at 40 and height 100 moves it to
  // 64 with height 76; a tile ending above the region's top changes nothing.
  QX_INT64 bottom = static_cast<QX_INT64>(tile_rendered.pos.y) + tile_rendered.size.y;
  QX_INT64 top = incomplete.pos.y;
  if (bottom > top) {
    QX_INT64 end = static_cast<QX_INT64>(incomplete.pos.y) + incomplete.size.y;
    QX_INT64 new_top = bottom < end ? bottom : end;
    incomplete.size.y = static_cast<QX_INT32>(end - new_top);
    incomplete.pos.y = static_cast<QX_INT32>(new_top);
  }
}

// Rows to deliver in this call: about the suggested number of samples of the first channel's
// component, within what packed buffers of max_region_pixels hold.
QX_INT64 rows_for_call(const kdr_component_state& first, const jk_region& r, QX_INT64 row_gap,
                       QX_INT32 suggested_increment, QX_INT32 max_region_pixels) {
  // Example: suggested_increment 10000, unit ratios and width 500 give 10000 / 500 + 1 = 21 rows;
  // packed buffers with max_region_pixels 5000 then cap that at 10. A row gap with no suggestion
  // gives one row. The buffer-size cap applies only to packed buffers (row_gap 0).
  QX_INT64 rows = r.size.y;
  if (suggested_increment > 0 || row_gap != 0) {
    QX_INT64 num = static_cast<QX_INT64>(first.num.y) * first.num.x * suggested_increment;
    QX_INT64 den = static_cast<QX_INT64>(first.den.y) * first.den.x * r.size.x;
    rows = suggested_increment > 0 && den > 0 ? num / den + 1 : 1;
  }
  if (row_gap == 0) {
    QX_INT64 fit = max_region_pixels / r.size.x;
    if (fit == 0)
      region_error(
          "Channel buffers supplied to `kdr_region_decompressor::process' are too small to "
          "accommodate even a single line of the new region to be decompressed.  You should be "
          "careful to ensure that the buffers are at least as large as the width indicated by the "
          "`incomplete_region' argument passed to the `process' function.  Also, be sure to "
          "identify the buffer sizes correctly through the `max_region_pixels' argument supplied "
          "to that function.");
    if (rows > fit) rows = fit;
  }
  if (rows > r.size.y) rows = r.size.y;
  return rows;
}

// Only needed components that loaded a new line this row and feed a palette are converted to
// indices.
void make_palette_indices(kdr_component_state* components, QX_INT32 num_components) {
  for (QX_INT32 c = 0; c < num_components; ++c) {
    kdr_component_state& comp = components[c];
    if (!comp.needed || !comp.fresh || comp.palette_bits == 0) continue;
    kdr_to_palette_indices(comp.line, comp.indices.get_buf16(), comp.bit_depth, comp.is_signed,
                           comp.palette_bits);
  }
}

// Expands each channel's fresh component line across the row, `width` samples from `skip`.
void expand_channel_lines(kdr_channel_state* channels, QX_INT32 num_channels,
                          kdr_component_state* components, QX_INT32 skip, QX_INT32 width) {
  // Channels whose component did not load a new line keep their earlier expanded lines, which both
  // line repetition (den.y == 1) and interpolation rely on. Each expansion flips `current`, so the
  // previous newest line becomes the older one.
  for (QX_INT32 ch = 0; ch < num_channels; ++ch) {
    kdr_channel_state& channel = channels[ch];
    kdr_component_state& comp = components[channel.comp];
    if (!comp.fresh) continue;
    int expansions = channel.expanded_once ? 1 : 2;  // the first line also seeds the previous one
    for (int e = 0; e < expansions; ++e) {
      channel.current = 1 - channel.current;
      jk_line_buffer& target = channel.lines[channel.current];
      if (channel.palette) {
        kdr_expand_palette_line(comp.horz_phase, target, comp.indices.get_buf16(),
                                comp.indices.get_width(), comp.num.x, comp.den.x, channel.palette,
                                skip, width);
      } else {
        kdr_expand_line(comp.horz_phase, comp.line, comp.num.x, comp.den.x, comp.bit_depth, target,
                        skip, width);
      }
    }
    channel.expanded_once = true;
  }
}

}  // namespace

// Returns false only when no tile can be opened. Otherwise one call either closes a tile that adds
// nothing to the region or writes up to rows_for_call rows of the open tile, so callers keep
// calling until false or an empty incomplete region.
bool j2k_region_decompressor::process_steps(QX_BYTE** bufs, QX_INT32 num_bufs, QX_INT32 pixel_gap,
                                            jk_point origin, QX_INT64 row_gap,
                                            QX_INT32 suggested_increment,
                                            QX_INT32 max_region_pixels, jk_region& incomplete,
                                            jk_region& new_region, QX_INT32 precision_bits) {
  if (!tile_open_ && !open_next_tile()) return false;
  jk_region remaining;
  remaining.pos.y = tile_row_;
  remaining.pos.x = tile_first_col_;
  remaining.size.y = tile_rows_left_;
  remaining.size.x = tile_width_;
  jk_region r = kdr_intersection(remaining, incomplete);
  // The tile adds nothing to the remaining region. If it was the last tile of its row (next_tile_
  // has wrapped to the first column), its rows are dropped from the incomplete region.
  if (r.is_empty()) {
    if (next_tile_.x == valid_tiles_.pos.x) drop_completed_rows(tile_rendered_, incomplete);
    close_current_tile();
    return true;
  }
  new_region.pos = r.pos;
  new_region.size.x = r.size.x;
  new_region.size.y = 0;

  QX_INT64 rows = rows_for_call(components_[channels_[0].comp], r, row_gap, suggested_increment,
                                max_region_pixels);
  // Packed buffers (row gap 0) take rows of width r.size.x from the buffer start. Otherwise each
  // buffer is moved to r's position relative to `origin`.
  if (row_gap == 0) {
    row_gap = static_cast<QX_INT64>(pixel_gap) * r.size.x;
  } else {
    QX_INT64 offset = (static_cast<QX_INT64>(r.pos.x) - origin.x) * pixel_gap +
                      (static_cast<QX_INT64>(r.pos.y) - origin.y) * row_gap;
    for (QX_INT32 k = 0; k < num_bufs; ++k) bufs[k] += offset;
  }
  // Columns of the tile left of the region, skipped during horizontal expansion.
  QX_INT32 skip = r.pos.x - tile_first_col_;

  QX_INT64 written = 0;
  // Tile rows above r are still decoded so that the phases stay in step; they are simply not
  // written.
  while (written < rows && tile_rows_left_ > 0) {
    for (QX_INT32 c = 0; c < num_components_; ++c) {
      if (!components_[c].needed) continue;
      advance_component(c);
    }
    make_palette_indices(components_, num_components_);
    expand_channel_lines(channels_, num_channels_, components_, skip, r.size.x);
    // Cleared for every record, so a line is indexed and expanded only in the row in which it was
    // loaded.
    for (QX_INT32 c = 0; c < num_components_; ++c) components_[c].fresh = false;
    // Every needed component now holds the line of this row (its phase is at least 1).
    {
      if (tile_row_ == r.pos.y) {
        write_row(bufs, num_bufs, pixel_gap, r.size.x, precision_bits);
        for (QX_INT32 k = 0; k < num_bufs; ++k) bufs[k] += row_gap;
        new_region.size.y++;
        r.pos.y++;
        r.size.y--;
        written++;
        // The incomplete region's top moves down only when the written part reaches its right
        // edge, which happens in the rightmost tile of the row.
        if (static_cast<QX_INT64>(r.pos.x) + r.size.x ==
            static_cast<QX_INT64>(incomplete.pos.x) + incomplete.size.x) {
          incomplete.pos.y++;
          incomplete.size.y--;
        }
      }
      // Consumes one output row of phase from each needed component, as described at
      // advance_component.
      for (QX_INT32 c = 0; c < num_components_; ++c)
        if (components_[c].needed) components_[c].vert_phase -= components_[c].den.y;
      tile_row_++;
      tile_rows_left_--;
    }
    if (r.size.y <= 0) break;
  }
  // The tile is closed once its part of the region is written or its rows run out; the next call
  // opens the following tile.
  if (r.size.y <= 0 || tile_rows_left_ <= 0) close_current_tile();
  return true;
}
