/*
 * Holds code-stream coding parameters as named, typed attributes and arranges parameter objects
 * into clusters, tiles, components and instances. Each object keeps a list of attribute records
 * built from a pattern of field tokens. get reads values and can fall back from a tile-component
 * object to its tile object and then its main-header component object. set checks values against
 * enumerations and flag sets and marks the cluster changed. Objects of one cluster share a
 * jk_param_table that maps (tile, comp) to the object made there, and the main object owns that
 * table and every object in it. Marker segments go to the first cluster in the chain that claims
 * them, and destructors unlink objects from instance chains, tables and the cluster chain.
 */
#include "jpx/j2k_params.h"

#include <cstdio>
#include <cstring>

#include "jpx/j2k_messages.h"
#include "jpx/jk_input.h"

namespace {

// Signed decimal, or hexadecimal in hex mode; unlike j2k_message::write_number, a negative value
// keeps its sign in decimal mode.
void write_int(j2k_message& message, int value) {
  char buffer[80];
  std::snprintf(buffer, sizeof(buffer), message.hex_mode ? "%x" : "%d", value);
  message.write_text(buffer);
}

// Fixed form with six decimals, e.g. 0.5 is written as 0.500000.
void write_float(j2k_message& message, double value) {
  char buffer[80];
  std::snprintf(buffer, sizeof(buffer), "%f", value);
  message.write_text(buffer);
}

// "<text>, \"<name>\"!"
[[noreturn]] void raise_ending_x(const char* text, const char* name) {
  j2k_raise(J2K_CORE_ERROR, {text, ", \"", name, "\"!"});
}

// "<text> \"<name>\"."
[[noreturn]] void raise_ending_n(const char* text, const char* name) {
  j2k_raise(J2K_CORE_ERROR, {text, " \"", name, "\"."});
}

// where points into the pattern, so the message quotes everything from the faulty point to the end
// of the pattern.
[[noreturn]] void raise_problem_at(const char* text, const char* where) {
  j2k_raise(J2K_CORE_ERROR, {text, ": \"", where, "\"."});
}

// The texts of the attribute checks, one set for reading an attribute and one for writing it.
struct access_texts {
  const char* invalid_name;
  const char* invalid_field;
  const char* int_on_float;
  const char* bool_on_other;
  const char* float_on_int;
};

const access_texts kGetTexts = {
    "Attempt to access a code-stream attribute using the invalid name",
    "Attempt to access a code-stream attribute, with an invalid field index!\n"
    "The attribute name is \"",
    "Attempting to access a floating point code-stream attribute field with the integer access "
    "method!\nThe attribute name is",
    "Attempting to access a non-boolean code-stream attribute field with the boolean access "
    "method!\nThe attribute name is",
    "Attempting to access an integer code-stream parameter attribute field with the floating point "
    "access method!\nThe attribute name is"};

const access_texts kSetTexts = {
    "Attempt to set a code-stream attribute using the invalid name",
    "Attempt to set a code-stream attribute, with an invalid field index!\n"
    "The attribute name is \"",
    "Attempting to set a floating point code-stream parameter attribute field with the integer "
    "access method!\nThe attribute name is",
    "Attempting to set a non-boolean code-stream parameter attribute field with the boolean access "
    "method!\nThe attribute name is",
    "Attempting to set an integer code-stream parameter attribute field with the floating point "
    "access method!\nThe attribute name is"};

// Parses one "name=value" entry of an enumeration or flag set starting at `p`; returns the
// delimiter that follows the value.
const char* parse_translator(const char* p, char separator, char name[80], int& value) {
  // name holds at most 79 characters plus the terminator, which is why 79 is the limit for its
  // 80-byte buffer.
  int n = 0;
  const char* start = p;
  // The name runs up to '='. Reaching a separator, a closing bracket or the end first means the
  // entry has no value.
  while (*p != '=') {
    if (*p == separator || *p == ')' || *p == ']' || *p == '\0')
      raise_problem_at(
          "String translators in code-stream attribute descriptions must contain "
          "an '=' sign! Problem encountered at",
          start);
    if (n >= 79)
      j2k_raise(J2K_CORE_ERROR, {"String translators in code-stream attribute descriptions may "
                                 "not exceed 79 characters in length! Problem encountered at: \"",
                                 start, "\"."});
    name[n++] = *p++;
  }
  name[n] = '\0';
  // number marks where the value starts, so an error about the value quotes the text from there
  // on.
  const char* number = ++p;
  bool negative = false;
  if (*p == '-') {
    negative = true;
    ++p;
  }
  // v stops growing once it reaches 2^31, so a long digit string cannot overflow the 64-bit value
  // and is still rejected by the range check below.
  QX_INT64 v = 0;
  bool digits = false;
  while (*p >= '0' && *p <= '9') {
    digits = true;
    if (v < 0x80000000LL) v = v * 10 + (*p - '0');
    ++p;
  }
  // Before its sign the value must lie in 0 to 2^31-1, and it must be followed by the entry
  // separator or a closing bracket. For example, "a=3|" inside a flag set gives 3 and returns a
  // pointer at '|'.
  if (!digits || v > 0x7FFFFFFFLL || (*p != separator && *p != ')' && *p != ']'))
    raise_problem_at(
        "String translators in code-stream attribute descriptions must be "
        "identified with integers and correctly delimited! Problem encountered at",
        number);
  value = static_cast<int>(negative ? -v : v);
  return p;
}

// Calls `visit(name, value)` for each entry of the enumeration or flag set at `token`.
template <typename Visit>
void for_each_translator(const char* token, Visit visit) {
  // '(' opens an enumeration whose entries are split by ',', and '[' opens a flag set split by
  // '|'. In both cases the loop ends at the closing bracket that parse_translator returns.
  char separator = *token == '(' ? ',' : '|';
  const char* p = token + 1;
  char name[80];
  for (;;) {
    int value = 0;
    p = parse_translator(p, separator, name, value);
    visit(static_cast<const char*>(name), value);
    if (*p != separator) break;
    ++p;
  }
}

}  // namespace

