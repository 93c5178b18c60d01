// The input window of the push decoders (GIF, BMP): the client hands in bytes, the decoder reads
// them tentatively and commits what it used once a whole step has been read.
#ifndef CODEC_PUSH_INPUT_H_
#define CODEC_PUSH_INPUT_H_

#include <cstdint>

class CCodec_PushInput {
 public:
  // The decoder keeps the pointer; the caller keeps the bytes alive and unchanged.
  void InputData(const uint8_t* data, uint32_t size) {
    window_start_ = data;
    window_size_ = data ? size : 0;
    pending_ = 0;
  }

  // The uncommitted window; *start is null when it is empty.
  uint32_t GetAvailInput(const uint8_t** start) const {
    if (start) *start = window_size_ ? window_start_ : nullptr;
    return window_size_;
  }

 protected:
  CCodec_PushInput() = default;
  ~CCodec_PushInput() = default;

  // The next count bytes after those already read, or null when the window holds fewer.
  const uint8_t* ReadBytes(uint32_t count) {
    if (count > window_size_ - pending_) return nullptr;
    const uint8_t* bytes = window_start_ + pending_;
    pending_ += count;
    return bytes;
  }

  // Enters the status and commits the bytes read so far.
  void SaveStatus(uint32_t status) {
    status_ = status;
    window_start_ += pending_;
    window_size_ -= pending_;
    pending_ = 0;
  }

  const uint8_t* window_start_ = nullptr;
  uint32_t window_size_ = 0;
  uint32_t pending_ = 0;  // bytes read but not yet committed
  uint32_t status_ = 1;
};

#endif  // CODEC_PUSH_INPUT_H_
