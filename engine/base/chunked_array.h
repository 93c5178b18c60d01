#ifndef BASE_CHUNKED_ARRAY_H_
#define BASE_CHUNKED_ARRAY_H_

#include <cstdint>

#include "base/memory_manager.h"

// Units stored in fixed segments reached through a small tree of index nodes, so that a unit never
// moves once added: its address stays valid until RemoveAll.
class CQX_ChunkedArray {
 public:
  // Returns 0 for the unit that Iterate is looking for.
  typedef int (*Predicate)(void* user_data, void* unit);

  // A unit size below 1, no units per segment or a fan-out below 2 makes an array that adds
  // nothing.
  CQX_ChunkedArray(int unit_size, int units_per_segment, int fan_out,
                   QX_Allocator* allocator = nullptr);
  ~CQX_ChunkedArray();
  CQX_ChunkedArray(const CQX_ChunkedArray&) = delete;
  CQX_ChunkedArray& operator=(const CQX_ChunkedArray&) = delete;

  // The address of a new unit at the end (its bytes are not initialised), or null when memory runs
  // out; the array then keeps its previous content.
  void* Add();
  void* GetAt(int index) const;
  void* Iterate(Predicate predicate, void* user_data) const;
  void RemoveAll();

  int GetCount() const { return count_; }
  int GetDepth() const { return depth_; }

 private:
  bool Usable() const { return unit_size_ > 0 && units_per_segment_ > 0 && fan_out_ >= 2; }
  void** NewIndexNode();
  void FreeSubtree(void* node, int level);
  void* VisitSubtree(void* node, int level, int& remaining, Predicate predicate,
                     void* user_data) const;

  QX_Allocator* allocator_;
  int unit_size_;
  uint16_t units_per_segment_;
  uint8_t fan_out_;
  uint8_t depth_ = 0;
  int count_ = 0;
  void* root_ = nullptr;
  // The segment that holds the last unit, so that adding within it needs no walk down the tree.
  unsigned char* last_segment_ = nullptr;
};

#endif  // BASE_CHUNKED_ARRAY_H_