// Where an object of a cluster other than its main object governs: an entry per object made for
// its own tile and component (first instances only), and a cleared entry (no object) where a
// deleted object governed, sorted by tile, then component. Only what markers and tiles asked for
// takes room.
struct jk_param_entry {
  // A tile of -1 stands for the main header, and a comp of -1 for all components of that tile.
  QX_INT32 tile;
  QX_INT32 comp;
  j2k_params* object;  // null: cleared, nothing governs here any more
};

// A sorted array of entries for one cluster, shared by all its objects through ref_table. Lookups
// binary-search it, and an insertion shifts the later entries with memmove, so it costs time in
// proportion to the entries after it.
class jk_param_table : public CQX_Object {
 public:
  explicit jk_param_table(j2k_params* main_object) : main(main_object) {}
  ~jk_param_table() {
    if (entries) QX_Free(entries, 0);
  }
  jk_param_table(const jk_param_table&) = delete;
  jk_param_table& operator=(const jk_param_table&) = delete;

  j2k_params* main;
  jk_param_entry* entries = nullptr;
  QX_INT32 count = 0;
  QX_INT32 capacity = 0;
  QX_INT32 tile_objects = 0;  // live entries of some tile and component -1

  // First position whose entry does not come before (tile, comp).
  QX_INT32 lower_bound(int tile, int comp) const {
    // Entries sort by tile and then by comp, with -1 first. Main-header entries (tile -1)
    // therefore come first, and each tile's row starts with its comp -1 entry.
    QX_INT32 low = 0, high = count;
    while (low < high) {
      QX_INT32 mid = low + (high - low) / 2;
      const jk_param_entry& e = entries[mid];
      if (e.tile < tile || (e.tile == tile && e.comp < comp)) low = mid + 1;
      else high = mid;
    }
    return low;
  }
  const jk_param_entry* find_entry(int tile, int comp) const {
    QX_INT32 at = lower_bound(tile, comp);
    if (at >= count || entries[at].tile != tile || entries[at].comp != comp) return nullptr;
    return entries + at;
  }
  j2k_params* find(int tile, int comp) const {
    const jk_param_entry* e = find_entry(tile, comp);
    return e ? e->object : nullptr;
  }
  // Tells an entry kept with a null object, left where a deleted object governed, apart from a
  // place with no entry at all.
  bool is_cleared(int tile, int comp) const {
    const jk_param_entry* e = find_entry(tile, comp);
    return e && !e->object;
  }
  // Sets the entry of (tile, comp), adding it when missing.
  void put(int tile, int comp, j2k_params* object) {
    QX_INT32 at = lower_bound(tile, comp);
    if (at < count && entries[at].tile == tile && entries[at].comp == comp) {
      // tile_objects is adjusted before and after the replacement, so the count follows a change
      // between a null and a non-null object.
      count_tile_object(entries[at], -1);
      entries[at].object = object;
      count_tile_object(entries[at], 1);
      return;
    }
    // grow raises an error instead of returning when memory runs out, so the memmove below always
    // has room for one more entry.
    if (count == capacity) grow();
    std::memmove(entries + at + 1, entries + at,
                 static_cast<size_t>(count - at) * sizeof(*entries));
    entries[at].tile = tile;
    entries[at].comp = comp;
    entries[at].object = object;
    ++count;
    count_tile_object(entries[at], 1);
  }
  // at must index an existing entry. The later entries move down one place, so a caller walking
  // forward keeps the same index after an erase.
  void erase(QX_INT32 at) {
    count_tile_object(entries[at], -1);
    std::memmove(entries + at, entries + at + 1,
                 static_cast<size_t>(count - 1 - at) * sizeof(*entries));
    --count;
  }

 private:
  void count_tile_object(const jk_param_entry& e, int delta) {
    // Counts only live tile-wide entries (tile >= 0, comp -1), which lets make_object skip its
    // walk over tiles when there are none.
    if (e.object && e.tile >= 0 && e.comp == -1) tile_objects += delta;
  }
  void grow() {
    // Capacity starts at 8 and then doubles (8, 16, 32). A size whose byte count would pass
    // 0x3FFFFFFF is refused in the same way as a failed allocation.
    QX_INT64 grown = capacity < 8 ? 8 : 2 * static_cast<QX_INT64>(capacity);
    void* moved =
        grown > 0x3FFFFFFF / static_cast<QX_INT64>(sizeof(jk_param_entry))
            ? nullptr
            : QX_ReallocateArray(entries, static_cast<QX_SIZE>(grown), sizeof(jk_param_entry), 0);
    if (!moved) j2k_raise_core("Out of memory creating code-stream parameters.");
    entries = static_cast<jk_param_entry*>(moved);
    capacity = static_cast<QX_INT32>(grown);
  }
};

// Starts a marker segment with its 16-bit code and a length word of zero, which finish fills in.
jk_segment_builder::jk_segment_builder(int code) {
  put_word(static_cast<QX_UINT32>(code));
  put_word(0);
}

void jk_segment_builder::put_byte(QX_UINT32 value) { bytes_.push(static_cast<QX_BYTE>(value)); }

void jk_segment_builder::put_word(QX_UINT32 value) {
  put_byte(value >> 8);
  put_byte(value);
}

void jk_segment_builder::put_dword(QX_UINT32 value) {
  put_word(value >> 16);
  put_word(value & 0xFFFF);
}

// The length field counts from itself to the end, so it is the total size minus the two code
// bytes. For example, code, length and one dword make 8 bytes and a length of 6. The return value
// is the total size; with out null the segment is only measured.
int jk_segment_builder::finish(jk_marker_output* out) {
  QX_INT32 length = bytes_.size();
  bytes_[2] = static_cast<QX_BYTE>((length - 2) >> 8);
  bytes_[3] = static_cast<QX_BYTE>(length - 2);
  if (out)
    for (QX_INT32 i = 0; i < length; ++i) out->put_byte(bytes_[i]);
  return length;
}

// Reads 1 to 4 bytes, most significant first, and advances cursor. A bad count or too few bytes
// throws the unchanged cursor as a const QX_BYTE* instead of raising a message.
QX_UINT32 read_big_endian(const QX_BYTE*& cursor, const QX_BYTE* end, int num_bytes) {
  if (num_bytes < 1 || num_bytes > 4 || end - cursor < num_bytes) throw cursor;
  QX_UINT32 value = 0;
  for (int i = 0; i < num_bytes; ++i) value = (value << 8) | *cursor++;
  return value;
}

