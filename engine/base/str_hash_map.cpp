/*
 * Byte-string-keyed hooks for the shared bucket table. Each node's key is a CQX_ByteStr
 * constructed in pooled raw memory, so both paths that give nodes back, FreeNode and RemoveAll,
 * destroy the key first.
 */
#include "base/str_hash_map.h"

#include <new>

CQX_StrHashMap::CQX_StrHashMap(int block_size, QX_Allocator* allocator)
    : CQX_HashBucketTable(block_size, allocator) {}

CQX_StrHashMap::~CQX_StrHashMap() { RemoveAll(); }

uint32_t CQX_StrHashMap::BucketOf(const CQX_ByteSpan& key) const {
  uint32_t h = 0;
  const QX_BYTE* bytes = key.GetBytes();
  // Base-31 polynomial over unsigned bytes, wrapping mod 2^32: "ab" gives 97*31+98 = 3105.
  for (int i = 0; i < key.GetLength(); ++i) h = h * 31 + bytes[i];
  return h % bucket_count_;
}

CQX_StrHashMap::Node* CQX_StrHashMap::NewNode(const CQX_ByteSpan& key, uint32_t bucket) {
  Node* node = TakeNode();
  if (!node) return nullptr;
  node->next = nullptr;
  node->bucket = bucket;
  // Pool memory holds no object yet, so the key is constructed before it is assigned.
  new (&node->key) CQX_ByteStr();
  node->value = nullptr;
  node->key = key;
  if (node->key.GetLength() != key.GetLength()) {
    // The key could not be copied: a node under an empty key would answer for the wrong text.
    FreeNode(node);
    return nullptr;
  }
  return node;
}

void CQX_StrHashMap::FreeNode(Node* node) {
  node->key.~CQX_ByteStr();
  ReturnNode(node);
}

void CQX_StrHashMap::RemoveAll() {
  if (buckets_) {
    for (uint32_t b = 0; b < bucket_count_; ++b) {
      for (Node* node = buckets_[b]; node; node = node->next) node->key.~CQX_ByteStr();
    }
  }
  FreeStorage();
}

CQX_StrHashMap::Node* CQX_StrHashMap::Step(QX_Position& position) const {
  // Iteration reads the bucket stored at insertion instead of rehashing each key.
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
