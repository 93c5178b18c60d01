/*
 * Parses the sub-boxes of a JP2 header box into image dimensions, palette, component mapping,
 * channel definitions, colour description and resolution objects. Each load_* method reads
 * big-endian fields through jp2_input_box, checks their legal ranges, and raises a format error on
 * any short, illegal or over-long box; a false result from close() is taken to mean bytes were
 * left unread. read_jp2h drives the loads and then runs the finalize steps in a fixed order,
 * because the component map needs the finished dimensions and palette, the channels need the
 * colour count and the map, and the colour description needs the channel bit depths. jp2_buffer
 * supplies the zero-filled, grow-only arrays they all use.
 */
#include "jpx/jp2_header_boxes.h"

#include "base/memory_primitives.h"
#include "jpx/j2k_messages.h"

namespace {

// Declared noreturn, so any check that calls this abandons the current load at once and no later
// field is read.
[[noreturn]] void format_error(const char* text) { j2k_raise(J2K_FORMAT_ERROR, text); }

// Depths are kept with the sign of the sample type in the sign of the integer: a negative depth
// means signed samples, so -12 gives a 12-bit signed component.
QX_INT32 magnitude(QX_INT32 depth) { return depth < 0 ? -depth : depth; }

}  // namespace

template <typename T>
void jp2_buffer<T>::resize(QX_INT32 n) {
  // Only grows: a request no larger than the current size leaves both size and contents as they
  // are.
  if (n <= size_) return;
  void* grown = QX_ReallocateArray(items_, static_cast<QX_SIZE>(n), sizeof(T), QX_ALLOC_QUIET);
  // items_ is assigned only after this check, so on failure the buffer keeps its old block and
  // size.
  if (!grown) format_error("Unable to allocate memory for the JP2 header.");
  items_ = static_cast<T*>(grown);
  // The new tail is zeroed; growing from 4 to 10 items zeroes items 4 through 9.
  QX_MemFill(items_ + size_, 0, sizeof(T) * static_cast<QX_SIZE>(n - size_));
  size_ = n;
}

template <typename T>
void jp2_buffer<T>::reset() {
  // Returns the buffer to the empty state, so a later resize starts from nothing.
  if (items_) QX_Free(items_, 0);
  items_ = nullptr;
  size_ = 0;
}

// The template bodies live in this file, so every element type used by the header boxes is
// instantiated here.
template class jp2_buffer<QX_INT32>;
template class jp2_buffer<QX_BYTE>;
template class jp2_buffer<j2_component_map::channel>;
template class jp2_buffer<j2_channels::colour_record>;

// ---- image header and bits per component ----

void jp2_dimensions::load_ihdr(jp2_input_box& box) {
  // A nonzero component count marks the object as already loaded, so a second ihdr box is
  // rejected.
  if (num_components_ != 0)
    format_error(
        "Attempting to read a JP2 image header box (ihdr) into a `jp2_dimensions' object which "
        "has previously been initialized!");
  QX_UINT32 h = 0, w = 0;
  QX_WORD nc = 0;
  QX_BYTE bpc = 0, c = 0, unk = 0, ip = 0;
  // Fourteen bytes in order: height, width, component count, bit-depth byte, compression type and
  // two one-byte flags.
  if (!box.read_u32(h) || !box.read_u32(w) || !box.read_u16(nc) || !box.read_u8(bpc) ||
      !box.read_u8(c) || !box.read_u8(unk) || !box.read_u8(ip))
    format_error(
        "Malformed image header box (ihdr) found in JP2-family data source.  Not all fields "
        "were present.");
  if (!box.close())
    format_error(
        "Malformed image header box (ihdr) found in JP2-family data source.  The box appears to "
        "be too long.");
  // A bit-depth byte of 255 says each component's depth comes from a bpcc box; any other value
  // must keep its low seven bits at 37 or less.
  if (nc < 1 || nc > 16384 || c > 9 || unk > 1 || ip > 1 || (bpc != 255 && (bpc & 0x7F) > 37))
    format_error(
        "Malformed image header box (ihdr) found in JP2-family data source.  The box contains "
        "fields which do not conform to their legal range.");
  // Height and width are held in signed 32-bit fields, so values of 2^31 or more cannot be stored.
  if (h >= 0x80000000u || w >= 0x80000000u)
    format_error(
        "Sorry: Cannot process JP2-family data sources whose image header box contains height "
        "or width values larger than 2^{31}-1.");
  height_ = static_cast<QX_INT32>(h);
  width = static_cast<QX_INT32>(w);
  compression_type_ = c;
  unknown_colourspace_ = unk != 0;
  ipr_ = ip != 0;
  // The depth array is sized before num_components_ is set, so an allocation error leaves the
  // object still marked as unloaded.
  depths_.resize(nc);
  num_components_ = nc;
  // With a byte of 255 every depth stays 0, which finalize rejects unless a bpcc box later fills
  // them in.
  for (QX_INT32 i = 0; i < nc; ++i) depths_[i] = bpc == 255 ? 0 : jp2_depth_from_byte(bpc);
}