// Divides out common factors one trial divisor at a time, keeps their product, then multiplies the
// reduced pair by it. For 12 and 18: 2 leaves 6 and 9, 3 leaves 2 and 3, common is 6, and the
// result is 2*3*6 = 36. Non-positive inputs and results above 2^31-1 give 0.
QX_INT64 j2k_lcm(QX_INT64 a, QX_INT64 b) {
  if (a <= 0 || b <= 0) return 0;
  QX_INT64 common = 1;
  for (QX_INT64 f = 2; f <= a && f <= b;) {
    if (a % f == 0 && b % f == 0) {
      a /= f;
      b /= f;
      common *= f;
    } else {
      ++f;
    }
  }
  QX_INT64 result = a * b;
  if (result > 0x7FFFFFFF / common) return 0;
  return result * common;
}

// Returns n when value is exactly 2^n, otherwise -1. For example, 8 gives 3, while 12 gives -1
// because the search stops at 16, which differs from 12. Shifts stop at 62.
int j2k_exact_log2(QX_INT64 value) {
  if (value <= 0) return -1;
  int n = 0;
  while ((static_cast<QX_INT64>(1) << n) < value && n < 62) ++n;
  return (static_cast<QX_INT64>(1) << n) == value ? n : -1;
}

// A new object is a cluster of its own and the head of its own instance chain until link places
// it.
j2k_params::j2k_params(const char* name, bool tiles, bool comps, bool insts)
    : cluster_name(name), allow_tiles(tiles), allow_comps(comps), allow_insts(insts) {
  cluster_head = this;
  instance_head = this;
}

void j2k_params::add_attribute(const char* name, const char* description, const char* pattern,
                               QX_UINT32 flags) {
  // The first pass counts fields: each 'I', 'B' or 'F' is one field, and each bracketed translator
  // list is one field. Any other character, an unclosed bracket or an empty pattern throws the
  // pattern pointer.
  int fields = 0;
  for (const char* p = pattern; *p; ++p) {
    if (*p == 'I' || *p == 'B' || *p == 'F') {
      ++fields;
    } else if (*p == '(' || *p == '[') {
      char close = *p == '(' ? ')' : ']';
      while (*p && *p != close) ++p;
      if (!*p) throw pattern;
      ++fields;
    } else {
      throw pattern;
    }
  }
  if (fields == 0) throw pattern;
  // Room for one record is allocated up front (capacity 1) while num_records stays 0, so the
  // attribute reads as unset until it is written.
  auto* record = static_cast<jk_attr_record*>(QX_AllocateArray(1, sizeof(jk_attr_record), 0));
  auto* values = static_cast<jk_attr_value*>(QX_AllocateArray(fields, sizeof(jk_attr_value), 0));
  if (!record || !values) {
    if (record) QX_Free(record, 0);
    if (values) QX_Free(values, 0);
    j2k_raise_core("Out of memory defining code-stream parameters.");
  }
  record->name = name;
  record->description = description;
  record->flags = flags;
  record->pattern = pattern;
  record->num_fields = fields;
  record->num_records = 0;
  record->values = values;
  record->is_derived = false;
  record->next = nullptr;
  record->capacity = 1;
  int f = 0;
  // Each value keeps a pointer to its own token in the pattern, which set, checked_attribute and
  // textualize act on. Bracketed lists are skipped, so f ends at the count from the first pass.
  for (const char* p = pattern; *p; ++p) {
    values[f].ival = 0;
    values[f].is_set = false;
    values[f].pattern = p;
    ++f;
    if (*p == '(' || *p == '[') {
      char close = *p == '(' ? ')' : ']';
      while (*p != close) ++p;
    }
  }
  // Appended at the tail, so textualize writes attributes in the order they were defined.
  jk_attr_record** tail = &attributes;
  while (*tail) tail = &(*tail)->next;
  *tail = record;
}

// Pointers are compared first, so callers that pass the same string object as the definition avoid
// strcmp; the second pass matches equal text.
jk_attr_record* j2k_params::find_attribute(const char* name) {
  for (jk_attr_record* r = attributes; r; r = r->next)
    if (r->name == name) return r;
  for (jk_attr_record* r = attributes; r; r = r->next)
    if (std::strcmp(r->name, name) == 0) return r;
  return nullptr;
}

// Only the object made for the main header counts here: it must head its instance chain and, when
// a table exists, be that table's main object.
bool j2k_params::is_main_object() const {
  return tile_idx == -1 && comp_idx == -1 && instance_head == this &&
         (!ref_table || ref_table->main == this);
}

j2k_params* j2k_params::main_object() const {
  return ref_table ? ref_table->main : const_cast<j2k_params*>(this);
}

// For a tile-component the order is: an exact entry, where a cleared one gives null; then null if
// the tile row or the component column was cleared; then the tile object, the main-header
// component object and finally the main object. For example, with entries at (2,-1) and (-1,1),
// tile 2 component 1 gets the tile object.
j2k_params* j2k_params::governing(int tile, int comp) const {
  if (!ref_table || (tile == -1 && comp == -1)) return main_object();
  const jk_param_table* table = ref_table;
  if (const jk_param_entry* exact = table->find_entry(tile, comp)) return exact->object;
  if (tile < 0 || comp < 0) return table->main;
  // The row and column of a deleted tile or component object stay cleared. A tile object
  // governs its row; where a main-header component object also exists, the tile-component
  // object made with the later of the two governs instead (found above).
  if (table->is_cleared(-1, comp) || table->is_cleared(tile, -1)) return nullptr;
  if (j2k_params* row = table->find(tile, -1)) return row;
  if (j2k_params* column = table->find(-1, comp)) return column;
  return table->main;
}

