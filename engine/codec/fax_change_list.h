// The changing elements of a fax line, the run-length view of a reference line that two-
// dimensional decoding walks instead of rescanning the line's bits for every coding mode.
#ifndef CODEC_FAX_CHANGE_LIST_H_
#define CODEC_FAX_CHANGE_LIST_H_

#include <cstdint>

#include "base/memory_manager.h"

// Every position in [0, width) whose pixel differs from the one before it, the pixel before the
// line being white; the pixel at the k-th change is black for even k and white for odd k. The list
// of a line is recorded while it is decoded; when its black runs do not come left to right and
// apart (damaged data), it is built from the finished line instead. The decoder walks and writes
// the list through plain pointers, so that its positions stay in registers.
class CCodec_FaxChangeList : public CQX_Object {
 public:
  CCodec_FaxChangeList() = default;
  CCodec_FaxChangeList(const CCodec_FaxChangeList&) = delete;
  CCodec_FaxChangeList& operator=(const CCodec_FaxChangeList&) = delete;
  ~CCodec_FaxChangeList();

  bool valid() const { return valid_; }
  void Invalidate() { valid_ = false; }
  void SetWhite() { Restart(); }

  // From a line's bits (bit 1 white). False when memory for the list runs out; the caller then
  // searches the line itself.
  bool Build(const uint8_t* line, int width);

  const int* changes() const { return changes_; }
  int count() const { return count_; }
  // The changes followed by width three times; null when memory for them runs out.
  const int* WithEnd(int width) {
    if (capacity_ - count_ < 3 && !GrowTo(count_ + 3)) return nullptr;
    changes_[count_] = changes_[count_ + 1] = changes_[count_ + 2] = width;
    return changes_;
  }

  // A line's list is written by its decoder into room for every change a line of the width can
  // have, and handed back with the count and whether it still holds. Null when memory for it
  // runs out; the list is then invalid.
  int* StartRecording(int width) {
    Restart();
    if (capacity_ < width + 4 && !GrowTo(width + 4)) {
      valid_ = false;
      return nullptr;
    }
    return changes_;
  }
  // A run that reaches the line's end changes nothing inside it.
  void FinishRecording(int count, bool valid, int width) {
    count_ = count;
    valid_ = valid;
    if (valid_ && count_ > 0 && changes_[count_ - 1] == width) --count_;
  }

 private:
  void Restart() {
    count_ = 0;
    valid_ = true;
  }
  bool Append(int x) {
    if (count_ == capacity_ && !Grow()) return false;
    changes_[count_++] = x;
    return true;
  }
  bool Grow();
  bool GrowTo(int capacity);

  int* changes_ = nullptr;
  int count_ = 0;
  int capacity_ = 0;
  bool valid_ = false;
};

#endif  // CODEC_FAX_CHANGE_LIST_H_