void jp2_dimensions::load_bpcc(jp2_input_box& box) {
  // Reads one byte per component already counted by ihdr; if bpcc comes first the count is 0,
  // nothing is read, and close() then reports the box as too long.
  for (QX_INT32 i = 0; i < num_components_; ++i) {
    QX_BYTE d = 0;
    if (!box.read_u8(d))
      format_error(
          "Malformed bits per component (bpcc) box found in JP2-family data source.  The box "
          "contains insufficient bit-depth specifiers.");
    if ((d & 0x7F) > 37)
      format_error(
          "Malformed bits per component (bpcc) box found in JP2-family data source.  The box "
          "contains an illegal bit-depth specifier.  Bit depths may not exceed 38 bits per "
          "sample.");
    depths_[i] = jp2_depth_from_byte(d);
  }
  if (!box.close())
    format_error(
        "Malformed bits per component (bpcc) box found in JP2-family data source.  The box "
        "appears to be too long.");
}

void jp2_dimensions::finalize() {
  // Depth 0 marks a component whose depth was never supplied, so an ihdr with 255 and no bpcc
  // fails here.
  bool valid = num_components_ >= 1 && num_components_ <= 16384;
  for (QX_INT32 i = 0; valid && i < num_components_; ++i)
    valid = depths_[i] != 0 && magnitude(depths_[i]) <= 38;
  if (!valid)
    format_error(
        "Incomplete or invalid dimensional information provided when initializing a "
        "`jp2_dimensions' object.");
  if (compression_type_ < 0 || compression_type_ > 9)
    format_error(
        "Invalid compression type value provided when initializing a `jp2_dimensions' object.");
}

QX_INT32 jp2_dimensions::bit_depth(QX_INT32 c) const {
  // Out-of-range component indices give 0 rather than an error.
  return c >= 0 && c < num_components_ ? magnitude(depths_[c]) : 0;
}

bool jp2_dimensions::is_signed(QX_INT32 c) const {
  return c >= 0 && c < num_components_ && depths_[c] < 0;
}

// ---- palette ----

void jp2_palette::load_pclr(jp2_input_box& box) {
  if (num_luts_ != 0)
    format_error(
        "Attempting to read a JP2 palette box (pclr) into a `jp2_palette' object which has "
        "already been initialized.");
  QX_WORD ne = 0;
  QX_BYTE npc = 0;
  // An entry count of 1 to 1024 and at least one column are required before any table is
  // allocated.
  if (!box.read_u16(ne) || !box.read_u8(npc) || ne < 1 || ne > 1024 || npc == 0)
    format_error(
        "Malformed palette (pclr) box found in JP2-family data source.  Insufficient or illegal "
        "fields encountered.");
  depths_.resize(npc);
  // At most 1024 entries times 255 columns, so the product fits easily in 32 bits.
  luts_.resize(static_cast<QX_INT32>(ne) * npc);
  num_entries_ = ne;
  num_luts_ = npc;
  for (QX_INT32 c = 0; c < npc; ++c) {
    QX_BYTE d = 0;
    if (!box.read_u8(d))
      format_error(
          "Malformed palette (pclr) box found in JP2-family data source.  The box contains "
          "insufficient bit-depth specifiers.");
    if ((d & 0x7F) > 37)
      format_error(
          "Malformed palette (pclr) box found in JP2-family data. source.  The box contains an "
          "illegal bit-depth specifier.  Bit depths may not exceed 38 bits per sample.");
    depths_[c] = jp2_depth_from_byte(d);
  }
  // The file stores entries row by row, one value per column, while luts_ is laid out column by
  // column at c * num_entries_ + e.
  for (QX_INT32 e = 0; e < ne; ++e) {
    for (QX_INT32 c = 0; c < npc; ++c) {
      QX_INT32 bits = magnitude(depths_[c]);
      // Depths never exceed 38 bits, so at most (38 + 7) / 8 = 5 bytes are read, which is why raw
      // holds five.
      QX_INT32 bytes = (bits + 7) / 8;
      QX_BYTE raw[5];
      if (box.read(raw, bytes) != bytes)
        format_error(
            "Malformed palette (pclr) box found in JP2-family data source.  The box contains "
            "insufficient palette entries.");
      QX_UINT64 v = 0;
      // Bytes are assembled big-endian; a 38-bit entry fills the low 38 bits of a 40-bit value.
      for (QX_INT32 b = 0; b < bytes; ++b) v = (v << 8) | raw[b];
      if (bits > 32) {
        v >>= bits - 32;  // deeper entries keep their top 32 bits
        bits = 32;
      }
      // The value is left-justified into 32 bits: an 8-bit entry 0xC8 becomes 0xC8000000.
      QX_UINT32 top = static_cast<QX_UINT32>(v << (32 - bits));
      // Flipping the top bit turns the unsigned range into one centred on 0, so 0xC8000000 becomes
      // 0x48000000.
      if (depths_[c] > 0) top ^= 0x80000000u;  // unsigned: centre the range on 0
      luts_[c * num_entries_ + e] = static_cast<QX_INT32>(top);
    }
  }
  // Depths are capped at 32 to match the precision the clipped tables now hold; finalize rejects
  // anything deeper.
  for (QX_INT32 c = 0; c < npc; ++c)
    if (magnitude(depths_[c]) > 32) depths_[c] = depths_[c] < 0 ? -32 : 32;
  if (!box.close())
    format_error(
        "Malformed palette (pclr) box encountered in JP2-family data source.  Box appears to be "
        "too long.");
}