void j2k_params::link(j2k_params* existing, int tile, int comp, int tiles, int comps) {
  // With a count of 0 the bound is 1. A positive count of tiles or components needs the class to
  // allow that kind of diversity.
  if (tiles < 0 || comps < 0 || tile < -1 || comp < -1 || tile >= (tiles > 0 ? tiles : 1) ||
      comp >= (comps > 0 ? comps : 1) || (tiles > 0 && !allow_tiles) || (comps > 0 && !allow_comps))
    j2k_raise_core(
        "Illegal tile or component indices supplied to `j2k_params::link'.  Probably "
        "attempting to specialize a parameter object to a specific tile or component, "
        "where the parameter class in questions does not support tile or component "
        "diversity.");
  tile_idx = tile;
  comp_idx = comp;
  num_tiles = tiles;
  num_comps = comps;
  // cluster_head stays null unless this object starts a new cluster below.
  cluster_head = nullptr;
  j2k_params* first =
      existing ? (existing->cluster_head ? existing->cluster_head : existing) : nullptr;
  j2k_params* last = nullptr;
  j2k_params* scan = first;
  // Walks the cluster chain for a cluster of the same name; when none matches, last ends at the
  // chain's tail.
  while (scan && std::strcmp(scan->cluster_name, cluster_name) != 0) {
    last = scan;
    scan = scan->next_cluster;
  }
  // As the first object of its cluster, this object becomes that cluster's main object, creates
  // the table and is appended to the chain.
  if (!scan) {
    ref_table = new jk_param_table(this);
    if (!ref_table) j2k_raise_core("Out of memory linking code-stream parameters.");
    if (last) {
      last->next_cluster = this;
      cluster_head = last->cluster_head;
    } else {
      cluster_head = this;
    }
    return;
  }
  // Every object of a cluster must be linked with the same tile and component counts as that
  // cluster's main object.
  if (scan->num_tiles != tiles || scan->num_comps != comps)
    j2k_raise_core(
        "Call to `j2k_params::link' specifies a different number of tiles or components "
        "to the number with which the first parameter object of the same class was "
        "linked.");
  ref_table = scan->ref_table;
  // An object linked at an occupied place becomes a further instance there, numbered one past the
  // last instance of the chain.
  j2k_params* held = tile == -1 && comp == -1 ? ref_table->main : ref_table->find(tile, comp);
  if (held == this) return;
  if (!held) {
    ref_table->put(tile, comp, this);
    return;
  }
  if (!allow_insts)
    j2k_raise_core(
        "Call to `j2k_params::link' specifies the same cluster name, tile and component "
        "indices as an existing linked object, which does not support multiple "
        "instances.");
  j2k_params* tail = held;
  while (tail->next_instance) tail = tail->next_instance;
  tail->next_instance = this;
  instance_head = held;
  inst_idx = tail->inst_idx + 1;
}

j2k_params* j2k_params::add_instance() {
  // Refused when the class has no instances, or when this object stands for all tiles or all
  // components while the cluster has them. For example, with 4 components a tile-wide object (comp
  // -1) gets no instance.
  if (!allow_insts || (comp_idx < 0 && num_comps > 0) || (tile_idx < 0 && num_tiles > 0))
    return nullptr;
  // The new instance shares the table and the indices but is not put in the table; it is reached
  // only through the instance chain of its head.
  j2k_params* object = new_object();
  if (!object) j2k_raise_core("Out of memory creating code-stream parameters.");
  object->ref_table = ref_table;
  object->tile_idx = tile_idx;
  object->comp_idx = comp_idx;
  object->num_tiles = num_tiles;
  object->num_comps = num_comps;
  object->cluster_head = nullptr;
  j2k_params* tail = instance_head;
  while (tail->next_instance) tail = tail->next_instance;
  tail->next_instance = object;
  object->instance_head = instance_head;
  object->inst_idx = tail->inst_idx + 1;
  return object;
}

j2k_params* j2k_params::find_cluster(const char* name) {
  j2k_params* first = main_object();
  if (first->cluster_head) first = first->cluster_head;
  // A null name gives the head cluster, where find_cluster_at and the walks over all clusters
  // start.
  if (!name) return first;
  for (j2k_params* scan = first; scan; scan = scan->next_cluster)
    if (std::strcmp(scan->cluster_name, name) == 0) return scan;
  return nullptr;
}

j2k_params* j2k_params::find_cluster_at(int index) {
  j2k_params* scan = find_cluster(nullptr);
  for (; scan && index > 0; --index) scan = scan->next_cluster;
  // Index 0 is the head; an index past the end of the chain gives null.
  return index == 0 ? scan : nullptr;
}

// Puts a new object in the table at (tile, comp), then adds objects that depend on it. A new tile
// object gets an object for each component that has a main-header object. A new main-header
// component object gets one in each tile that has a tile object. Those calls pass both indices
// non-negative, so they go no deeper.
j2k_params* j2k_params::make_object(int tile, int comp) {
  j2k_params* made = new_object();
  if (!made) j2k_raise_core("Out of memory creating code-stream parameters.");
  made->ref_table = ref_table;
  made->tile_idx = tile;
  made->comp_idx = comp;
  made->num_tiles = num_tiles;
  made->num_comps = num_comps;
  made->cluster_head = nullptr;
  // If put raises an error, the unplaced object is deleted without touching the table, and the
  // error then goes on.
  try {
    ref_table->put(tile, comp, made);
  } catch (...) {
    destroy_detached(made);
    throw;
  }
  jk_param_table* table = ref_table;
  if (comp == -1) {
    // Components with a main-header object get their own object in the new tile. Entries of
    // tiles sort after those of the main header, so the positions walked here do not move.
    for (QX_INT32 i = table->lower_bound(-1, 0); i < table->count && table->entries[i].tile == -1;
         ++i) {
      int c = table->entries[i].comp;
      if (table->entries[i].object && !table->find_entry(tile, c)) make_object(tile, c);
    }
  } else if (tile == -1 && table->tile_objects > 0) {
    // Tiles with their own object get their own object for the new component.
    for (QX_INT32 i = table->lower_bound(0, -1); i < table->count;) {
      const jk_param_entry& e = table->entries[i];
      int t = e.tile;
      if (e.comp == -1 && e.object && !table->find_entry(t, comp)) make_object(t, comp);
      i = table->lower_bound(t + 1, -1);
    }
  }
  return made;
}

