#ifndef BASE_GROW_BUFFER_H_
#define BASE_GROW_BUFFER_H_

#include "base/base_types.h"
#include "base/memory_manager.h"
#include "base/string_span.h"

class CQX_WideStr;

// The engine's growable byte array. It owns its data and frees it through its allocator (null =
// the default memory manager). When it cannot grow, nothing is appended or inserted and data,
// length and capacity stay as they were.
class CQX_GrowBuffer {
 public:
  explicit CQX_GrowBuffer(QX_Allocator* allocator = nullptr) : allocator_(allocator) {}
  ~CQX_GrowBuffer();
  CQX_GrowBuffer(const CQX_GrowBuffer&) = delete;
  CQX_GrowBuffer& operator=(const CQX_GrowBuffer&) = delete;

  // Room for n more bytes; the capacity grows to a multiple of the grow step (0 = automatic:
  // a quarter of the capacity, at least 128). False when the memory could not be had.
  bool GrowBy(int n);
  // Sets the grow step, then makes the capacity at least size.
  bool Reserve(int size, int step);
  // Null data reserves n bytes at the end without writing them.
  bool Append(const void* data, int n);
  bool AppendByte(QX_BYTE byte);
  // Inserts n bytes at position (0..length); a position outside the content is refused.
  bool InsertAt(int position, const void* data, int n);
  void Clear() { length_ = 0; }
  // Forgets the data without freeing it: the caller has taken it over.
  void DetachData();

  QX_BYTE* GetData() const { return data_; }
  int GetLength() const { return length_; }
  int GetCapacity() const { return capacity_; }
  int GetGrowStep() const { return grow_step_; }
  CQX_ByteSpan View() const { return CQX_ByteSpan(data_, length_); }

 protected:
  QX_Allocator* allocator_;
  int grow_step_ = 0;
  QX_BYTE* data_ = nullptr;
  int length_ = 0;
  int capacity_ = 0;

 private:
  bool SetCapacity(QX_INT64 capacity);
};

// Text builder over a grow buffer, for the PostScript writer's stream-style output.
class CQX_ByteWriter : public CQX_GrowBuffer {
 public:
  using CQX_GrowBuffer::CQX_GrowBuffer;

  CQX_ByteWriter& operator<<(const CQX_ByteSpan& text);
  CQX_ByteWriter& operator<<(const char* text) { return *this << CQX_ByteSpan(text); }
  CQX_ByteWriter& operator<<(int value);    // decimal
  CQX_ByteWriter& operator<<(float value);  // the engine number form
  CQX_ByteWriter& operator<<(double value) { return *this << static_cast<float>(value); }
  CQX_ByteWriter& operator<<(const CQX_ByteWriter& other);
};

// UTF-16 text builder; the length stays counted in bytes.
class CQX_WideWriter : public CQX_GrowBuffer {
 public:
  using CQX_GrowBuffer::CQX_GrowBuffer;

  bool AppendChar(QX_WCHAR c);
  CQX_WideWriter& operator<<(const CQX_WideStr& text);
};

#endif  // BASE_GROW_BUFFER_H_