void jp2_palette::finalize() {
  // A missing palette is legal and needs no checks.
  if (num_luts_ == 0) return;
  bool valid = num_luts_ <= 255 && num_entries_ >= 1 && num_entries_ <= 1024;
  for (QX_INT32 c = 0; valid && c < num_luts_; ++c)
    valid = depths_[c] != 0 && magnitude(depths_[c]) <= 32;
  if (!valid)
    format_error(
        "Incomplete or invalid information provided when initializing a `jp2_palette' object.");
}

QX_INT32 jp2_palette::bit_depth(QX_INT32 column) const {
  return column >= 0 && column < num_luts_ ? magnitude(depths_[column]) : 0;
}

bool jp2_palette::is_signed(QX_INT32 column) const {
  return column >= 0 && column < num_luts_ && depths_[column] < 0;
}

// Converts each left-justified entry to 13 fractional bits by adding half of 2^19 and shifting
// right by 19; 0x48000000 gives 0x900. entries must have room for num_entries_ values and column
// must be a valid column index.
void jp2_palette::lut_fixed13(QX_INT32 column, QX_INT16* entries) const {
  // In 64 bits: the rounding term would carry the largest entries of deep columns past 2^31.
  for (QX_INT32 e = 0; e < num_entries_; ++e)
    entries[e] = static_cast<QX_INT16>(
        (static_cast<QX_INT64>(luts_[column * num_entries_ + e]) + (1 << 18)) >> 19);
}

// ---- component mapping ----

void j2_component_map::load_cmap(jp2_input_box& box) {
  // read_box_ makes the cmap box load only once per object.
  if (read_box_)
    format_error(
        "Attempting to initialize a `j2_component_map' object multiple times.  Problem "
        "encountered while parsing a JP2 Component Mapping (cmap) box!");
  QX_INT32 left = box.remaining_bytes();
  // remaining_bytes() gives -1 for a box that runs to the end of its container, so such a box
  // fails this check too.
  if (left <= 0 || (left % 4) != 0)
    format_error(
        "Malformed component mapping (cmap) box encountered in JP2-family data source.  The body "
        "of any such box must contain exactly four bytes for each cmap-channel and there must be "
        "at least one cmap-channel.");
  read_box_ = true;
  // The length is only a claim: the table grows with the entries actually read.
  QX_INT32 n = left / 4;
  for (QX_INT32 i = 0; i < n; ++i) {
    QX_WORD cmp = 0;
    QX_BYTE mtyp = 0, pcol = 0;
    if (!box.read_u16(cmp) || !box.read_u8(mtyp) || !box.read_u8(pcol) || mtyp > 1)
      format_error(
          "Malformed component mapping (cmap) box encountered in JP2-family data source.  Invalid "
          "or truncated mapping specs.");
    if (i >= channels_.size()) {
      // Growth doubles the index and adds 16, capped at n: entry 0 allocates 16 slots, or n if
      // smaller, and entry 16 allocates 48.
      QX_INT64 grown = 2 * static_cast<QX_INT64>(i) + 16;
      channels_.resize(static_cast<QX_INT32>(grown < n ? grown : n));
    }
    channels_[i].component = cmp;
    // Mapping type 0 uses the component directly, marked by palette column -1; type 1 routes it
    // through palette column pcol.
    channels_[i].palette_column = mtyp == 0 ? -1 : pcol;
    // The count follows the entries actually stored, so it never exceeds what was read.
    num_channels_ = i + 1;
  }
  box.close();
}

void j2_component_map::finalize(const jp2_dimensions& dimensions, const jp2_palette& palette) {
  // With no palette a cmap box is illegal, and the map becomes the identity: one channel per
  // component taking that component's depth and sign.
  if (palette.lut_count() == 0) {
    if (read_box_)
      format_error(
          "JP2-family data source appears to contain a Component Mapping (cmap) box without any "
          "matching Palette (pclr) box.  Palette and Component Mapping boxes must be in "
          "one-to-one correspondence.");
    num_channels_ = dimensions.component_count();
    channels_.resize(num_channels_);
    for (QX_INT32 i = 0; i < num_channels_; ++i) {
      channels_[i].component = i;
      channels_[i].palette_column = -1;
      channels_[i].bit_depth = dimensions.bit_depth(i);
      channels_[i].is_signed = dimensions.is_signed(i);
    }
    return;
  }
  for (QX_INT32 i = 0; i < num_channels_; ++i) {
    channel& ch = channels_[i];
    // Direct channels carry palette column -1, which always passes the palette-range test.
    if (ch.component >= dimensions.component_count() || ch.palette_column >= palette.lut_count())
      format_error(
          "JP2-family data source appears to contain an illegal Component Mapping (cmap) box, one "
          "of whose channels refers to a non-existent image component or palette lookup table.");
    // A palette-mapped channel takes its depth and sign from the palette column, not from the
    // codestream component.
    if (ch.palette_column >= 0) {
      ch.bit_depth = palette.bit_depth(ch.palette_column);
      ch.is_signed = palette.is_signed(ch.palette_column);
    } else {
      ch.bit_depth = dimensions.bit_depth(ch.component);
      ch.is_signed = dimensions.is_signed(ch.component);
    }
  }
}

