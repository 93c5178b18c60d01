/*
 * Allocates blocks, each a link word plus a payload, through the given allocator and pushes them
 * onto the front of a chain. FreeChain walks that chain and releases every block.
 */
#include "base/block_chain.h"

#include "base/allocator_calls.h"

QX_BlockChain* QX_BlockChain::Create(QX_Allocator* allocator, QX_BlockChain*& head, size_t n,
                                     size_t unit_size) {
  const size_t payload = QX_CheckedBytes(n, unit_size);
  // The payload is capped so that the link word plus the payload stays within 0x7FFFFFFF bytes.
  if (payload == 0 || payload > 0x7FFFFFFF - sizeof(QX_BlockChain)) return nullptr;
  auto* block =
      static_cast<QX_BlockChain*>(QX_AllocatorAllocate(allocator, sizeof(QX_BlockChain) + payload));
  if (!block) return nullptr;
  block->next = head;
  head = block;
  return block;
}

void QX_BlockChain::FreeChain(QX_BlockChain*& head, QX_Allocator* allocator) {
  QX_BlockChain* block = head;
  while (block) {
    // The link is read before the block that holds it is freed.
    QX_BlockChain* next = block->next;
    QX_AllocatorFree(allocator, block);
    block = next;
  }
  head = nullptr;
}
