#ifndef BASE_HASH_BUCKETS_H_
#define BASE_HASH_BUCKETS_H_

// The bucket table shared by the chained hash maps.

#include <climits>
#include <cstdint>
#include <cstring>

#include "base/allocator_calls.h"
#include "base/block_chain.h"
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

// What the chained hash maps share: a bucket table whose size is fixed before the first insertion,
// a node count, and nodes taken from pooled blocks through a free list. Derived gives
// BucketOf(key), NewNode(key, bucket), FreeNode(node) (which ends in ReturnNode) and RemoveAll().
template <typename Derived, typename NodeType>
class CQX_HashBucketTable {
 public:
  using Node = NodeType;

  // Sets the bucket count (and, with allocate, the zeroed table) of an empty map. False, changing
  // nothing, for a count of 0, a map that holds nodes, or a table that cannot be allocated.
  bool InitHashTable(uint32_t n, bool allocate = true) {
    return count_ == 0 && qx_hash_buckets::Init(allocator_, buckets_, bucket_count_, n, allocate);
  }

  QX_Position GetStartPosition() const { return count_ ? QX_StartPositionMark() : nullptr; }
  int GetCount() const { return count_; }
  uint32_t GetHashTableSize() const { return bucket_count_; }
  bool HasHashTable() const { return buckets_ != nullptr; }

 protected:
  CQX_HashBucketTable(int block_size, QX_Allocator* allocator)
      : allocator_(allocator), block_size_(block_size > 0 ? block_size : 1) {}
  ~CQX_HashBucketTable() = default;

  template <typename Key>
  Node* Find(const Key& key, uint32_t bucket) const {
    return qx_hash_buckets::Find(buckets_, bucket, key);
  }

  template <typename Key>
  Node* Find(const Key& key) const {
    return Find(key, derived().BucketOf(key));
  }

  template <typename Key>
  bool LookupValue(const Key& key, void*& value) const {
    Node* node = Find(key);
    if (!node) return false;
    value = node->value;
    return true;
  }

  template <typename Key>
  void* ValueOf(const Key& key) const {
    Node* node = Find(key);
    return node ? node->value : nullptr;
  }

  // The key's value slot: its node's, or that of a node Derived::NewNode(key, bucket) makes (null
  // when the key cannot be stored), linked at the head of its bucket.
  template <typename Key>
  void*& ValueSlot(const Key& key) {
    const uint32_t bucket = derived().BucketOf(key);
    if (Node* node = Find(key, bucket)) return node->value;
    if (!buckets_ && !InitHashTable(bucket_count_, true)) return LostValue();
    Node* node = static_cast<Derived*>(this)->NewNode(key, bucket);
    if (!node) return LostValue();
    node->next = buckets_[bucket];
    buckets_[bucket] = node;
    return node->value;
  }

  template <typename Key>
  bool RemoveNode(const Key& key) {
    Node* node = qx_hash_buckets::Unlink(buckets_, derived().BucketOf(key), key);
    if (!node) return false;
    static_cast<Derived*>(this)->FreeNode(node);
    return true;
  }

  // A pooled node, counted, its fields still to be set; null at the count limit or when memory runs
  // out.
  Node* TakeNode() {
    if (count_ == INT_MAX) return nullptr;
    Node* node = QX_TakePooledNode(allocator_, blocks_, block_size_, free_list_);
    if (node) ++count_;
    return node;
  }

  void ReturnNode(Node* node) {
    node->next = free_list_;
    free_list_ = node;
    // An emptied map gives all its storage back and returns to its initial state.
    if (--count_ == 0) static_cast<Derived*>(this)->RemoveAll();
  }

  // Frees the table and every node block; the nodes must hold nothing left to release.
  void FreeStorage() {
    QX_AllocatorFree(allocator_, buckets_);
    buckets_ = nullptr;
    count_ = 0;
    free_list_ = nullptr;
    QX_BlockChain::FreeChain(blocks_, allocator_);
  }

  // The slot handed out when a key cannot be stored: it belongs to no key.
  void*& LostValue() {
    lost_value_ = nullptr;
    return lost_value_;
  }

  QX_Allocator* allocator_;
  Node** buckets_ = nullptr;
  uint32_t bucket_count_ = 16;
  int count_ = 0;
  Node* free_list_ = nullptr;
  QX_BlockChain* blocks_ = nullptr;
  int block_size_;

 private:
  const Derived& derived() const { return static_cast<const Derived&>(*this); }

  void* lost_value_ = nullptr;
};

#endif  // BASE_HASH_BUCKETS_H_
