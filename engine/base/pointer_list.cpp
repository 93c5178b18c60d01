/*
 * Builds the pointer list from nodes taken out of pooled blocks; RemoveAll frees the blocks
 * wholesale rather than returning nodes one by one, so node pointers held outside stop being valid
 * after it.
 */
#include "base/pointer_list.h"

#include <climits>

CQX_PointerList::CQX_PointerList(int block_size, QX_Allocator* allocator)
    : allocator_(allocator), block_size_(block_size > 0 ? block_size : 1) {}

CQX_PointerList::~CQX_PointerList() { RemoveAll(); }

CQX_PointerList::Node* CQX_PointerList::NewNode(Node* previous, Node* next) {
  // count_ is an int, so the list stops at INT_MAX nodes.
  if (count_ == INT_MAX) return nullptr;
  Node* node = QX_TakePooledNode(allocator_, blocks_, block_size_, free_list_);
  if (!node) return nullptr;
  node->previous = previous;
  node->next = next;
  node->data = nullptr;
  ++count_;
  return node;
}

CQX_PointerList::Node* CQX_PointerList::AddTail(void* data) {
  Node* node = NewNode(tail_, nullptr);
  if (!node) return nullptr;
  node->data = data;
  if (tail_) tail_->next = node;
  else head_ = node;
  tail_ = node;
  return node;
}

void CQX_PointerList::RemoveAll() {
  QX_BlockChain::FreeChain(blocks_, allocator_);
  head_ = tail_ = free_list_ = nullptr;
  count_ = 0;
}
