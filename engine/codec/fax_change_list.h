// The changing elements of a fax line, the run-length view of a reference line that two-
// dimensional decoding walks instead of rescanning the line's bits for every coding mode.
#ifndef CODEC_FAX_CHANGE_LIST_H_
#define CODEC_FAX_CHANGE_LIST_H_

#include <cstdint>

#include "base/memory_manager.h"

// Every position in [0, width) whose pixel differs from the one before it, the pixel before the
// line being white; the pixel at the k-th change is black for even k and white for odd k. The list
// of a line is recorded while it is decoded; when its black runs do not come left to right and
// apart (damaged data), it is built from the finished line instead.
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

  void StartRecording() { Restart(); }
  // A black run [from, to) cleared in the line being decoded; from < to, both within the line.
  void RecordBlack(int from, int to) {
    if (!valid_) return;
    if (count_ > 0 && from <= changes_[count_ - 1]) {
      if (from == changes_[count_ - 1]) {
        changes_[count_ - 1] = to;  // continues the run before
      } else {
        valid_ = false;  // overlaps what was drawn: only the finished line tells
      }
      return;
    }
    valid_ = Append(from) && Append(to);
  }
  // A run that reaches the line's end changes nothing inside it.
  void FinishRecording(int width) {
    if (valid_ && count_ > 0 && changes_[count_ - 1] == width) --count_;
  }

  // b1 and b2 of two-dimensional coding for a0 and the current colour (1 white): the first change
  // right of a0 to the opposite colour, and the change after it; width where there is none.
  void Find(int a0, int colour, int width, int* b1, int* b2) {
    int k = hint_;
    while (k > 0 && changes_[k - 1] > a0) --k;
    while (k < count_ && changes_[k] <= a0) ++k;
    hint_ = k;
    if (k < count_ && (k & 1) == colour) ++k;
    if (k >= count_) {
      *b1 = *b2 = width;
      return;
    }
    *b1 = changes_[k];
    *b2 = k + 1 < count_ ? changes_[k + 1] : width;
  }

 private:
  void Restart() {
    count_ = 0;
    hint_ = 0;
    valid_ = true;
  }
  bool Append(int x) {
    if (count_ == capacity_ && !Grow()) return false;
    changes_[count_++] = x;
    return true;
  }
  bool Grow();

  int* changes_ = nullptr;
  int count_ = 0;
  int capacity_ = 0;
  int hint_ = 0;  // where the last search ended: a0 mostly moves right
  bool valid_ = false;
};

#endif  // CODEC_FAX_CHANGE_LIST_H_