// ---- channel definitions ----

namespace {
const char kMultipleChannels[] =
    "Malformed channel definition (cdef) box found in JP2-family data source.  The box appears "
    "to provide multiple channels with the same Assoc/Typ values.";
}

void j2_channels::grow_records(QX_INT32 n) {
  QX_INT32 old = records_.size();
  if (n <= old) return;
  records_.resize(n);
  for (QX_INT32 i = old; i < n; ++i) {
    colour_record& r = records_[i];
    for (int t = 0; t < 3; ++t) {
      // -1 in each of the three slots marks a channel, codestream, component or palette column not
      // yet assigned.
      r.channel[t] = r.codestream[t] = r.component[t] = r.palette_column[t] = -1;
      r.all_colours[t] = false;
    }
    r.chroma_key = 0;
    r.bit_depth = -1;
    r.is_signed = false;
  }
}

void j2_channels::load_box(jp2_input_box& box) {
  QX_UINT32 type = box.get_box_type();
  // Any other box type is only closed and left unread.
  if (type != jp2_channel_definition_4cc && type != jp2_opacity_4cc) {
    box.close();
    return;
  }
  // cdef and opct boxes are exclusive: once either has set its state, a second box of either type
  // is rejected.
  if (definitions_read_ || chroma_key_ || opacity_last_ || premultiplied_)
    format_error(
        "Attempting to read a JP2 channel definitions (cdef) or JPX opacity (opct) box into a "
        "`j2_channels' object which has already been initialized.");
  if (type == jp2_opacity_4cc) {
    QX_BYTE otyp = 0;
    if (!box.read_u8(otyp) || otyp > 2)
      format_error(
          "Malformed opacity (opct) box found in JPX data source.  Failed to read valid Otyp "
          "field.");
    // Otyp 0 and 1 only set flags; finalize later derives the channel numbers from them.
    if (otyp == 0) opacity_last_ = true;
    if (otyp == 1) premultiplied_ = true;
    if (otyp == 2) {
      QX_BYTE nch = 0;
      if (!box.read_u8(nch))
        format_error(
            "Malformed opacity (opct) box found in JPX data source.  Failed to read valid Nch "
            "field.");
      chroma_key_ = true;
      grow_records(nch);
      num_colours_ = nch;
      // Every remaining byte is gathered as chroma-key data; it can only be split into per-colour
      // values once add_cmap_channels knows the bit depths.
      QX_BYTE chunk[64];
      for (;;) {
        QX_INT32 got = box.read(chunk, sizeof(chunk));
        if (got <= 0) break;
        QX_INT32 at = key_bytes_.size();
        key_bytes_.resize(at + got);
        QX_MemCopy(key_bytes_.data() + at, chunk, static_cast<QX_SIZE>(got));
      }
    }
    if (!box.close())
      format_error(
          "Malformed opacity (opct) box found in JPX data source.  The box appears to be too "
          "long.");
    return;
  }
  QX_WORD n = 0;
  if (!box.read_u16(n) || n == 0)
    format_error(
        "Malformed channel definition (cdef) box found in JP2-family data source.  Missing or "
        "invalid fields.");
  definitions_read_ = true;
  // Each definition is six bytes: channel number, type and association; the type indexes the three
  // channel slots of a colour record.
  for (QX_INT32 i = 0; i < n; ++i) {
    QX_WORD cn = 0, typ = 0, asoc = 0;
    if (!box.read_u16(cn) || !box.read_u16(typ) || !box.read_u16(asoc) ||
        (typ > 2 && typ != 0xFFFF))
      format_error(
          "Malformed channel definition (cdef) box found in JP2-family data source.  Missing or "
          "invalid channel association information.");
    // Definitions with type or association 0xFFFF are skipped and assign no slot.
    if (typ == 0xFFFF || asoc == 0xFFFF) continue;
    // Association k describes colour k - 1; association 0 applies to every colour and is held on
    // record 0 with the all_colours flag set.
    QX_INT32 colour = asoc == 0 ? 0 : asoc - 1;
    // Records grow in steps of colour + 3, so association 1 on an empty table makes three records.
    if (colour >= records_.size()) grow_records(colour + 3);
    colour_record& r = records_[colour];
    // A slot may be filled only once, and a second all-colours definition of the same type is also
    // a duplicate.
    if (r.channel[typ] >= 0 || (asoc == 0 && r.all_colours[typ])) format_error(kMultipleChannels);
    r.channel[typ] = cn;
    if (asoc == 0) r.all_colours[typ] = true;
    if (num_colours_ < colour + 1) num_colours_ = colour + 1;
  }
  if (!box.close())
    format_error(
        "Malformed channel definition (cdef) box found in JP2-family data source.  The box "
        "appears to be too long.");
}

