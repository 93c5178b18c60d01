#ifndef JPX_J2K_PARAMS_H_
#define JPX_J2K_PARAMS_H_

#include "base/base_types.h"
#include "base/memory_manager.h"
#include "jpx/jk_array.h"

class j2k_message;
class jk_marker_output;
class jk_param_table;

// Attribute flags.
#define J2K_MULTI_RECORD 1     // several records allowed
#define J2K_CAN_EXTRAPOLATE 2  // a record index past the last reads the last record
#define J2K_ALL_COMPONENTS 4   // same for all components: not settable in a component object

// One field's value, with the pattern token that describes it.
struct jk_attr_value {
  union {
    QX_INT32 ival;
    float fval;
  };
  const char* pattern;
  bool is_set;
};

// A named attribute of a parameter object: records of one or more fields.
struct jk_attr_record {
  const char* name;
  const char* description;
  QX_UINT32 flags;
  const char* pattern;
  QX_INT32 num_fields;
  QX_INT32 num_records;
  jk_attr_value* values;  // capacity x num_fields, record-major
  bool is_derived;
  jk_attr_record* next;
  QX_INT32 capacity;
};

// Base of the code-stream parameter classes. Objects of one class form a cluster (one main-header
// object plus tile, component and tile-component objects and extra instances), clusters are
// chained behind the SIZ object, and values not set in an object are inherited from the tile,
// then the component, then the main header. Errors raise j2k_error (they throw).
class j2k_params : public CQX_Object {
 public:
  j2k_params(const char* cluster_name, bool allow_tiles, bool allow_comps, bool allow_insts);
  j2k_params(const j2k_params&) = delete;
  j2k_params& operator=(const j2k_params&) = delete;

  // A fresh, unlinked object of the same class with its attributes defined, or null.
  virtual j2k_params* new_object() = 0;
  virtual ~j2k_params();
  // Copies the source's own values (no inheritance) for a code-stream with `skip_components`
  // leading components dropped, `discard_levels` resolution levels removed and the canvas
  // transposed and/or flipped.
  virtual void copy_transformed(j2k_params* source, int skip_components, int discard_levels,
                                bool transpose, bool vflip, bool hflip);
  // Writes the marker segment to `out` (only measures it when `out` is null) and returns its
  // length in bytes with marker code and length field; 0 when there is nothing to write, or when
  // nothing differs from `ref`, the object that governs the same data one level up.
  virtual int write_marker(jk_marker_output* out, j2k_params* ref, int tpart_idx);
  // True when the marker belongs to this class; sets the component the segment addresses.
  virtual bool owns_marker(int code, QX_INT32 length, const QX_BYTE* bytes, int& comp_idx) = 0;
  // Parses a segment body into this object; false when it does not belong here.
  virtual bool read_marker(int code, QX_INT32 length, const QX_BYTE* bytes, int tpart_idx) = 0;
  // Completes derived values once all parameters are known.
  virtual void finalize() {}

  // Definition; a malformed pattern throws the pattern text.
  void add_attribute(const char* name, const char* description, const char* pattern,
                     QX_UINT32 flags);

  // Cluster structure.
  void link(j2k_params* existing, int tile, int comp, int tiles, int comps);
  j2k_params* add_instance();
  j2k_params* find_cluster(const char* name);
  j2k_params* find_cluster_at(int index);
  j2k_params* resolve(int tile, int comp, int inst, bool read_only);
  j2k_params* find_exact(int tile, int comp, int inst);
  bool has_changes() const;
  bool check_typical_tile(int tile);
  // Deletes the objects that tile `tile` has of its own in every cluster (with their further
  // instances); its entries stay cleared.
  void delete_tile_objects(int tile);

  // Values.
  bool get(const char* name, int record, int field, int& value, bool allow_inherit = true,
           bool allow_extend = true, bool allow_derived = true);
  bool get(const char* name, int record, int field, bool& value, bool allow_inherit = true,
           bool allow_extend = true, bool allow_derived = true);
  bool get(const char* name, int record, int field, float& value, bool allow_inherit = true,
           bool allow_extend = true, bool allow_derived = true);
  void set(const char* name, int record, int field, int value);
  void set(const char* name, int record, int field, bool value);
  void set(const char* name, int record, int field, double value);
  void set_derived(const char* name);
  void delete_unparsed_attribute(const char* name);
  // Records of an attribute written so far in this object (no inheritance); -1 when undefined.
  int count_records(const char* name);

