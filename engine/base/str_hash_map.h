#ifndef BASE_STR_HASH_MAP_H_
#define BASE_STR_HASH_MAP_H_

#include <cstdint>

#include "base/byte_string.h"
#include "base/container_types.h"
#include "base/hash_buckets.h"
#include "base/memory_manager.h"
#include "base/string_span.h"

struct CQX_StrHashMapNode {
  CQX_StrHashMapNode* next;
  uint32_t bucket;  // kept for iteration
  CQX_ByteStr key;
  void* value;
};

// A chained hash table from byte-string keys (copied into the map) to pointers. The bucket count is
// fixed before the first insertion and never changes; nodes come from pooled blocks.
class CQX_StrHashMap : public CQX_HashBucketTable<CQX_StrHashMap, CQX_StrHashMapNode> {
 public:
  explicit CQX_StrHashMap(int block_size = 10, QX_Allocator* allocator = nullptr);
  ~CQX_StrHashMap();
  CQX_StrHashMap(const CQX_StrHashMap&) = delete;
  CQX_StrHashMap& operator=(const CQX_StrHashMap&) = delete;

  bool Lookup(const CQX_ByteSpan& key, void*& value) const { return LookupValue(key, value); }
  void* GetValueAt(const CQX_ByteSpan& key) const { return ValueOf(key); }
  // The key's value slot, inserting a copy of the key with value null when missing. When memory
  // runs out the slot returned belongs to no key: whatever is stored there is dropped.
  void*& operator[](const CQX_ByteSpan& key) { return ValueSlot(key); }
  bool RemoveKey(const CQX_ByteSpan& key) { return RemoveNode(key); }
  // Releases every key string and all storage; the values are left to their owner.
  void RemoveAll();

  void GetNextAssoc(QX_Position& position, CQX_ByteStr& key, void*& value) const;
  void* GetNextValue(QX_Position& position) const;

 private:
  friend class CQX_HashBucketTable<CQX_StrHashMap, CQX_StrHashMapNode>;

  uint32_t BucketOf(const CQX_ByteSpan& key) const;
  Node* NewNode(const CQX_ByteSpan& key, uint32_t bucket);
  void FreeNode(Node* node);
  Node* Step(QX_Position& position) const;
};

#endif  // BASE_STR_HASH_MAP_H_
