/*
 * Stores fixed-size units in segments, reached from root_ through index nodes of fan_out child
 * pointers; at depth 0 the root is the only segment. GetAt walks down by dividing the segment
 * number by powers of the fan-out. Add fills the last segment, then links a new one, putting a new
 * top node over the tree when it is full. VisitSubtree and FreeSubtree recurse over the same
 * shape, and count_ alone tells how much of the last segment is in use.
 */
#include "base/chunked_array.h"

#include <climits>
#include <cstring>

#include "base/allocator_calls.h"

namespace {
// fan-out >= 2 and at most INT_MAX units keep the tree far below this depth.
constexpr int kMaxDepth = 64;
}  // namespace

// Out-of-range segment sizes and fan-outs are stored as 0, which Usable rejects, so Add then
// returns null.
CQX_ChunkedArray::CQX_ChunkedArray(int unit_size, int units_per_segment, int fan_out,
                                   QX_Allocator* allocator)
    : allocator_(allocator),
      unit_size_(unit_size),
      units_per_segment_(units_per_segment > 0 && units_per_segment <= 0xFFFF
                             ? static_cast<uint16_t>(units_per_segment)
                             : 0),
      fan_out_(fan_out >= 2 && fan_out <= 0xFF ? static_cast<uint8_t>(fan_out) : 0) {}

CQX_ChunkedArray::~CQX_ChunkedArray() { RemoveAll(); }

void** CQX_ChunkedArray::NewIndexNode() {
  auto** node = static_cast<void**>(
      QX_AllocatorAllocate(allocator_, QX_CheckedBytes(fan_out_, sizeof(void*))));
  // Children start null: FreeSubtree skips null slots, and Add creates a node wherever it finds
  // one missing.
  if (node) std::memset(node, 0, fan_out_ * sizeof(void*));
  return node;
}

void* CQX_ChunkedArray::GetAt(int index) const {
  if (index < 0 || index >= count_) return nullptr;
  const int per_segment = units_per_segment_;
  auto* root = static_cast<unsigned char*>(root_);
  const size_t unit_offset = static_cast<size_t>(index % per_segment) * unit_size_;
  // At depth 0 the root is the single segment, and the index is below units_per_segment_, since a
  // second segment raises the depth.
  if (depth_ == 0) return root + static_cast<size_t>(index) * unit_size_;
  uint32_t s = static_cast<uint32_t>(index / per_segment);
  uint32_t f = 1;
  // f becomes fan_out to the power depth - 1, the number of segments under each slot of the root.
  for (int level = 1; level < depth_; ++level) f *= fan_out_;
  void** node = static_cast<void**>(root_);
  // With 16 units per segment, fan-out 4 and depth 2, index 100 lies in segment 6. That is the
  // root's slot 1, then that node's slot 2, at unit 4 of the segment.
  for (int level = 1; level < depth_; ++level) {
    node = static_cast<void**>(node[s / f]);
    s %= f;
    f /= fan_out_;
  }
  return static_cast<unsigned char*>(node[s % fan_out_]) + unit_offset;
}

