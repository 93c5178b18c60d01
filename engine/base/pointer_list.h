#ifndef BASE_POINTER_LIST_H_
#define BASE_POINTER_LIST_H_

#include "base/block_chain.h"
#include "base/memory_manager.h"

// A doubly linked list of pointers whose nodes come from pooled blocks. Callers walk it through the
// nodes' next links from the head; a node also serves as the position of its element.
class CQX_PointerList {
 public:
  struct Node {
    Node* next;
    Node* previous;
    void* data;
  };

  explicit CQX_PointerList(int block_size = 10, QX_Allocator* allocator = nullptr);
  ~CQX_PointerList();
  CQX_PointerList(const CQX_PointerList&) = delete;
  CQX_PointerList& operator=(const CQX_PointerList&) = delete;

  // The new tail node, or null when memory runs out (the list is then unchanged).
  Node* AddTail(void* data);
  // A counted node from the pool with the given links and data null; it is not linked in.
  Node* NewNode(Node* previous, Node* next);
  // Forgets every node and frees the node blocks.
  void RemoveAll();

  Node* GetHead() const { return head_; }
  Node* GetTail() const { return tail_; }
  int GetCount() const { return count_; }

 private:
  QX_Allocator* allocator_;
  Node* head_ = nullptr;
  Node* tail_ = nullptr;
  int count_ = 0;
  Node* free_list_ = nullptr;
  QX_BlockChain* blocks_ = nullptr;
  int block_size_;
};

#endif  // BASE_POINTER_LIST_H_
