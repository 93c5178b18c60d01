#include "base/str_hash_map.h"

#include <climits>
#include <cstring>
#include <new>

#include "base/allocator_calls.h"

CQX_StrHashMap::CQX_StrHashMap(int block_size, QX_Allocator* allocator)
    : allocator_(allocator), block_size_(block_size > 0 ? block_size : 1) {}

CQX_StrHashMap::~CQX_StrHashMap() { RemoveAll(); }

uint32_t CQX_StrHashMap::BucketOf(const CQX_ByteSpan& key) const {
  uint32_t h = 0;
  const QX_BYTE* bytes = key.GetBytes();
  for (int i = 0; i < key.GetLength(); ++i) h = h * 31 + bytes[i];
  return h % bucket_count_;
}

bool CQX_StrHashMap::InitHashTable(uint32_t n, bool allocate) {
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

CQX_StrHashMap::Node* CQX_StrHashMap::Find(const CQX_ByteSpan& key, uint32_t bucket) const {
  if (!buckets_) return nullptr;
  for (Node* node = buckets_[bucket]; node; node = node->next) {
    if (node->key == key) return node;
  }
  return nullptr;
}

bool CQX_StrHashMap::Lookup(const CQX_ByteSpan& key, void*& value) const {
  Node* node = Find(key, BucketOf(key));
  if (!node) return false;
  value = node->value;
  return true;
}

void* CQX_StrHashMap::GetValueAt(const CQX_ByteSpan& key) const {
  Node* node = Find(key, BucketOf(key));
  return node ? node->value : nullptr;
}

CQX_StrHashMap::Node* CQX_StrHashMap::NewNode() {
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
  node->bucket = 0;
  new (&node->key) CQX_ByteStr();
  node->value = nullptr;
  return node;
}

void CQX_StrHashMap::FreeNode(Node* node) {
  node->key.~CQX_ByteStr();
  node->next = free_list_;
  free_list_ = node;
  if (--count_ == 0) RemoveAll();
}

void*& CQX_StrHashMap::operator[](const CQX_ByteSpan& key) {
  const uint32_t bucket = BucketOf(key);
  if (Node* node = Find(key, bucket)) return node->value;
  lost_value_ = nullptr;
  if (!buckets_ && !InitHashTable(bucket_count_, true)) return lost_value_;
  Node* node = NewNode();
  if (!node) return lost_value_;
  node->key = key;
  if (node->key.GetLength() != key.GetLength()) {
    // The key could not be copied: a node under an empty key would answer for the wrong text.
    FreeNode(node);
    return lost_value_;
  }
  node->bucket = bucket;
  node->next = buckets_[bucket];
  buckets_[bucket] = node;
  return node->value;
}

bool CQX_StrHashMap::RemoveKey(const CQX_ByteSpan& key) {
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

void CQX_StrHashMap::RemoveAll() {
  if (buckets_) {
    for (uint32_t b = 0; b < bucket_count_; ++b) {
      for (Node* node = buckets_[b]; node; node = node->next) node->key.~CQX_ByteStr();
    }
  }
  QX_AllocatorFree(allocator_, buckets_);
  buckets_ = nullptr;
  count_ = 0;
  free_list_ = nullptr;
  QX_BlockChain::FreeChain(blocks_, allocator_);
}

CQX_StrHashMap::Node* CQX_StrHashMap::Step(QX_Position& position) const {
  Node* node = static_cast<Node*>(position);
  if (!node || !buckets_) {
    position = nullptr;
    return nullptr;
  }
  if (position == QX_StartPositionMark()) {
    node = nullptr;
    for (uint32_t b = 0; b < bucket_count_ && !node; ++b) node = buckets_[b];
    if (!node) {
      position = nullptr;
      return nullptr;
    }
  }
  Node* next = node->next;
  for (uint32_t b = node->bucket + 1; !next && b < bucket_count_; ++b) next = buckets_[b];
  position = next;
  return node;
}

void CQX_StrHashMap::GetNextAssoc(QX_Position& position, CQX_ByteStr& key, void*& value) const {
  if (Node* node = Step(position)) {
    key = node->key;
    value = node->value;
  }
}

void* CQX_StrHashMap::GetNextValue(QX_Position& position) const {
  Node* node = Step(position);
  return node ? node->value : nullptr;
}