void* CQX_ChunkedArray::Add() {
  if (!Usable() || count_ == INT_MAX) return nullptr;
  const int per_segment = units_per_segment_;
  // A partly filled last segment takes the unit without walking the tree.
  if (count_ % per_segment != 0) {
    unsigned char* unit = last_segment_ + static_cast<size_t>(count_ % per_segment) * unit_size_;
    ++count_;
    return unit;
  }
  void* segment = QX_AllocatorAllocate(allocator_, QX_CheckedBytes(per_segment, unit_size_));
  if (!segment) return nullptr;
  if (!root_) {
    root_ = segment;
    depth_ = 0;
  } else if (depth_ == 0) {
    void** node = NewIndexNode();
    if (!node) {
      QX_AllocatorFree(allocator_, segment);
      return nullptr;
    }
    node[0] = root_;
    node[1] = segment;
    root_ = node;
    depth_ = 1;
  } else {
    const uint32_t s = static_cast<uint32_t>(count_ / per_segment);
    uint64_t capacity = per_segment;
    for (int level = 0; level < depth_; ++level) capacity *= fan_out_;
    void** new_top = nullptr;
    int depth = depth_;
    // The tree is full when count_ equals the units per segment times the fan-out to the power of
    // the depth. A new top then takes the old root as its slot 0; with 16 and 4 at depth 1, this
    // happens at 64 units.
    if (capacity == static_cast<uint64_t>(count_)) {
      // The depth limit also keeps the created_ arrays below large enough for every level.
      if (depth_ + 1 >= kMaxDepth || !(new_top = NewIndexNode())) {
        QX_AllocatorFree(allocator_, segment);
        return nullptr;
      }
      new_top[0] = root_;
      ++depth;
    }
    // Walk down to the index node that holds segment s, creating the nodes that are missing; on a
    // failure everything made here is undone.
    void** created_parent[kMaxDepth];
    uint32_t created_slot[kMaxDepth];
    int created_count = 0;
    uint32_t f = 1;
    for (int level = 1; level < depth; ++level) f *= fan_out_;
    void** node = new_top ? new_top : static_cast<void**>(root_);
    uint32_t rest = s;
    bool failed = false;
    for (int level = 1; level < depth; ++level) {
      const uint32_t slot = rest / f;
      if (!node[slot]) {
        void** child = NewIndexNode();
        if (!child) {
          failed = true;
          break;
        }
        node[slot] = child;
        created_parent[created_count] = node;
        created_slot[created_count] = slot;
        ++created_count;
      }
      node = static_cast<void**>(node[slot]);
      rest %= f;
      f /= fan_out_;
    }
    if (failed) {
      // Nodes made here are freed and their slots cleared, newest first. root_ and depth_ are
      // still unchanged, so the array is as it was.
      for (int i = created_count; i-- > 0;) {
        QX_AllocatorFree(allocator_, created_parent[i][created_slot[i]]);
        created_parent[i][created_slot[i]] = nullptr;
      }
      QX_AllocatorFree(allocator_, new_top);
      QX_AllocatorFree(allocator_, segment);
      return nullptr;
    }
    node[rest % fan_out_] = segment;
    // root_ and depth_ change only after the segment is linked, so any failure above leaves the
    // old tree in use.
    if (new_top) {
      root_ = new_top;
      depth_ = static_cast<uint8_t>(depth);
    }
  }
  ++count_;
  last_segment_ = static_cast<unsigned char*>(segment);
  return segment;
}

void* CQX_ChunkedArray::VisitSubtree(void* node, int level, int& remaining, Predicate predicate,
                                     void* user_data) const {
  if (!node || remaining <= 0) return nullptr;
  if (level == 0) {
    auto* unit = static_cast<unsigned char*>(node);
    // remaining stops the walk inside the last, partly filled segment.
    const int visit = remaining < units_per_segment_ ? remaining : units_per_segment_;
    for (int i = 0; i < visit; ++i, unit += unit_size_) {
      if (predicate(user_data, unit) == 0) return unit;
    }
    remaining -= visit;
    return nullptr;
  }
  void** children = static_cast<void**>(node);
  // Slots are visited in order, so units are tested in index order and the first match wins.
  for (int slot = 0; slot < fan_out_ && remaining > 0; ++slot) {
    if (void* found = VisitSubtree(children[slot], level - 1, remaining, predicate, user_data))
      return found;
  }
  return nullptr;
}

void* CQX_ChunkedArray::Iterate(Predicate predicate, void* user_data) const {
  if (!predicate) return nullptr;
  int remaining = count_;
  return VisitSubtree(root_, depth_, remaining, predicate, user_data);
}

void CQX_ChunkedArray::FreeSubtree(void* node, int level) {
  if (!node) return;
  if (level > 0) {
    // Children are freed before their index node, down to the segments at level 0.
    void** children = static_cast<void**>(node);
    for (int slot = 0; slot < fan_out_; ++slot) FreeSubtree(children[slot], level - 1);
  }
  QX_AllocatorFree(allocator_, node);
}

void CQX_ChunkedArray::RemoveAll() {
  FreeSubtree(root_, depth_);
  root_ = nullptr;
  last_segment_ = nullptr;
  // Resetting every field lets the array be filled again from empty.
  depth_ = 0;
  count_ = 0;
}
