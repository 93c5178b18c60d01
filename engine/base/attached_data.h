#ifndef BASE_ATTACHED_DATA_H_
#define BASE_ATTACHED_DATA_H_

#include <cstdint>

#include "base/memory_manager.h"
#include "base/raw_array.h"

// Base of objects that an attached-data entry owns: they are destroyed through their virtual
// deleting destructor.
class CQX_AttachedObject : public CQX_Object {
 public:
  virtual ~CQX_AttachedObject() = default;
};

// One owned entry: an object entry holds a CQX_AttachedObject; any other entry is handed to its
// free callback, when one is set.
struct QX_AttachedData {
  uintptr_t owner_key;
  void* data;
  void (*free_callback)(void* data);
  int is_object;

  void Release();
};

// An array of owned entries that are released with it.
class CQX_AttachedDataList : public CQX_RawArray {
 public:
  explicit CQX_AttachedDataList(QX_Allocator* allocator = nullptr)
      : CQX_RawArray(sizeof(QX_AttachedData), allocator) {}
  ~CQX_AttachedDataList() { ReleaseAll(); }

  QX_AttachedData* GetEntry(int index) const { return static_cast<QX_AttachedData*>(GetAt(index)); }
  // Releases every entry, then empties the array.
  void ReleaseAll();
};

#endif  // BASE_ATTACHED_DATA_H_
