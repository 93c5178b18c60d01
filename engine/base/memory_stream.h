#ifndef BASE_MEMORY_STREAM_H_
#define BASE_MEMORY_STREAM_H_

#include <cstdint>

#include "base/memory_manager.h"
#include "base/raw_array.h"
#include "base/shared_stream.h"

// A stream whose data lives in memory: one contiguous buffer that is reallocated as it grows, or a
// list of equal blocks that never move. Every operation holds the stream's lock.
class CQX_MemoryStream final : public CQX_SharedStream<IQX_MemoryStream, CQX_MemoryStream>,
                               public CQX_Object {
 public:
  static constexpr uint32_t kSingleBuffer = 0x1;
  static constexpr uint32_t kOwnsBuffers = 0x2;
  static constexpr int kDefaultGrowSize = 0x10000;
  static constexpr int kMinGrowSize = 0x1000;

  // An empty stream that owns its buffers.
  CQX_MemoryStream(bool single_buffer, QX_Allocator* allocator);
  // A single-buffer stream over a caller's buffer of size bytes; with take_over the stream frees
  // it.
  CQX_MemoryStream(void* buffer, int size, bool take_over, QX_Allocator* allocator);
  CQX_MemoryStream(const CQX_MemoryStream&) = delete;
  CQX_MemoryStream& operator=(const CQX_MemoryStream&) = delete;

  bool AtEnd() override;
  int Position() override;
  int ReadNext(void* buffer, int n) override;
  int Size() override;
  bool SetRange(int offset, int size) override;
  bool ReadAt(void* buffer, int offset, int n) override;

  bool Append(const void* data, int n) override;
  bool Flush() override;
  bool WriteAt(const void* data, int offset, int n) override;

  bool IsSingleBuffer() override;
  void SetGrowSize(int initial_size, int grow_size) override;
  void* BufferPointer() override;
  bool AttachBuffer(void* buffer, int size, bool take_over) override;
  void DetachBuffer() override;

  int GetCapacity();
  int GetGrowSize();
  uint32_t GetFlags();
  int GetBlockCount();

 private:
  ~CQX_MemoryStream();
  template <typename T>
  friend void QX_DeleteObject(QX_Allocator* allocator, T* object);

  unsigned char* Block(int index) const { return blocks_[index]; }
  // Calls visit(bytes, done, piece) for each stretch of the n bytes at an absolute offset that lies
  // in one buffer; the bytes must lie within the capacity.
  template <typename Visit>
  void EachPiece(int64_t offset, int n, Visit visit) const;
  // Copies, fills or reads n bytes at an absolute offset already known to lie within the capacity.
  void CopyIn(int64_t offset, const unsigned char* data, int n);
  void Fill(int64_t offset, int n);
  void CopyOut(int64_t offset, unsigned char* buffer, int n) const;
  bool GrowSingleBuffer(int64_t end);
  bool GrowBlockList(int64_t end);
  void FreeOwnedBuffers();

  CQX_TypedArray<unsigned char*> blocks_;
  int capacity_ = 0;
  int size_ = 0;
  int position_ = 0;  // absolute, the range offset included
  int grow_size_ = kDefaultGrowSize;
  uint32_t flags_;
};

// An empty stream that owns its data, in one buffer or in blocks.
IQX_MemoryStream* QX_NewMemoryStream(bool single_buffer, QX_Allocator* allocator = nullptr);
// A single-buffer stream over size bytes of a caller's buffer (null only with size 0). Writes
// inside the buffer change it in place; a write beyond it moves the data into a buffer the stream
// owns and leaves the caller's buffer as it was. With take_over the stream owns the buffer, which
// must then come from the given allocator (or the default manager when it is null).
IQX_MemoryStream* QX_NewMemoryStreamOver(void* buffer, int size, bool take_over,
                                         QX_Allocator* allocator = nullptr);

#endif  // BASE_MEMORY_STREAM_H_
