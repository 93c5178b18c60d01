#include "base/ptr_hash_map.h"

#include <climits>
#include <cstring>

#include "base/allocator_calls.h"

CQX_PtrHashMap::CQX_PtrHashMap(int block_size, QX_Allocator* allocator)
    : allocator_(allocator), block_size_(block_size > 0 ? block_size : 1) {}

CQX_PtrHashMap::~CQX_PtrHashMap() { RemoveAll(); }

uint32_t CQX_PtrHashMap::BucketOf(void* key) const {
  const uintptr_t k = reinterpret_cast<uintptr_t>(key);
  return static_cast<uint32_t>(((k & 0xFFFF) * 1313 + (k >> 16)) % bucket_count_);
}

bool CQX_PtrHashMap::InitHashTable(uint32_t n, bool allocate) {
  if (n == 0 || count_ != 0) return false;
  Node** table = nullptr;
  if (allocate) {
    table = static_cast<Node**>(QX_AllocatorAllocate(allocator_, QX_CheckedBytes(n, sizeof(Node*))));
    if (!table) return false;
    std::memset(table, 0, n * sizeof(Node*));
  }
  QX_AllocatorFree(allocator_, buckets_);
  buckets_ = table;
  bucket_count_ = n;
  return true;
}

CQX_PtrHashMap::Node* CQX_PtrHashMap::Find(void* key, uint32_t bucket) const {
  if (!buckets_) return nullptr;
  for (Node* node = buckets_[bucket]; node; node = node->next) {
    if (node->key == key) return node;
  }
  return nullptr;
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
  if (!free_list_) {
    QX_BlockChain* block = QX_BlockChain::Create(allocator_, blocks_, block_size_, sizeof(Node));
    if (!block) return nullptr;
    QX_PushBlockOnFreeList(block, block_size_, free_list_);
  }
  Node* node = free_list_;
  free_list_ = node->next;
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
  if (!buckets_) return false;
  Node** link = &buckets_[BucketOf(key)];
  for (Node* node = *link; node; link = &node->next, node = node->next) {
    if (node->key == key) {
      *link = node->next;
      FreeNode(node);
      return true;
    }
  }
  return false;
}

void CQX_PtrHashMap::RemoveAll() {
  QX_AllocatorFree(allocator_, buckets_);
  buckets_ = nullptr;
  count_ = 0;
  free_list_ = nullptr;
  QX_BlockChain::FreeChain(blocks_, allocator_);
}

void CQX_PtrHashMap::GetNextAssoc(QX_Position& position, void*& key, void*& value) const {
  Node* node = static_cast<Node*>(position);
  if (!node || !buckets_) {
    position = nullptr;
    return;
  }
  if (position == QX_StartPositionMark()) {
    node = nullptr;
    for (uint32_t b = 0; b < bucket_count_ && !node; ++b) node = buckets_[b];
    if (!node) {
      position = nullptr;
      return;
    }
  }
  key = node->key;
  value = node->value;
  Node* next = node->next;
  for (uint32_t b = BucketOf(node->key) + 1; !next && b < bucket_count_; ++b) next = buckets_[b];
  position = next;
}