void j2_channels::finalize(QX_INT32 n) {
  // n is the colour count of the colour space; 0 means unknown, in which case the count from the
  // cdef or opct box stands.
  if (n == 0) n = num_colours_;
  if (num_colours_ > n)
    format_error(
        "A `jp2_channels' object indicates the presence of more colour channels than the number "
        "which is associated with the specified colour space.  This may happen while reading a "
        "JP2-family data source which contains an illegal channel definitions (cdef) box, or it "
        "may happen while writing a JP2-family file if the `jp2_channels' object has been "
        "incorrectly initialized.");
  if (chroma_key_ && num_colours_ != n)
    format_error(
        "Malformed opacity (opct) box encountered in a JPX file indicates a different number of "
        "colour channels to that associated with the specified colour space.");
  if (num_colours_ < n) {
    grow_records(n);
    // With neither cdef nor opct, colour i is taken from channel i by default.
    if (!definitions_read_ && !opacity_last_ && !premultiplied_ && !chroma_key_)
      for (QX_INT32 i = 0; i < n; ++i) records_[i].channel[0] = i;
    num_colours_ = n;
  }
  // Spreads each all-colours definition from record 0 to the rest: with three colours and a type-1
  // entry for channel 3, records 1 and 2 also get channel 3.
  for (int t = 0; t < 3 && num_colours_ > 0; ++t) {
    if (!records_[0].all_colours[t]) continue;
    for (QX_INT32 c = 1; c < num_colours_; ++c) {
      if (records_[c].channel[t] >= 0) format_error(kMultipleChannels);
      records_[c].channel[t] = records_[0].channel[t];
    }
  }
  // An opct box sets colour c to channel c and puts the opacity in the channel just after the
  // colours, channel 3 for three colours.
  if (opacity_last_ || premultiplied_ || chroma_key_) {
    for (QX_INT32 c = 0; c < num_colours_; ++c) {
      records_[c].channel[0] = c;
      if (opacity_last_) records_[c].channel[1] = num_colours_;
      if (premultiplied_) records_[c].channel[2] = num_colours_;
    }
  }
  // Every colour must end up with a colour-intensity channel.
  for (QX_INT32 c = 0; c < num_colours_; ++c)
    if (records_[c].channel[0] < 0)
      format_error(
          "Incomplete set of colour channel definitions found in a `jp2_channels' object.  This "
          "is likely due to a malformed channel definitions (cdef) box in the JP2-family data "
          "source.");
}

void j2_channels::add_cmap_channels(const j2_component_map& map, QX_INT32 codestream) {
  // Channel numbers run across codestreams: each call claims indices first through end - 1, so a
  // first map of three channels covers 0, 1 and 2.
  QX_INT32 first = resolved_channels_;
  QX_INT32 end = first + map.channel_count();
  bool all_resolved = true;
  for (QX_INT32 c = 0; c < num_colours_; ++c) {
    colour_record& r = records_[c];
    for (int t = 0; t < 3; ++t) {
      QX_INT32 ch = r.channel[t];
      // Slots that are unassigned or already bound to a codestream are left alone.
      if (ch < 0 || r.codestream[t] >= 0) continue;
      if (ch >= end)
        format_error(
            "Attempting to associate a reproduction function (e.g., colour intensity, opacity, "
            "etc.) with a non-existent image channel in a JP2-family file.  The problem may be a "
            "missing or invalid Component Mapping (cmap) box, or a corrupt or illegal Channel "
            "Definitions (cdef) box.");
      // A channel below first belongs to an earlier codestream but is still unbound, so the chroma
      // key waits for a later call.
      if (ch < first) {
        all_resolved = false;
        continue;
      }
      const j2_component_map::channel& mapped = map.get_channel(ch - first);
      r.codestream[t] = codestream;
      r.component[t] = mapped.component;
      r.palette_column[t] = mapped.palette_column;
      if (t == 0) {
        r.bit_depth = mapped.bit_depth;
        r.is_signed = mapped.is_signed;
      }
    }
  }
  resolved_channels_ = end;
  // The key is parsed only once every slot is bound, since each colour's byte width comes from its
  // bit depth.
  if (!all_resolved || key_bytes_.size() == 0) return;
  const char kBadKey[] =
      "Malformed opacity (opct) box in JPX data source.  The length of a chroma key "
      "description is incompatible with the bit-depths of the colour channels.";
  QX_INT32 at = 0;
  for (QX_INT32 c = 0; c < num_colours_; ++c) {
    colour_record& r = records_[c];
    // A 12-bit colour takes two key bytes; an unbound depth of -1 gives 0 bytes and is rejected.
    QX_INT32 bytes = (r.bit_depth + 7) / 8;
    if (bytes < 1 || bytes > key_bytes_.size() - at) format_error(kBadKey);
    QX_UINT32 value = 0;
    for (QX_INT32 b = 0; b < bytes; ++b) value = (value << 8) | key_bytes_[at + b];
    at += bytes;
    // Signed keys are sign-extended: a 12-bit 0x800 becomes 0xFFFFF800.
    if (r.is_signed && r.bit_depth < 32 && (value >> (r.bit_depth - 1)) & 1)
      value |= ~0u << r.bit_depth;
    r.chroma_key = static_cast<QX_INT32>(value);
  }
  // Key bytes left over after the last colour are as bad as too few.
  if (at != key_bytes_.size()) format_error(kBadKey);
}