j2k_params* j2k_params::resolve(int tile, int comp, int inst, bool read_only) {
  // With read_only the governing object is returned as it is. Otherwise a place with no object of
  // its own gets one made, and only instance 0 can be made that way.
  if (tile < -1 || comp < -1 || tile >= num_tiles || comp >= num_comps || inst < 0) return nullptr;
  j2k_params* object = governing(tile, comp);
  if (!object) return nullptr;
  if (!(object->tile_idx == tile && object->comp_idx == comp) && !read_only) {
    if (inst != 0) return nullptr;
    object = make_object(tile, comp);
  }
  while (object && object->inst_idx != inst) object = object->next_instance;
  return object;
}

j2k_params* j2k_params::find_exact(int tile, int comp, int inst) {
  if (tile < -1 || comp < -1 || tile >= num_tiles || comp >= num_comps) return nullptr;
  j2k_params* object = governing(tile, comp);
  // Unlike resolve this never creates anything and returns only an object made for exactly this
  // place.
  if (!object || object->tile_idx != tile || object->comp_idx != comp) return nullptr;
  while (object && object->inst_idx != inst) object = object->next_instance;
  return object;
}

// mark_changed always sets the flag of the head cluster, so this reports a change to any cluster
// of the chain, not just this one.
bool j2k_params::has_changes() const {
  const j2k_params* main = main_object();
  const j2k_params* first = main->cluster_head ? main->cluster_head : main;
  return first->is_changed;
}

int j2k_params::next_specific_tile(int after) {
  const jk_param_table* table = ref_table;
  if (!table) return -1;
  // Finds the smallest tile index above after that has a live entry in this cluster. Pass -1 to
  // get the first; -1 comes back when none is left.
  for (QX_INT32 i = table->lower_bound(after + 1, -1); i < table->count; ++i)
    if (table->entries[i].object && table->entries[i].tile > after) return table->entries[i].tile;
  return -1;
}

// A tile is typical when no cluster has a live entry in its row, so every cluster resolves it to
// main-header objects.
bool j2k_params::check_typical_tile(int tile) {
  for (j2k_params* cluster = find_cluster(nullptr); cluster; cluster = cluster->next_cluster) {
    if (cluster->num_tiles <= 0) continue;
    if (tile < 0 || tile >= cluster->num_tiles)
      j2k_raise_core("Invalid `tile_idx' supplied to `j2k_params::check_typical_tile'.");
    const jk_param_table* table = cluster->ref_table;
    if (!table) continue;
    for (QX_INT32 i = table->lower_bound(tile, -1);
         i < table->count && table->entries[i].tile == tile; ++i)
      if (table->entries[i].object) return false;
  }
  return true;
}

void j2k_params::delete_tile_objects(int tile) {
  for (j2k_params* cluster = find_cluster(nullptr); cluster; cluster = cluster->next_cluster) {
    jk_param_table* table = cluster->ref_table;
    // Only the entries of the given tile are touched, cluster by cluster; clusters without tiles
    // fail the range check and are skipped.
    if (tile < 0 || tile >= cluster->num_tiles || !table) continue;
    // A deleted object leaves its entry cleared in place; a tile object erases the rest of its
    // row, so the walk goes on from the same position.
    for (QX_INT32 at = table->lower_bound(tile, -1);
         at < table->count && table->entries[at].tile == tile; ++at)
      if (j2k_params* doomed = table->entries[at].object) delete doomed;
  }
}

jk_attr_record* j2k_params::checked_attribute(const char* name, int record, int field, access form,
                                              bool for_set) {
  const access_texts& texts = for_set ? kSetTexts : kGetTexts;
  jk_attr_record* attribute = find_attribute(name);
  if (!attribute) raise_ending_x(texts.invalid_name, name);
  // An attribute flagged J2K_ALL_COMPONENTS may be written only in objects that stand for all
  // components.
  if (for_set && (attribute->flags & J2K_ALL_COMPONENTS) && comp_idx != -1)
    raise_ending_n(
        "Attempt to set a non-tile-specific code-stream attribute in a specific "
        "component!\nThe attribute name is",
        name);
  // A negative record reads as absent but cannot be written.
  if (field < 0 || field >= attribute->num_fields || (for_set && record < 0))
    j2k_raise(J2K_CORE_ERROR, {texts.invalid_field, name, "\".\nThe field index is ",
                               j2k_decimal(field).text, "."});
  // The field's pattern token decides which access forms are allowed. Integer access works on
  // every token except 'F', so it can also read 'B' and translator fields.
  char token = *attribute->values[field].pattern;
  if (form == access_int && token == 'F') raise_ending_n(texts.int_on_float, name);
  if (form == access_bool && token != 'B') raise_ending_n(texts.bool_on_other, name);
  if (form == access_float && token != 'F') raise_ending_n(texts.float_on_int, name);
  return attribute;
}

bool j2k_params::get_value(const char* name, int record, int field, access form, jk_attr_value& out,
                           bool allow_inherit, bool allow_extend, bool allow_derived) {
  jk_attr_record* attribute = checked_attribute(name, record, field, form, false);
  // A derived attribute counts as absent unless allow_derived is given, so the read falls through
  // to inheritance.
  if (attribute->num_records > 0 && (!attribute->is_derived || allow_derived)) {
    // With extrapolation, a record past the end reads as the last record; for example, 3 records
    // and a request for record 5 give record 2.
    if (record >= attribute->num_records && allow_extend &&
        (attribute->flags & J2K_CAN_EXTRAPOLATE))
      record = attribute->num_records - 1;
    if (record < 0 || record >= attribute->num_records) return false;
    const jk_attr_value& value = attribute->values[record * attribute->num_fields + field];
    if (!value.is_set) return false;
    out = value;
    return true;
  }
  // Only instance 0 inherits. The tile object is asked without further inheritance, then the
  // main-header component object is asked with it, which in turn can reach the main object.
  if (!allow_inherit || inst_idx != 0) return false;
  if (comp_idx >= 0) {
    j2k_params* tile_object = resolve(tile_idx, -1, 0, true);
    if (tile_object && tile_object != this &&
        tile_object->get_value(name, record, field, form, out, false, allow_extend, allow_derived))
      return true;
  }
  if (tile_idx >= 0) {
    j2k_params* comp_object = resolve(-1, comp_idx, 0, true);
    if (comp_object && comp_object != this)
      return comp_object->get_value(name, record, field, form, out, true, allow_extend,
                                    allow_derived);
  }
  return false;
}

