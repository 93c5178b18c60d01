/*
 * Pointer-keyed hooks for the shared bucket table: hashing, node setup and iteration.
 */
#include "base/ptr_hash_map.h"

CQX_PtrHashMap::CQX_PtrHashMap(int block_size, QX_Allocator* allocator)
    : CQX_HashBucketTable(block_size, allocator) {}

CQX_PtrHashMap::~CQX_PtrHashMap() { RemoveAll(); }

uint32_t CQX_PtrHashMap::BucketOf(void* key) const {
  const uintptr_t k = reinterpret_cast<uintptr_t>(key);
  // Low 16 bits times 1313 plus the rest, modulo the bucket count: key 0x12345 with 17 buckets
  // gives 9029*1313+1 = 11855078, bucket 9.
  return static_cast<uint32_t>(((k & 0xFFFF) * 1313 + (k >> 16)) % bucket_count_);
}

CQX_PtrHashMap::Node* CQX_PtrHashMap::NewNode(void* key, uint32_t) {
  Node* node = TakeNode();
  if (!node) return nullptr;
  node->next = nullptr;
  node->key = key;
  node->value = nullptr;
  return node;
}

void CQX_PtrHashMap::GetNextAssoc(QX_Position& position, void*& key, void*& value) const {
  // Nodes here store no bucket, so iteration recomputes it from the key.
  Node* node = qx_hash_buckets::Step(buckets_, bucket_count_, position,
                                     [this](const Node* n) { return BucketOf(n->key); });
  if (!node) return;
  key = node->key;
  value = node->value;
}