bool j2_channels::source_of(QX_INT32 colour, int type, QX_INT32& component,
                            QX_INT32& palette_column, QX_INT32& codestream) const {
  // False for a colour out of range, or one whose slot has no channel or is not yet bound to a
  // codestream.
  if (colour < 0 || colour >= num_colours_) return false;
  const colour_record& r = records_[colour];
  if (r.channel[type] < 0 || r.codestream[type] < 0) return false;
  component = r.component[type];
  palette_column = r.palette_column[type];
  codestream = r.codestream[type];
  return true;
}

bool j2_channels::colour_source(QX_INT32 colour, QX_INT32& component, QX_INT32& palette_column,
                                QX_INT32& codestream) const {
  return source_of(colour, 0, component, palette_column, codestream);
}

bool j2_channels::opacity_source(QX_INT32 colour, QX_INT32& component, QX_INT32& palette_column,
                                 QX_INT32& codestream) const {
  return source_of(colour, 1, component, palette_column, codestream);
}

// ---- colour description (colr) ----

jp2_colour::~jp2_colour() { delete icc_; }

namespace {

// Gives the number of colour channels for each enumerated colour-space code it recognises, and 0
// for any other code so load_colr can skip the box.
QX_INT32 colours_of_enumerated(QX_UINT32 space) {
  switch (space) {
    case 0:
    case 15:
    case 17: return 1;
    case 1:
    case 3:
    case 4:
    case 9:
    case 11:
    case 14:
    case 16:
    case 18:
    case 19:
    case 20:
    case 21:
    case 22:
    case 23:
    case 24: return 3;
    case 12:
    case 13: return 4;
    default: return 0;
  }
}

const char kColrTerminated[] =
    "JP2-family data source terminated unexpectedly inside the colour description (colr) box.";

// Reads what is left of the box into the buffer; false when the box ends short. The buffer grows
// with the bytes that actually arrive, whatever length the box claims.
bool read_rest(jp2_input_box& box, jp2_buffer<QX_BYTE>& out) {
  // A remaining count of -1 means the loop reads until the box gives a short read.
  QX_INT32 left = box.remaining_bytes();
  QX_INT32 have = 0;
  QX_BYTE chunk[4096];
  while (left < 0 || have < left) {
    QX_INT32 want = sizeof(chunk);
    if (left >= 0 && left - have < want) want = left - have;
    QX_INT32 got = box.read(chunk, want);
    if (got <= 0) break;
    if (have + got > out.size()) {
      // The buffer doubles plus the new chunk, capped at the largest 32-bit size, so repeated
      // small reads do not reallocate each time.
      QX_INT64 grown = 2 * static_cast<QX_INT64>(out.size()) + got;
      out.resize(static_cast<QX_INT32>(grown < 0x7FFFFFFF ? grown : 0x7FFFFFFF));
    }
    QX_MemCopy(out.data() + have, chunk, static_cast<QX_SIZE>(got));
    have += got;
  }
  out.truncate(have);
  return left < 0 || have == left;
}

}  // namespace

