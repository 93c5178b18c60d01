#ifndef BASE_STREAM_INTERFACES_H_
#define BASE_STREAM_INTERFACES_H_

#include "base/base_types.h"

// The engine's reference-counted stream interfaces. Offsets, sizes and positions are 32-bit; a read
// range restricts the readable data to a window, and positions and sizes are then relative to it.
// Streams are released through Release, never deleted.

class IQX_StreamRead {
 public:
  // Drops one reference; the last one destroys the stream.
  virtual void Release() = 0;
  virtual bool AtEnd() = 0;
  virtual int Position() = 0;
  // Reads up to n bytes at the current position; the number of bytes read.
  virtual int ReadNext(void* buffer, int n) = 0;

 protected:
  ~IQX_StreamRead() = default;
};

class IQX_FileRead : public IQX_StreamRead {
 public:
  virtual int Size() = 0;
  virtual bool SetRange(int offset, int size) = 0;
  virtual void ClearRange() = 0;
  // Reads exactly n bytes at the offset; false, with nothing promised about the buffer, otherwise.
  virtual bool ReadAt(void* buffer, int offset, int n) = 0;

 protected:
  ~IQX_FileRead() = default;
};

class IQX_StreamWrite {
 public:
  virtual void Release() = 0;
  // Writes n bytes at the end of the data.
  virtual bool Append(const void* data, int n) = 0;

 protected:
  ~IQX_StreamWrite() = default;
};

class IQX_FileWrite : public IQX_StreamWrite {
 public:
  bool Append(const void* data, int n) override { return WriteAt(data, Size(), n); }
  virtual int Size() = 0;
  virtual bool Flush() = 0;
  // Writes all n bytes at the offset; false when they could not all be written.
  virtual bool WriteAt(const void* data, int offset, int n) = 0;

 protected:
  ~IQX_FileWrite() = default;
};

class IQX_FileStream : public IQX_FileRead, public IQX_FileWrite {
 public:
  // One operation for both sides, so that a stream's user need not pick a side.
  void Release() override = 0;
  int Size() override = 0;
  // One more reference; returns the stream.
  virtual IQX_FileStream* AddRef() = 0;

 protected:
  ~IQX_FileStream() = default;
};

class IQX_MemoryStream : public IQX_FileStream {
 public:
  virtual bool IsSingleBuffer() = 0;
  virtual void SetGrowSize(int initial_size, int grow_size) = 0;
  virtual void* BufferPointer() = 0;
  // Single-buffer streams only: makes the buffer the stream's data; false when nothing changed.
  virtual bool AttachBuffer(void* buffer, int size, bool take_over) = 0;
  virtual void DetachBuffer() = 0;

 protected:
  ~IQX_MemoryStream() = default;
};

#endif  // BASE_STREAM_INTERFACES_H_
