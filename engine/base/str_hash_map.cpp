#include "base/str_hash_map.h"

#include <climits>
#include <new>

#include "base/allocator_calls.h"
#include "base/hash_buckets.h"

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
  return count_ == 0 && qx_hash_buckets::Init(allocator_, buckets_, bucket_count_, n, allocate);
}

CQX_StrHashMap::Node* CQX_StrHashMap::Find(const CQX_ByteSpan& key, uint32_t bucket) const {
  return qx_hash_buckets::Find(buckets_, bucket, key);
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
  Node* node = QX_TakePooledNode(allocator_, blocks_, block_size_, free_list_);
  if (!node) return nullptr;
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
  Node* node = qx_hash_buckets::Unlink(buckets_, BucketOf(key), key);
  if (!node) return false;
  FreeNode(node);
  return true;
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
  return qx_hash_buckets::Step(buckets_, bucket_count_, position,
                               [](const Node* n) { return n->bucket; });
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
