#include "base/ptr_hash_map.h"

#include <climits>

#include "base/allocator_calls.h"
#include "base/hash_buckets.h"

CQX_PtrHashMap::CQX_PtrHashMap(int block_size, QX_Allocator* allocator)
    : allocator_(allocator), block_size_(block_size > 0 ? block_size : 1) {}

CQX_PtrHashMap::~CQX_PtrHashMap() { RemoveAll(); }

uint32_t CQX_PtrHashMap::BucketOf(void* key) const {
  const uintptr_t k = reinterpret_cast<uintptr_t>(key);
  return static_cast<uint32_t>(((k & 0xFFFF) * 1313 + (k >> 16)) % bucket_count_);
}

bool CQX_PtrHashMap::InitHashTable(uint32_t n, bool allocate) {
  return count_ == 0 && qx_hash_buckets::Init(allocator_, buckets_, bucket_count_, n, allocate);
}

CQX_PtrHashMap::Node* CQX_PtrHashMap::Find(void* key, uint32_t bucket) const {
  return qx_hash_buckets::Find(buckets_, bucket, key);
}

bool CQX_PtrHashMap::Lookup(void* key, void*& value) const {
  Node* node = Find(key, BucketOf(key));
  if (!node) return false;
  value = node->value;
  return true;
}

void* CQX_PtrHashMap::GetValueAt(void* key) const {
  Node* node = Find(key, BucketOf(key));
  return node ? node->value : nullptr;
}

CQX_PtrHashMap::Node* CQX_PtrHashMap::NewNode() {
  if (count_ == INT_MAX) return nullptr;
  Node* node = QX_TakePooledNode(allocator_, blocks_, block_size_, free_list_);
  if (!node) return nullptr;
  ++count_;
  node->next = nullptr;
  node->key = nullptr;
  node->value = nullptr;
  return node;
}

void CQX_PtrHashMap::FreeNode(Node* node) {
  node->next = free_list_;
  free_list_ = node;
  // An emptied map gives all its storage back and returns to its initial state.
  if (--count_ == 0) RemoveAll();
}

void*& CQX_PtrHashMap::operator[](void* key) {
  const uint32_t bucket = BucketOf(key);
  if (Node* node = Find(key, bucket)) return node->value;
  if (!buckets_ && !InitHashTable(bucket_count_, true)) {
    lost_value_ = nullptr;
    return lost_value_;
  }
  Node* node = NewNode();
  if (!node) {
    lost_value_ = nullptr;
    return lost_value_;
  }
  node->key = key;
  node->next = buckets_[bucket];
  buckets_[bucket] = node;
  return node->value;
}

bool CQX_PtrHashMap::RemoveKey(void* key) {
  Node* node = qx_hash_buckets::Unlink(buckets_, BucketOf(key), key);
  if (!node) return false;
  FreeNode(node);
  return true;
}

void CQX_PtrHashMap::RemoveAll() {
  QX_AllocatorFree(allocator_, buckets_);
  buckets_ = nullptr;
  count_ = 0;
  free_list_ = nullptr;
  QX_BlockChain::FreeChain(blocks_, allocator_);
}

void CQX_PtrHashMap::GetNextAssoc(QX_Position& position, void*& key, void*& value) const {
  Node* node = qx_hash_buckets::Step(buckets_, bucket_count_, position,
                                     [this](const Node* n) { return BucketOf(n->key); });
  if (!node) return;
  key = node->key;
  value = node->value;
}
