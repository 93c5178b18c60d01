#include "base/ptr_hash_map.h"

CQX_PtrHashMap::CQX_PtrHashMap(int block_size, QX_Allocator* allocator)
    : CQX_HashBucketTable(block_size, allocator) {}

CQX_PtrHashMap::~CQX_PtrHashMap() { RemoveAll(); }

uint32_t CQX_PtrHashMap::BucketOf(void* key) const {
  const uintptr_t k = reinterpret_cast<uintptr_t>(key);
  return static_cast<uint32_t>(((k & 0xFFFF) * 1313 + (k >> 16)) % bucket_count_);
}

CQX_PtrHashMap::Node* CQX_PtrHashMap::NewNode() {
  Node* node = TakeNode();
  if (!node) return nullptr;
  node->next = nullptr;
  node->key = nullptr;
  node->value = nullptr;
  return node;
}

void*& CQX_PtrHashMap::operator[](void* key) {
  const uint32_t bucket = BucketOf(key);
  if (Node* node = Find(key, bucket)) return node->value;
  if (!buckets_ && !InitHashTable(bucket_count_, true)) return LostValue();
  Node* node = NewNode();
  if (!node) return LostValue();
  node->key = key;
  node->next = buckets_[bucket];
  buckets_[bucket] = node;
  return node->value;
}

void CQX_PtrHashMap::GetNextAssoc(QX_Position& position, void*& key, void*& value) const {
  Node* node = qx_hash_buckets::Step(buckets_, bucket_count_, position,
                                     [this](const Node* n) { return BucketOf(n->key); });
  if (!node) return;
  key = node->key;
  value = node->value;
}