bool j2k_params::get(const char* name, int record, int field, int& value, bool allow_inherit,
                     bool allow_extend, bool allow_derived) {
  jk_attr_value v;
  if (!get_value(name, record, field, access_int, v, allow_inherit, allow_extend, allow_derived))
    return false;
  value = v.ival;
  return true;
}

bool j2k_params::get(const char* name, int record, int field, bool& value, bool allow_inherit,
                     bool allow_extend, bool allow_derived) {
  jk_attr_value v;
  if (!get_value(name, record, field, access_bool, v, allow_inherit, allow_extend, allow_derived))
    return false;
  // set keeps boolean fields at 0 or 1, so any non-zero value means true.
  value = v.ival != 0;
  return true;
}

bool j2k_params::get(const char* name, int record, int field, float& value, bool allow_inherit,
                     bool allow_extend, bool allow_derived) {
  jk_attr_value v;
  if (!get_value(name, record, field, access_float, v, allow_inherit, allow_extend, allow_derived))
    return false;
  value = v.fval;
  return true;
}

// When count exceeds capacity, storage grows to capacity plus count records, e.g. capacity 1 and
// count 3 give room for 4. An attribute without J2K_MULTI_RECORD raises an error instead.
void j2k_params::grow_records(jk_attr_record* attribute, int count) {
  if (count > attribute->capacity) {
    if (!(attribute->flags & J2K_MULTI_RECORD)) {
      j2k_raise(J2K_CORE_ERROR,
                {"Attempting to write multiple records to a code-stream attribute, \"",
                 attribute->name, "\", which can accept only single attributes!"});
    }
    QX_INT64 capacity = static_cast<QX_INT64>(attribute->capacity) + count;
    QX_INT64 entries = capacity * attribute->num_fields;
    if (entries > 0x7FFFFFFF / static_cast<QX_INT64>(sizeof(jk_attr_value)))
      j2k_raise_core("Too many records in a code-stream attribute.");
    auto* values = static_cast<jk_attr_value*>(
        QX_AllocateArray(static_cast<QX_SIZE>(entries), sizeof(jk_attr_value), 0));
    if (!values) j2k_raise_core("Out of memory storing code-stream parameters.");
    // The whole old capacity is copied; the added records are filled in below.
    int old_entries = attribute->capacity * attribute->num_fields;
    for (int i = 0; i < old_entries; ++i) values[i] = attribute->values[i];
    QX_Free(attribute->values, 0);
    attribute->values = values;
    attribute->capacity = static_cast<QX_INT32>(capacity);
  }
  // Added records copy the last existing record (its tokens) with nothing set.
  int fields = attribute->num_fields;
  // With no records yet, record 0 is copied onto itself, which keeps the tokens that add_attribute
  // set up.
  int from = attribute->num_records > 0 ? attribute->num_records - 1 : 0;
  for (int r = attribute->num_records; r < count; ++r)
    for (int f = 0; f < fields; ++f) {
      attribute->values[r * fields + f] = attribute->values[from * fields + f];
      attribute->values[r * fields + f].is_set = false;
    }
  attribute->num_records = count;
}

// Sets the flag on this object, its instance head, the cluster's main object and the head cluster.
// An object whose flag is already set returns at once.
void j2k_params::mark_changed() {
  if (is_changed) return;
  is_changed = true;
  instance_head->is_changed = true;
  j2k_params* main = main_object();
  main->is_changed = true;
  if (main->cluster_head) main->cluster_head->is_changed = true;
}

jk_attr_value& j2k_params::prepare_set(const char* name, int record, int field, access form,
                                       bool& record_added, jk_attr_record*& attribute) {
  attribute = checked_attribute(name, record, field, form, true);
  record_added = false;
  // Writing past the last record adds records up to it; for example, writing record 2 of an empty
  // attribute makes 3 records, the first two unset.
  if (record >= attribute->num_records) {
    grow_records(attribute, record + 1);
    record_added = true;
  }
  return attribute->values[record * attribute->num_fields + field];
}

void j2k_params::set(const char* name, int record, int field, int value) {
  bool added;
  jk_attr_record* attribute;
  jk_attr_value& slot = prepare_set(name, record, field, access_int, added, attribute);
  const char* token = slot.pattern;
  if (*token == 'B' && value != 0 && value != 1)
    raise_ending_n(
        "Attempting to set a boolean code-stream parameter attribute field with an "
        "integer not equal to 0 or 1!\nThe attribute name is",
        name);
  // An enumeration value must equal one entry. A flag-set value must be exactly the union of the
  // entries wholly contained in it: with flags 1, 2 and 4, the value 5 passes and 8 is rejected,
  // while 0 always passes.
  if (*token == '(') {
    bool found = false;
    for_each_translator(token, [&](const char*, int v) { found = found || v == value; });
    if (!found)
      raise_ending_n(
          "Attempting to set a code-stream attribute field using an integer value "
          "which does not match any of the defined translation values for the field!\n"
          "The attribute name is",
          name);
  }
  if (*token == '[') {
    int covered = 0;
    for_each_translator(token, [&](const char*, int v) {
      if ((v & value) == v) covered |= v;
    });
    if (covered != value)
      raise_ending_n(
          "Attempting to set a code-stream attribute field using an integer value "
          "which is incompatible with the flags defined for the field!\n"
          "The attribute name is",
          name);
  }
  // The change mark follows only a real change: a new record, a first write or a different value.
  if (added || !slot.is_set || slot.ival != value) mark_changed();
  slot.ival = value;
  slot.is_set = true;
  is_empty = false;
}

void j2k_params::set(const char* name, int record, int field, bool value) {
  bool added;
  jk_attr_record* attribute;
  jk_attr_value& slot = prepare_set(name, record, field, access_bool, added, attribute);
  int v = value ? 1 : 0;
  if (added || !slot.is_set || slot.ival != v) mark_changed();
  slot.ival = v;
  slot.is_set = true;
  is_empty = false;
}

