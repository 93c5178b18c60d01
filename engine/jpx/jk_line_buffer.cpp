/*
 * Implements the sample store and the line buffers carved from it. Each line's pre_create adds its
 * byte count to a shared store, allocate then provides one block of the reserved total, and each
 * create takes that line's bytes from the block in order. Lines must therefore be pre-created
 * before allocate and created after it. restart drops the reservations but keeps the block for
 * reuse, while reset frees it.
 */
#include "jpx/jk_line_buffer.h"

#include "jpx/j2k_messages.h"

namespace {
// Keeps every reserved total within a signed 32-bit byte count.
const QX_INT32 kMaxStoreBytes = 0x7FFFFFF0;
}

jk_sample_store::~jk_sample_store() { reset(); }

void jk_sample_store::reserve(QX_INT32 bytes) {
  // The limit is tested as a difference so that adding to reserved_ cannot overflow.
  if (bytes < 0 || bytes > kMaxStoreBytes - reserved_)
    j2k_raise_core("Line buffers of a tile need more memory than can be addressed.");
  reserved_ += bytes;
}

bool jk_sample_store::allocate() {
  offset_ = 0;
  allocated_ = 0;
  if (reserved_ > capacity_) {
    // The old block is freed first, so a failed allocation leaves block_ null and capacity_ zero.
    if (block_) QX_Free(block_, 0);
    block_ = static_cast<QX_BYTE*>(QX_AllocateArray(static_cast<QX_SIZE>(reserved_), 1, 0));
    capacity_ = block_ ? reserved_ : 0;
    if (!block_) return false;
    blocks_allocated_++;
  }
  allocated_ = reserved_;
  return true;
}

void jk_sample_store::restart() {
  reserved_ = 0;
  offset_ = 0;
  allocated_ = 0;
}

void jk_sample_store::reset() {
  if (block_) QX_Free(block_, 0);
  block_ = nullptr;
  capacity_ = 0;
  restart();
}

QX_BYTE* jk_sample_store::take(QX_INT32 bytes) {
  if (!block_ || bytes < 0 || bytes > allocated_ - offset_)
    j2k_raise_core("Attempting to create a line buffer that was not reserved.");
  QX_BYTE* result = block_ + offset_;
  offset_ += bytes;
  return result;
}

QX_INT32 jk_line_buffer::bytes_for(QX_INT32 line_width, bool use_16bit) {
  // Adds 8 trailing samples and rounds up to 8 bytes, then the final 8 bytes lead sample 0. For
  // example, width 100 at 16 bits gives 216, so 224 in total; at 32 bits it gives 432, so 440.
  QX_INT64 sample_bytes = (static_cast<QX_INT64>(line_width) + 8) * (use_16bit ? 2 : 4);
  sample_bytes = (sample_bytes + 7) & ~static_cast<QX_INT64>(7);
  QX_INT64 total = sample_bytes + 8;
  if (line_width < 0 || total > kMaxStoreBytes) j2k_raise_core("Illegal line buffer width.");
  return static_cast<QX_INT32>(total);
}

void jk_line_buffer::pre_create(jk_sample_store* sample_store, QX_INT32 line_width, bool reversible,
                                bool use_16bit) {
  if (is_reserved || is_created) j2k_raise_core("Attempting to reserve a line buffer twice.");
  QX_INT32 bytes = bytes_for(line_width, use_16bit);
  sample_store->reserve(bytes);
  width = line_width;
  is_reversible = reversible;
  is_16bit = use_16bit;
  is_reserved = true;
  store_ = sample_store;
}

void jk_line_buffer::create() {
  if (!is_reserved || is_created || !store_)
    j2k_raise_core("Attempting to create a line buffer that was not reserved.");
  // Recomputed from the same width and size, so the take equals the reservation.
  QX_BYTE* space = store_->take(bytes_for(width, is_16bit));
  samples_ = space + 8;
  is_created = true;
}

void jk_line_buffer::destroy() {
  width = 0;
  is_reversible = is_16bit = is_reserved = is_created = false;
  store_ = nullptr;
  samples_ = nullptr;
}
