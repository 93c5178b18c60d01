#ifndef QX_BASE_BLOCK_CHAIN_H
#define QX_BASE_BLOCK_CHAIN_H

#include <cstddef>

#include "base/memory_manager.h"

// A singly linked chain of node blocks: each block is one allocation of a link word followed by n
// units. The node pools of the maps and the pointer list keep their storage in such a chain.
struct QX_BlockChain {
  QX_BlockChain* next;

  // The first unit of the block, right after the link word.
  void* Data() { return this + 1; }

  // Allocates a block of n units of unit size bytes and puts it at the front of the chain; null when
  // the sizes are 0, their product overflows or the memory is not available.
  static QX_BlockChain* Create(QX_Allocator* allocator, QX_BlockChain*& head, size_t n, size_t unit_size);
  static void FreeChain(QX_BlockChain*& head, QX_Allocator* allocator);
};

// Puts every node of a fresh block on a free list linked through the nodes' first field, so that the
// block's first node is taken first.
template <typename Node>
void QX_PushBlockOnFreeList(QX_BlockChain* block, size_t n, Node*& free_list) {
  Node* nodes = static_cast<Node*>(block->Data());
  for (size_t i = n; i-- > 0;) {
    nodes[i].next = free_list;
    free_list = &nodes[i];
  }
}

#endif  // QX_BASE_BLOCK_CHAIN_H
