#ifndef BASE_BLOCK_CHAIN_H_
#define BASE_BLOCK_CHAIN_H_

#include <cstddef>

#include "base/memory_manager.h"

// A singly linked chain of node blocks: each block is one allocation of a link word followed by n
// units. The node pools of the maps and the pointer list keep their storage in such a chain.
struct QX_BlockChain {
  QX_BlockChain* next;

  // The first unit of the block, right after the link word.
  void* Data() { return this + 1; }

  // Allocates a block of n units of unit size bytes and puts it at the front of the chain; null
  // when the sizes are 0, their product overflows or the memory is not available.
  static QX_BlockChain* Create(QX_Allocator* allocator, QX_BlockChain*& head, size_t n,
                               size_t unit_size);
  static void FreeChain(QX_BlockChain*& head, QX_Allocator* allocator);
};

// Takes a node off a pool's free list, which is linked through the nodes' first field. An empty
// list is first refilled with a fresh block of n nodes, taken in block order; null when no block
// could be had. The node's fields are left to the caller.
template <typename Node>
Node* QX_TakePooledNode(QX_Allocator* allocator, QX_BlockChain*& blocks, size_t n,
                        Node*& free_list) {
  if (!free_list) {
    QX_BlockChain* block = QX_BlockChain::Create(allocator, blocks, n, sizeof(Node));
    if (!block) return nullptr;
    Node* nodes = static_cast<Node*>(block->Data());
    for (size_t i = n; i-- > 0;) {
      nodes[i].next = free_list;
      free_list = &nodes[i];
    }
  }
  Node* node = free_list;
  free_list = node->next;
  return node;
}

#endif  // BASE_BLOCK_CHAIN_H_