bool jp2_colour::load_colr(jp2_input_box& box) {
  QX_BYTE meth = 0, prec = 0, approx = 0;
  // Method must be 1 to 4 and approximation at most 4.
  if (!box.read_u8(meth) || !box.read_u8(prec) || !box.read_u8(approx) || meth < 1 || meth > 4 ||
      approx > 4)
    format_error(
        "Malformed colour description (colr) box found in JP2-family data source.  Insufficient "
        "fields, or illegal `approx' or `meth' field found in box.");
  // -1 marks range and offset as not given, so finalize can fill default values.
  for (int i = 0; i < 3; ++i) range_[i] = offset_[i] = -1;
  illuminant_ = 0;
  temperature_ = 0;
  if (meth == 1) {
    QX_UINT32 enum_cs = 0;
    if (!box.read_u32(enum_cs))
      format_error(
          "Malformed colour description (colr) box found in JP2-family data source.  Box appears "
          "to terminate prematurely.");
    QX_INT32 colours = colours_of_enumerated(enum_cs);
    if (colours == 0) {
      box.close();  // a space this decoder does not know: a later colr box may still serve
      return false;
    }
    space_ = static_cast<QX_INT32>(enum_cs);
    num_colours_ = colours;
    // The EP fields are optional: Lab has seven (three range/offset pairs and an illuminant), Jab
    // six; none at all is allowed, but a partial set is an error.
    if (space_ == JP2_CIELab_SPACE || space_ == JP2_CIEJab_SPACE) {
      int fields = space_ == JP2_CIELab_SPACE ? 7 : 6;
      QX_UINT32 ep[7] = {};
      int got = 0;
      while (got < fields && box.read_u32(ep[got])) ++got;
      if (got != 0 && got != fields)
        format_error(
            "JP2-family data source terminated unexpectedly; unable to read all EP parameter "
            "fields for CIELab or CIEJab enumerated colour space.");
      if (got == fields) {
        for (int i = 0; i < 3; ++i) {
          range_[i] = static_cast<QX_INT32>(ep[2 * i]);
          offset_[i] = static_cast<QX_INT32>(ep[2 * i + 1]);
        }
        if (space_ == JP2_CIELab_SPACE) {
          QX_UINT32 il = ep[6];
          // When every jp2_illuminant_CT bit is set, the low 16 bits carry a colour temperature
          // instead of a named illuminant.
          if ((il & jp2_illuminant_CT) == jp2_illuminant_CT) {
            illuminant_ = jp2_illuminant_CT;
            temperature_ = static_cast<QX_WORD>(il & 0xFFFF);
          } else {
            illuminant_ = il;
            temperature_ = il == jp2_illuminant_D50   ? 5000
                           : il == jp2_illuminant_D65 ? 6500
                           : il == jp2_illuminant_D75 ? 7500
                                                      : 0;
          }
        }
      }
    }
  } else if (meth == 2 || meth == 3) {
    jp2_buffer<QX_BYTE> bytes;
    // Methods 2 and 3 carry an ICC profile in the rest of the box.
    if (!read_rest(box, bytes)) format_error(kColrTerminated);
    j2_embedded_icc* parsed = new j2_embedded_icc;
    if (!parsed) format_error("Unable to allocate memory for an embedded ICC profile.");
    // A profile from an earlier colr box is replaced.
    delete icc_;
    icc_ = parsed;
    icc_->parse(bytes.data(), bytes.size());
    num_colours_ = icc_->get_num_colours();
    // Method 3 is marked as any ICC space; method 2 is classed as luminance or RGB by the
    // profile's colour count.
    space_ = meth == 3 ? JP2_iccANY_SPACE : num_colours_ == 1 ? JP2_iccLUM_SPACE : JP2_iccRGB_SPACE;
  } else {
    // Method 4 holds a 16-byte UUID and then vendor data; its colour count stays 0 until finalize.
    space_ = JP2_vendor_SPACE;
    num_colours_ = 0;
    if (box.read(vendor_uuid_, 16) != 16) format_error(kColrTerminated);
    if (!read_rest(box, vendor_bytes_)) format_error(kColrTerminated);
  }
  precedence_ = static_cast<QX_INT8>(prec);
  approximation_ = static_cast<QX_INT8>(approx);
  if (!box.close())
    format_error(
        "Malformed JP2 colour description (colr) box found in JP2-family data source.  The box "
        "appears to be too large.");
  // Set only after a full, successful parse; read_jp2h keeps trying colr boxes until this is true.
  read_box_ = true;
  return true;
}

void jp2_colour::finalize(const j2_channels& channels) {
  if (!read_box_)
    format_error(
        "No colour description found in JP2-family data source, or provided for generating a "
        "JP2-family file!");
  // A vendor space takes its colour count from the channel definitions.
  if (space_ == JP2_vendor_SPACE && num_colours_ == 0) num_colours_ = channels.colour_count();
  if (space_ != JP2_CIELab_SPACE && space_ != JP2_CIEJab_SPACE) return;
  // For Lab and Jab each precision must match the bit depth of the first three colours' channels,
  // and an unset precision takes that depth.
  for (int c = 0; c < 3 && c < channels.colour_count(); ++c) {
    QX_INT32 depth = channels.record(c).bit_depth;
    if (precision[c] < 0) {
      precision[c] = depth;
    } else if (precision[c] != depth) {
      format_error(
          "The sample precisions specified when initializing a `jp2_colour' object to represent a "
          "CIE Lab or Jab colour space do not agree with the actual precisions of the relevant "
          "codestream image components or palette lookup tables.");
    }
  }
  // half(p) is 2^(p-1), e.g. 128 for 8 bits, and 0 outside 1 to 31.
  auto half = [](QX_INT32 p) { return p >= 1 && p <= 31 ? (1 << (p - 1)) : 0; };
  // Without EP fields the Lab defaults apply: at 8 bits the offsets are 0, 128 and 3 * 2^5 = 96,
  // with D50 at 5000 K unless an illuminant was given.
  if (space_ == JP2_CIELab_SPACE && range_[0] < 1) {
    range_[0] = 100;
    range_[1] = 170;
    range_[2] = 200;
    offset_[0] = 0;
    offset_[1] = half(precision[1]);
    offset_[2] = precision[2] >= 3 && precision[2] <= 31 ? 3 * (1 << (precision[2] - 3)) : 0;
    if (illuminant_ == 0 && temperature_ == 0) {
      illuminant_ = jp2_illuminant_D50;
      temperature_ = 5000;
    }
  } else if (space_ == JP2_CIEJab_SPACE && range_[0] < 1) {
    range_[0] = 0;
    range_[1] = 255;
    range_[2] = 255;
    offset_[0] = 0;
    offset_[1] = half(precision[1]);
    offset_[2] = half(precision[2]);
  }
}