  // The lowest tile above `after` that has objects of its own in this cluster, or -1.
  int next_specific_tile(int after);

  // Reads a marker segment into the object of the class that owns it.
  bool accept_marker_segment(int code, QX_INT32 length, const QX_BYTE* bytes, int tile,
                             int tpart_idx);

  // Text.
  void textualize(j2k_message& message, bool skip_derived);
  // All objects of the tiles in range (-1 is the main header); on the first cluster's main
  // object, every following cluster too. With `own_only`, only objects made for their entry, and
  // without derived values.
  void textualize_all(j2k_message& message, int first_tile, int last_tile, bool own_only);

  int get_tile_idx() const { return tile_idx; }
  int get_comp_idx() const { return comp_idx; }
  int get_inst_idx() const { return inst_idx; }
  int get_num_tiles() const { return num_tiles; }
  int get_num_comps() const { return num_comps; }
  const char* get_cluster_name() const { return cluster_name; }
  bool empty() const { return is_empty; }
  bool marked() const { return is_marked; }

 protected:
  const char* cluster_name;
  QX_INT32 tile_idx = -1;
  QX_INT32 comp_idx = -1;
  QX_INT32 inst_idx = 0;
  QX_INT32 num_tiles = 0;
  QX_INT32 num_comps = 0;
  bool allow_tiles;
  bool allow_comps;
  bool allow_insts;
  j2k_params* cluster_head;
  j2k_params* next_cluster = nullptr;
  // Objects of the cluster, shared by all of them and owned by the main object; null before
  // linking (the object then governs itself).
  jk_param_table* ref_table = nullptr;
  j2k_params* instance_head;
  j2k_params* next_instance = nullptr;
  jk_attr_record* attributes = nullptr;
  bool is_empty = true;
  bool is_changed = false;
  bool is_marked = false;

 private:
  enum access { access_int, access_bool, access_float };
  jk_attr_record* find_attribute(const char* name);
  // The attribute `name` after the checks of name, field and access form; raises an error when one
  // fails. Writing (`for_set`) also checks the record and the component.
  jk_attr_record* checked_attribute(const char* name, int record, int field, access form,
                                    bool for_set);
  bool get_value(const char* name, int record, int field, access form, jk_attr_value& out,
                 bool allow_inherit, bool allow_extend, bool allow_derived);
  jk_attr_value& prepare_set(const char* name, int record, int field, access form,
                             bool& record_added, jk_attr_record*& attribute);
  void mark_changed();
  void grow_records(jk_attr_record* attribute, int count);
  void clear_attribute(jk_attr_record* attribute);
  bool is_main_object() const;
  j2k_params* main_object() const;
  // The object that governs (tile, comp) under the cluster's lookup rules.
  j2k_params* governing(int tile, int comp) const;
  j2k_params* make_object(int tile, int comp);
  void unlink_from_table();
  void delete_beneath();
  static void destroy_detached(j2k_params* object);
};

// A marker segment assembled before any byte goes out, so that a failed check writes nothing.
class jk_segment_builder {
 public:
  explicit jk_segment_builder(int code);
  void put_byte(QX_UINT32 value);
  void put_word(QX_UINT32 value);
  void put_dword(QX_UINT32 value);
  // Fills in the length field and hands the bytes to `out` when there is one; returns the length
  // of the whole segment with marker code and length field.
  int finish(jk_marker_output* out);

 private:
  jk_array<QX_BYTE> bytes_;
};

// Unsigned big-endian value of 1 to 4 bytes; throws the cursor (const QX_BYTE*) when fewer bytes
// remain.
QX_UINT32 read_big_endian(const QX_BYTE*& cursor, const QX_BYTE* end, int num_bytes);

// Least common multiple of two positive integers (0 when it does not fit in 32 bits).
QX_INT64 j2k_lcm(QX_INT64 a, QX_INT64 b);
// Exponent of a power of two, or -1 for a value that is not one.
int j2k_exact_log2(QX_INT64 value);

#endif  // JPX_J2K_PARAMS_H_
