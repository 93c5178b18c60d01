#ifndef BASE_HASH_BUCKETS_H_
#define BASE_HASH_BUCKETS_H_

// The bucket table shared by the chained hash maps. Internal to the base library.

#include <cstdint>
#include <cstring>

#include "base/allocator_calls.h"
#include "base/container_types.h"

namespace qx_hash_buckets {

// Replaces the table with n buckets: zeroed when allocate is set, none otherwise. False, changing
// nothing, for n = 0 or a table that cannot be allocated.
template <typename Node>
bool Init(QX_Allocator* allocator, Node**& buckets, uint32_t& bucket_count, uint32_t n,
          bool allocate) {
  if (n == 0) return false;
  Node** table = nullptr;
  if (allocate) {
    table = static_cast<Node**>(QX_AllocatorAllocate(allocator, QX_CheckedBytes(n, sizeof(Node*))));
    if (!table) return false;
    std::memset(table, 0, n * sizeof(Node*));
  }
  QX_AllocatorFree(allocator, buckets);
  buckets = table;
  bucket_count = n;
  return true;
}

template <typename Node, typename Key>
Node* Find(Node* const* buckets, uint32_t bucket, const Key& key) {
  if (!buckets) return nullptr;
  for (Node* node = buckets[bucket]; node; node = node->next) {
    if (node->key == key) return node;
  }
  return nullptr;
}

// Takes the key's node out of its chain and returns it; null when the key is missing.
template <typename Node, typename Key>
Node* Unlink(Node** buckets, uint32_t bucket, const Key& key) {
  if (!buckets) return nullptr;
  Node** link = &buckets[bucket];
  for (Node* node = *link; node; link = &node->next, node = node->next) {
    if (node->key == key) {
      *link = node->next;
      return node;
    }
  }
  return nullptr;
}

// The node at the position (the start mark: the first node), moving the position to the next node
// in bucket order; null, with the position cleared, when there is none. bucket_of gives a node's
// bucket.
template <typename Node, typename BucketOf>
Node* Step(Node* const* buckets, uint32_t bucket_count, QX_Position& position, BucketOf bucket_of) {
  Node* node = static_cast<Node*>(position);
  if (!node || !buckets) {
    position = nullptr;
    return nullptr;
  }
  if (position == QX_StartPositionMark()) {
    node = nullptr;
    for (uint32_t b = 0; b < bucket_count && !node; ++b) node = buckets[b];
    if (!node) {
      position = nullptr;
      return nullptr;
    }
  }
  Node* next = node->next;
  for (uint32_t b = bucket_of(node) + 1; !next && b < bucket_count; ++b) next = buckets[b];
  position = next;
  return node;
}

}  // namespace qx_hash_buckets

#endif  // BASE_HASH_BUCKETS_H_
