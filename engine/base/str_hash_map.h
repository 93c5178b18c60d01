#ifndef BASE_STR_HASH_MAP_H_
#define BASE_STR_HASH_MAP_H_

#include <cstdint>

#include "base/block_chain.h"
#include "base/byte_string.h"
#include "base/container_types.h"
#include "base/memory_manager.h"
#include "base/string_span.h"

// A chained hash table from byte-string keys (copied into the map) to pointers. The bucket count is
// fixed before the first insertion and never changes; nodes come from pooled blocks.
class CQX_StrHashMap {
 public:
  struct Node {
    Node* next;
    uint32_t bucket;  // kept for iteration
    CQX_ByteStr key;
    void* value;
  };

  explicit CQX_StrHashMap(int block_size = 10, QX_Allocator* allocator = nullptr);
  ~CQX_StrHashMap();
  CQX_StrHashMap(const CQX_StrHashMap&) = delete;
  CQX_StrHashMap& operator=(const CQX_StrHashMap&) = delete;

  // As CQX_PtrHashMap::InitHashTable: only on an empty map, never with 0 buckets.
  bool InitHashTable(uint32_t n, bool allocate = true);
  bool Lookup(const CQX_ByteSpan& key, void*& value) const;
  void* GetValueAt(const CQX_ByteSpan& key) const;
  // The key's value slot, inserting a copy of the key with value null when missing. When memory
  // runs out the slot returned belongs to no key: whatever is stored there is dropped.
  void*& operator[](const CQX_ByteSpan& key);
  bool RemoveKey(const CQX_ByteSpan& key);
  // Releases every key string and all storage; the values are left to their owner.
  void RemoveAll();

  QX_Position GetStartPosition() const { return count_ ? QX_StartPositionMark() : nullptr; }
  void GetNextAssoc(QX_Position& position, CQX_ByteStr& key, void*& value) const;
  void* GetNextValue(QX_Position& position) const;

  int GetCount() const { return count_; }
  uint32_t GetHashTableSize() const { return bucket_count_; }
  bool HasHashTable() const { return buckets_ != nullptr; }

 private:
  uint32_t BucketOf(const CQX_ByteSpan& key) const;
  Node* Find(const CQX_ByteSpan& key, uint32_t bucket) const;
  Node* NewNode();
  void FreeNode(Node* node);
  Node* Step(QX_Position& position) const;

  QX_Allocator* allocator_;
  Node** buckets_ = nullptr;
  uint32_t bucket_count_ = 16;
  int count_ = 0;
  Node* free_list_ = nullptr;
  QX_BlockChain* blocks_ = nullptr;
  int block_size_;
  void* lost_value_ = nullptr;
};

#endif  // BASE_STR_HASH_MAP_H_