// ---- resolution ----

namespace {

const char kBadResolution[] =
    "Malformed capture or display resolution sub-box found in JP2-family data source.  "
    "Insufficient or illegal data fields.";

void read_resolution_pair(jp2_input_box& box, float& vertical, float& aspect) {
  QX_WORD vrn = 0, vrd = 0, hrn = 0, hrd = 0;
  QX_BYTE vre = 0, hre = 0;
  // Fields are vertical numerator and denominator, horizontal numerator and denominator, then two
  // signed decimal exponents; zeros are rejected, so neither division below can be by zero.
  if (!box.read_u16(vrn) || !box.read_u16(vrd) || !box.read_u16(hrn) || !box.read_u16(hrd) ||
      !box.read_u8(vre) || !box.read_u8(hre) || vrn == 0 || vrd == 0 || hrn == 0 || hrd == 0)
    format_error(kBadResolution);
  if (!box.close())
    format_error(
        "Malformed capture or display resolution sub-box found in JP2-family data source.  Box "
        "appears to be too long.");
  auto scaled = [](double value, QX_INT8 exponent) {
    for (; exponent < 0; ++exponent) value *= 0.1;
    for (; exponent > 0; --exponent) value *= 10.0;
    return value;
  };
  // Each resolution is numerator / denominator times 10^exponent; 72/1 with exponent 0 gives 72,
  // and equal horizontal and vertical give aspect 1.
  double vr = scaled(static_cast<double>(vrn) / vrd, static_cast<QX_INT8>(vre));
  double hr = scaled(static_cast<double>(hrn) / hrd, static_cast<QX_INT8>(hre));
  vertical = static_cast<float>(vr);
  aspect = static_cast<float>(hr / vr);
}

}  // namespace

void jp2_resolution_info::load_res(jp2_input_box& box) {
  if (read_box_)
    format_error(
        "JP2-family data source contains multiple instances of the resolution (res) box within "
        "the same JP2 header box or compositing layer header box!");
  read_box_ = true;
  jp2_input_box sub;
  while (sub.open(&box)) {
    if (sub.get_box_type() == jp2_display_resolution_4cc) {
      read_resolution_pair(sub, display_res_, display_ratio_);
      // When only display resolution is present, the capture ratio follows it, and the same holds
      // the other way below.
      if (capture_res_ <= 0) capture_ratio_ = display_ratio_;
    } else if (sub.get_box_type() == jp2_capture_resolution_4cc) {
      read_resolution_pair(sub, capture_res_, capture_ratio_);
      if (display_res_ <= 0) display_ratio_ = capture_ratio_;
    } else {
      sub.close();
    }
  }
  // At least one of the two sub-boxes must have given a positive resolution.
  if (display_res_ <= 0 && capture_res_ <= 0)
    format_error(
        "The JP2 resolution box must contain at least one of the capture or display resolution "
        "sub-boxes.");
  if (!box.close())
    format_error(
        "Malformed resolution box found in JP2-family data source.  Box appears to be too long.");
}

void jp2_resolution_info::finalize() {
  // A ratio never supplied defaults to 1.
  if (display_ratio_ <= 0) display_ratio_ = 1;
  if (capture_ratio_ <= 0) capture_ratio_ = 1;
}

// ---- the JP2 header box ----

bool jp2_header_boxes::read_jp2h(jp2_input_box& jp2h) {
  jp2_input_box sub;
  // Opens each sub-box of jp2h in turn until none is left.
  while (sub.open(&jp2h)) {
    QX_UINT32 type = sub.get_box_type();
    if (type == jp2_image_header_4cc) {
      dimensions.load_ihdr(sub);
    } else if (type == jp2_bits_per_component_4cc) {
      dimensions.load_bpcc(sub);
    } else if (type == jp2_colour_4cc && !colour.is_read()) {
      colour.load_colr(sub);
    } else if (type == jp2_palette_4cc) {
      palette.load_pclr(sub);
    } else if (type == jp2_channel_definition_4cc) {
      channels.load_box(sub);
    } else if (type == jp2_component_mapping_4cc) {
      component_map.load_cmap(sub);
    } else if (type == jp2_resolution_4cc) {
      resolution.load_res(sub);
    }
    // Every sub-box, handled or not, is closed before the next open.
    sub.close();
  }
  // Dimensions and palette are finalized first because the component map checks its channels
  // against them.
  dimensions.finalize();
  palette.finalize();
  resolution.finalize();
  component_map.finalize(dimensions, palette);
  // The colour count is passed only when a colour box loaded; 0 lets the channel definitions
  // decide.
  channels.finalize(colour.is_read() ? colour.get_num_colours() : 0);
  // All channels of this header are bound to codestream 0.
  channels.add_cmap_channels(component_map, 0);
  // Runs last because Lab and Jab precisions come from the channel bit depths just set.
  colour.finalize(channels);
  if (!jp2h.close())
    format_error(
        "Encountered a JP2 Header box having data which does not belong to any defined sub-box.");
  return true;
}
