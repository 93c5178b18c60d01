#ifndef BASE_BOUNDED_TEXT_H_
#define BASE_BOUNDED_TEXT_H_

// The output of the formatters. Internal to the base library.

#include "base/base_types.h"

// Text written into at most size characters and a terminator, counting every character put: the
// count is the full length, so a caller can size a retry. A null text only counts.
template <typename CharT>
class QX_BoundedText {
 public:
  QX_BoundedText(CharT* text, QX_SIZE size) : text_(text), size_(text ? size : 0) {}
  void Put(CharT c) {
    if (length_ < size_) text_[length_] = c;
    ++length_;
  }
  void Repeat(CharT c, QX_INT64 count) {
    for (QX_INT64 i = 0; i < count; ++i) Put(c);
  }
  // Terminates what was kept; the full length.
  QX_SIZE Finish() {
    if (text_) text_[length_ < size_ ? length_ : size_] = 0;
    return length_;
  }
  QX_SIZE length() const { return length_; }
  // The character kept at i, 0 past what was kept.
  CharT At(QX_SIZE i) const { return i < size_ ? text_[i] : 0; }
  void Truncate(QX_SIZE length) { length_ = length; }

 private:
  CharT* text_;
  QX_SIZE size_;
  QX_SIZE length_ = 0;
};

#endif  // BASE_BOUNDED_TEXT_H_
