#ifndef BASE_PTR_HASH_MAP_H_
#define BASE_PTR_HASH_MAP_H_

#include <cstdint>

#include "base/container_types.h"
#include "base/hash_buckets.h"
#include "base/memory_manager.h"

struct CQX_PtrHashMapNode {
  CQX_PtrHashMapNode* next;
  void* key;
  void* value;
};

// A chained hash table from pointer-sized keys to pointers. The bucket count is fixed before the
// first insertion and never changes; nodes come from pooled blocks.
class CQX_PtrHashMap : public CQX_HashBucketTable<CQX_PtrHashMap, CQX_PtrHashMapNode> {
 public:
  explicit CQX_PtrHashMap(int block_size = 10, QX_Allocator* allocator = nullptr);
  ~CQX_PtrHashMap();
  CQX_PtrHashMap(const CQX_PtrHashMap&) = delete;
  CQX_PtrHashMap& operator=(const CQX_PtrHashMap&) = delete;

  bool Lookup(void* key, void*& value) const { return LookupValue(key, value); }
  void* GetValueAt(void* key) const { return ValueOf(key); }
  // The key's value slot, inserting the key with value null when missing. When memory runs out the
  // slot returned belongs to no key: whatever is stored there is dropped.
  void*& operator[](void* key) { return ValueSlot(key); }
  bool RemoveKey(void* key) { return RemoveNode(key); }
  void RemoveAll() { FreeStorage(); }

  void GetNextAssoc(QX_Position& position, void*& key, void*& value) const;

 private:
  friend class CQX_HashBucketTable<CQX_PtrHashMap, CQX_PtrHashMapNode>;

  uint32_t BucketOf(void* key) const;
  Node* NewNode(void* key, uint32_t bucket);
  void FreeNode(Node* node) { ReturnNode(node); }
};

#endif  // BASE_PTR_HASH_MAP_H_
