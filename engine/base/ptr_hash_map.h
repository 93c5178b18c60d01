#ifndef BASE_PTR_HASH_MAP_H_
#define BASE_PTR_HASH_MAP_H_

#include <cstdint>

#include "base/block_chain.h"
#include "base/container_types.h"
#include "base/memory_manager.h"

// A chained hash table from pointer-sized keys to pointers. The bucket count is fixed before the
// first insertion and never changes; nodes come from pooled blocks.
class CQX_PtrHashMap {
 public:
  struct Node {
    Node* next;
    void* key;
    void* value;
  };

  explicit CQX_PtrHashMap(int block_size = 10, QX_Allocator* allocator = nullptr);
  ~CQX_PtrHashMap();
  CQX_PtrHashMap(const CQX_PtrHashMap&) = delete;
  CQX_PtrHashMap& operator=(const CQX_PtrHashMap&) = delete;

  // Sets the bucket count (and, with allocate, the zeroed table) of an empty map. False, changing
  // nothing, for a count of 0, a map that holds nodes, or a table that cannot be allocated.
  bool InitHashTable(uint32_t n, bool allocate = true);
  bool Lookup(void* key, void*& value) const;
  void* GetValueAt(void* key) const;
  // The key's value slot, inserting the key with value null when missing. When memory runs out the
  // slot returned belongs to no key: whatever is stored there is dropped.
  void*& operator[](void* key);
  bool RemoveKey(void* key);
  void RemoveAll();

  QX_Position GetStartPosition() const { return count_ ? QX_StartPositionMark() : nullptr; }
  void GetNextAssoc(QX_Position& position, void*& key, void*& value) const;

  int GetCount() const { return count_; }
  uint32_t GetHashTableSize() const { return bucket_count_; }
  bool HasHashTable() const { return buckets_ != nullptr; }

 private:
  uint32_t BucketOf(void* key) const;
  Node* Find(void* key, uint32_t bucket) const;
  Node* NewNode();
  void FreeNode(Node* node);

  QX_Allocator* allocator_;
  Node** buckets_ = nullptr;
  uint32_t bucket_count_ = 16;
  int count_ = 0;
  Node* free_list_ = nullptr;
  QX_BlockChain* blocks_ = nullptr;
  int block_size_;
  void* lost_value_ = nullptr;
};

#endif  // BASE_PTR_HASH_MAP_H_