void j2k_params::set(const char* name, int record, int field, double value) {
  bool added;
  jk_attr_record* attribute;
  jk_attr_value& slot = prepare_set(name, record, field, access_float, added, attribute);
  auto v = static_cast<float>(value);
  // The value is narrowed to float first, so the change test compares what is stored.
  if (added || !slot.is_set || slot.fval != v) mark_changed();
  slot.fval = v;
  slot.is_set = true;
  is_empty = false;
}

int j2k_params::count_records(const char* name) {
  jk_attr_record* attribute = find_attribute(name);
  // -1 tells an unknown name apart from an attribute with 0 records.
  return attribute ? attribute->num_records : -1;
}

void j2k_params::set_derived(const char* name) {
  jk_attr_record* attribute = find_attribute(name);
  if (!attribute)
    j2k_raise(J2K_CORE_ERROR, {"Invalid attribute name, \"", name,
                               "\", supplied to the `j2k_params::set_derived' function."});
  // textualize skips a derived attribute when asked to, and get_value treats it as absent unless
  // allow_derived is given.
  attribute->is_derived = true;
}

void j2k_params::clear_attribute(jk_attr_record* attribute) {
  // Only the set flags are cleared; the storage and its capacity stay for later writes.
  if (attribute->num_records <= 0) return;
  mark_changed();
  for (int i = 0; i < attribute->num_records * attribute->num_fields; ++i)
    attribute->values[i].is_set = false;
  attribute->num_records = 0;
}

void j2k_params::delete_unparsed_attribute(const char* name) {
  jk_attr_record* attribute = find_attribute(name);
  if (!attribute)
    j2k_raise_core(
        "Attempting to delete a non-existent attribute with "
        "\"j2k_params::delete_unparsed_attribute\".");
  clear_attribute(attribute);
  // Only the head of an instance chain goes on to its other instances and to the objects beneath
  // it; any other instance clears only itself.
  if (instance_head != this) return;
  for (j2k_params* inst = next_instance; inst; inst = inst->next_instance)
    if (jk_attr_record* a = inst->find_attribute(name)) inst->clear_attribute(a);
  if (!ref_table || comp_idx != -1) return;
  // Objects beneath this one: its row, and for the main object the tile objects too.
  jk_param_table* table = ref_table;
  // Recurses into the live entries of this object's row with comp >= 0. For the main object it
  // also recurses into each tile object, which then handles its own row.
  for (QX_INT32 i = table->lower_bound(tile_idx, 0);
       i < table->count && table->entries[i].tile == tile_idx; ++i)
    if (j2k_params* object = table->entries[i].object) object->delete_unparsed_attribute(name);
  if (tile_idx == -1)
    for (QX_INT32 i = table->lower_bound(0, -1); i < table->count; ++i)
      if (table->entries[i].comp == -1 && table->entries[i].object)
        table->entries[i].object->delete_unparsed_attribute(name);
}

bool j2k_params::accept_marker_segment(int code, QX_INT32 length, const QX_BYTE* bytes, int tile,
                                       int tpart_idx) {
  // Offers the segment to each cluster in chain order, and the first cluster that owns it decides
  // the result. comp starts at -1 and is then used as owns_marker leaves it.
  for (j2k_params* cluster = find_cluster(nullptr); cluster; cluster = cluster->next_cluster) {
    // Clusters without tile diversity (num_tiles 0) skip every segment whose tile is 0 or more.
    if (cluster->num_tiles <= tile) continue;
    int comp = -1;
    if (!cluster->owns_marker(code, length, bytes, comp)) continue;
    j2k_params* object = cluster->resolve(tile, comp, 0, false);
    while (object && object->is_marked) object = object->next_instance;
    if (!object) return false;
    if (!object->read_marker(code, length, bytes, tpart_idx)) return false;
    object->is_marked = true;
    if (object->allow_insts) object->add_instance();
    object->is_empty = false;
    return true;
  }
  return false;
}

// Writes one line per attribute that has records. For example, two records of two fields come out
// as name:T2C1={3,yes},{4,no}, and single-field records have no braces.
void j2k_params::textualize(j2k_message& message, bool skip_derived) {
  for (jk_attr_record* attribute = attributes; attribute; attribute = attribute->next) {
    if (attribute->num_records <= 0 || (skip_derived && attribute->is_derived)) continue;
    message.write_text(attribute->name);
    if (tile_idx >= 0 || comp_idx >= 0) {
      message.write_text(":");
      if (tile_idx >= 0) {
        message.write_text("T");
        write_int(message, tile_idx);
      }
      if (comp_idx >= 0) {
        message.write_text("C");
        write_int(message, comp_idx);
      }
    }
    message.write_text("=");
    for (int r = 0; r < attribute->num_records; ++r) {
      if (r > 0) message.write_text(",");
      if (attribute->num_fields > 1) message.write_text("{");
      for (int f = 0; f < attribute->num_fields; ++f) {
        if (f > 0) message.write_text(",");
        const jk_attr_value& value = attribute->values[r * attribute->num_fields + f];
        if (!value.is_set) {
          j2k_raise(J2K_CORE_ERROR,
                    {"Attempting to textualize a code-stream parameter attribute, which has only "
                     "partially been set!\nError occurred in attribute \"",
                     attribute->name, "\" in field ", j2k_decimal(f).text, " of record ",
                     j2k_decimal(r).text, "."});
        }
        switch (*value.pattern) {
          case 'I': write_int(message, value.ival); break;
          case 'F': write_float(message, value.fval); break;
          case 'B': message.write_text(value.ival ? "yes" : "no"); break;
          // Each visited name overwrites chosen until a matching entry stops the copying.
          case '(': {
            char chosen[80] = "";
            bool found = false;
            for_each_translator(value.pattern, [&](const char* name, int v) {
              if (found) return;
              std::snprintf(chosen, sizeof(chosen), "%s",
                            name);  // the last entry when none matches
              found = v == value.ival;
            });
            message.write_text(chosen);
            break;
          }
          // Flag sets write 0 for no flags. Otherwise they write the names of all non-zero entries
          // wholly contained in the value, joined by commas; with A=1 and B=2, the value 3 writes
          // A,B.
          default: {
            if (value.ival == 0) {
              message.write_text("0");
              break;
            }
            bool first = true;
            for_each_translator(value.pattern, [&](const char* name, int v) {
              if (v == 0 || (v & value.ival) != v) return;
              if (!first) message.write_text(",");
              message.write_text(name);
              first = false;
            });
            break;
          }
        }
      }
      if (attribute->num_fields > 1) message.write_text("}");
    }
    message.write_text("\n");
  }
}

