#ifndef JPX_JK_LINE_BUFFER_H_
#define JPX_JK_LINE_BUFFER_H_

#include "base/base_types.h"
#include "base/memory_manager.h"

class jk_line_buffer;

// Base of the line-pulling stages (block decoding, wavelet synthesis).
class j2k_pull_ifc_base : public CQX_Object {
 public:
  virtual ~j2k_pull_ifc_base() {}
  virtual void pull(jk_line_buffer& line, bool allow_exchange) = 0;
};

// One block from which every line of a tile is carved, so pulling a line allocates nothing.
class jk_sample_store {
 public:
  jk_sample_store() = default;
  jk_sample_store(const jk_sample_store&) = delete;
  jk_sample_store& operator=(const jk_sample_store&) = delete;
  ~jk_sample_store();

  // Adds bytes to the reserved total; raises an error when the total would pass 31 bits.
  void reserve(QX_INT32 bytes);
  // Makes the reserved total available and restarts the running offset: the block in hand when it
  // is large enough, else a new one in its place. False when the memory cannot be had.
  bool allocate();
  // Forgets every reservation, keeping the block for the next allocate().
  void restart();
  // Frees the block and forgets every reservation.
  void reset();
  // The next `bytes` of the block; raises an error when more is asked than was reserved.
  QX_BYTE* take(QX_INT32 bytes);

  QX_INT32 reserved_bytes() const { return reserved_; }
  QX_INT32 offset_bytes() const { return offset_; }
  // Blocks allocated over the store's life.
  QX_INT32 blocks_allocated() const { return blocks_allocated_; }

 private:
  QX_INT32 reserved_ = 0;
  QX_INT32 offset_ = 0;
  QX_INT32 allocated_ = 0;  // lines reserved after allocate() cannot be taken
  QX_INT32 capacity_ = 0;   // bytes of the block
  QX_INT32 blocks_allocated_ = 0;
  QX_BYTE* block_ = nullptr;
};

// A line of samples: 16-bit integers (fixed-point when irreversible), 32-bit integers (reversible)
// or single-precision floats (irreversible). Room for 4 16-bit or 2 32-bit samples precedes
// sample 0 and at least 8 samples follow the last one.
class jk_line_buffer {
 public:
  jk_line_buffer() = default;
  jk_line_buffer(const jk_line_buffer&) = delete;
  jk_line_buffer& operator=(const jk_line_buffer&) = delete;

  // Reserves the line's bytes in the store; raises an error for a negative or huge width.
  void pre_create(jk_sample_store* store, QX_INT32 line_width, bool reversible, bool use_16bit);
  // Takes the reserved bytes from the (allocated) store.
  void create();
  // Forgets the line (the store keeps its memory).
  void destroy();

  QX_INT32 get_width() const { return width; }
  bool reversible() const { return is_reversible; }
  bool uses_16bit() const { return is_16bit; }
  bool created() const { return is_created; }

  // Null unless the line was created in that form.
  QX_INT16* get_buf16() const {
    return is_created && is_16bit ? static_cast<QX_INT16*>(samples_) : nullptr;
  }
  QX_INT32* get_buf32() const {
    return is_created && !is_16bit && is_reversible ? static_cast<QX_INT32*>(samples_) : nullptr;
  }
  float* get_floats() const {
    return is_created && !is_16bit && !is_reversible ? static_cast<float*>(samples_) : nullptr;
  }

  // Bytes that a line of this width and sample size takes from the store.
  static QX_INT32 bytes_for(QX_INT32 line_width, bool use_16bit);

 private:
  QX_INT32 width = 0;
  bool is_reversible = false;
  bool is_16bit = false;
  bool is_reserved = false;
  bool is_created = false;
  jk_sample_store* store_ = nullptr;
  void* samples_ = nullptr;
};

#endif  // JPX_JK_LINE_BUFFER_H_