void j2k_params::textualize_all(j2k_message& message, int first_tile, int last_tile,
                                bool own_only) {
  // Clamps the tile range to -1 through num_tiles-1. A tile object writes only itself, and only
  // when its tile lies in the range.
  int first = first_tile < -1 ? -1 : first_tile;
  int last = last_tile >= num_tiles ? num_tiles - 1 : last_tile;
  bool write = true;
  if (tile_idx >= 0) {
    write = tile_idx >= first && tile_idx <= last;
    first = last = tile_idx;
  }
  // A further instance writes only itself.
  if (write && inst_idx != 0) {
    textualize(message, own_only);
    return;
  }
  int first_comp = comp_idx >= 0 ? comp_idx : -1;
  int last_comp = comp_idx >= 0 ? comp_idx : num_comps - 1;
  auto write_instances = [&](j2k_params* object) {
    for (; object; object = object->next_instance) object->textualize(message, own_only);
  };
  // With own_only, derived attributes are skipped and only objects made for their own place are
  // written. Otherwise every place in range is resolved read-only, so at a place without its own
  // object the governing object is written.
  if (write && own_only) {
    // Only objects made for their entry: the main object and the table, in tile-component order.
    if (first == -1 && first_comp == -1) write_instances(main_object());
    for (QX_INT32 i = 0; ref_table && i < ref_table->count; ++i) {
      j2k_params* object = ref_table->entries[i].object;
      if (object && object->tile_idx >= first && object->tile_idx <= last &&
          object->comp_idx >= first_comp && object->comp_idx <= last_comp)
        write_instances(object);
    }
  } else if (write) {
    for (int t = first; t <= last; ++t)
      for (int c = first_comp; c <= last_comp; ++c) write_instances(resolve(t, c, 0, true));
  }
  // The head cluster then walks the other clusters with the caller's original range.
  if (cluster_head == this)
    for (j2k_params* cluster = next_cluster; cluster; cluster = cluster->next_cluster)
      cluster->textualize_all(message, first_tile, last_tile, own_only);
}

// Clearing ref_table first sends the destructor down its detached path, which frees only
// attributes and further instances and leaves the table alone.
void j2k_params::destroy_detached(j2k_params* object) {
  object->ref_table = nullptr;
  delete object;
}

void j2k_params::unlink_from_table() {
  jk_param_table* table = ref_table;
  // A tile object takes its row with it, a main-header component object its column; what they
  // governed stays cleared.
  if (tile_idx >= 0 && comp_idx == -1) {
    // Erasing goes on at the same index because erase moves the next entry into it. The tile
    // object's own entry at comp -1 lies before this start and is kept.
    QX_INT32 at = table->lower_bound(tile_idx, 0);
    while (at < table->count && table->entries[at].tile == tile_idx) {
      j2k_params* object = table->entries[at].object;
      table->erase(at);
      if (object) destroy_detached(object);
    }
  } else if (tile_idx == -1 && comp_idx >= 0) {
    for (QX_INT32 i = table->lower_bound(0, -1); i < table->count;) {
      j2k_params* object = table->entries[i].object;
      if (table->entries[i].comp != comp_idx) {
        ++i;
        continue;
      }
      table->erase(i);
      if (object) destroy_detached(object);
    }
  }
  // This object's own place stays as a cleared entry, so governing returns null there and for what
  // it governed.
  table->put(tile_idx, comp_idx, nullptr);
}

j2k_params::~j2k_params() {
  while (attributes) {
    jk_attr_record* next = attributes->next;
    QX_Free(attributes->values, 0);
    QX_Free(attributes, 0);
    attributes = next;
  }
  // A further instance is owned by its head, so it only leaves the chain.
  if (instance_head != this) {
    // A further instance leaves the chain.
    j2k_params* scan = instance_head;
    while (scan && scan->next_instance != this) scan = scan->next_instance;
    if (scan) scan->next_instance = next_instance;
    return;
  }
  // The head deletes its further instances. Each one is first made a detached head of its own, so
  // its destructor does not walk back into this chain.
  while (next_instance) {
    j2k_params* doomed = next_instance;
    next_instance = doomed->next_instance;
    doomed->instance_head = doomed;
    doomed->next_instance = nullptr;
    destroy_detached(doomed);
  }
  // A non-main object leaves the table; one that is already detached has no table to touch.
  if (!is_main_object()) {
    if (ref_table) unlink_from_table();  // else detached: owns nothing else
    return;
  }
  if (jk_param_table* table = ref_table) {
    // Every object of the table belongs to the main object.
    ref_table = nullptr;
    // Entries are taken from the end, so nothing shifts. ref_table is already null, so no
    // destroyed object's path reaches the table.
    while (table->count > 0) {
      j2k_params* object = table->entries[--table->count].object;
      if (object) destroy_detached(object);
    }
    delete table;
  }
  // The head cluster deletes the later clusters. Each one is cut from the chain first, so its own
  // destructor skips the chain walk.
  if (cluster_head == this) {
    while (next_cluster) {
      j2k_params* doomed = next_cluster;
      next_cluster = doomed->next_cluster;
      doomed->next_cluster = nullptr;
      doomed->cluster_head = nullptr;
      delete doomed;
    }
  } else if (cluster_head) {
    // A later cluster leaves the chain.
    j2k_params* scan = cluster_head;
    while (scan && scan->next_cluster != this) scan = scan->next_cluster;
    if (scan) scan->next_cluster = next_cluster;
  }
}

// The base class has nothing to copy.
void j2k_params::copy_transformed(j2k_params*, int, int, bool, bool, bool) {}

// The base class writes nothing and reports 0 bytes.
int j2k_params::write_marker(jk_marker_output*, j2k_params*, int) { return 0; }
