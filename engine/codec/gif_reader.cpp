/*
 * Parses a GIF stream as a state machine over the status codes below, one committed step at a
 * time. ReadHeader takes the signature, screen descriptor and global palette. ReadRecords walks
 * the blocks up to the trailer, gathering comments, graphic controls and plain texts, and notes
 * each frame's descriptor, palette and data offset while skipping its data. LoadFrame has
 * frame_start reposition the client to a frame's data, then decodes its sub-blocks through one
 * reused LZW decoder and hands each row to the row callback in display order. On a shortage a step
 * rewinds pending_ to where it began, so a retry rereads the same bytes.
 */
#include "codec/gif_reader.h"

#include <cstring>

#include "codec/gif_lzw_decoder.h"

namespace {

// kImageData marks both skipping a frame's data in the records pass and decoding it in LoadFrame,
// and current_frame_ tells the two apart.
enum : uint32_t {
  kExpectBlock = 1,
  kNoFrame = 2,  // trailer seen, or no frame under way
  kExpectLabel = 3,
  kOtherExtension4 = 4,
  kComment = 5,
  kGraphicControl = 6,
  kPlainText = 7,
  kOtherExtension = 8,
  kImageDescriptor = 9,
  kImageData = 10,
};

// Little-endian, as all GIF multi-byte fields: bytes 0x2C 0x01 give 300.
uint16_t Read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace

CCodec_GifReader* CCodec_GifReader::Create() { return new CCodec_GifReader; }

void CCodec_GifReader::Destroy(CCodec_GifReader* reader) { delete reader; }

// Local palettes came from the palette-buffer callback and are freed here along with each frame's
// row buffer.
CCodec_GifReader::~CCodec_GifReader() {
  for (int i = 0; i < frames_.GetSize(); ++i) FreeFrame(frames_[i], global_palette_);
  for (int i = 0; i < plain_texts_.GetSize(); ++i) delete plain_texts_[i];
  delete lzw_;
  QX_Free(global_palette_, 0);
}

// A local palette that is the global one is not freed here, which leaves that to the destructor.
void CCodec_GifReader::FreeFrame(Codec_GifFrame* frame, const uint8_t* global_palette) {
  if (!frame) return;
  if (frame->local_palette != global_palette) QX_Free(frame->local_palette, 0);
  QX_Free(frame->row_buffer, 0);
  delete frame;
}

const Codec_GifFrame* CCodec_GifReader::GetFrame(int index) const {
  if (index < 0 || index >= frames_.GetSize()) return nullptr;
  return frames_[index];
}

// Always answers kError, so callers can return it directly. The message reaches the client only if
// an error callback is set.
int CCodec_GifReader::Error(const char* message) {
  if (callbacks_.error) callbacks_.error(this, message);
  return kError;
}

int CCodec_GifReader::ReadHeader() {
  // Saved so that a shortage after the signature rewinds the whole header, and the next call
  // checks the signature again.
  const uint32_t saved = pending_;
  const uint8_t* signature = ReadBytes(6);
  if (!signature) return kNeedInput;
  // Only bytes 0-3 and 5 are checked, so both 87a and 89a pass.
  if (signature[0] != 'G' || signature[1] != 'I' || signature[2] != 'F' || signature[3] != '8' ||
      signature[5] != 'a') {
    return Error("Not A Gif Image");
  }
  const uint8_t* screen = ReadBytes(7);
  if (!screen) {
    pending_ = saved;
    return kNeedInput;
  }
  const uint8_t packed = screen[4];
  if (packed & 0x80) {
    // The low three bits n give 2 << n entries: 7 gives 256 entries and 768 bytes.
    const int count = 2 << (packed & 7);
    const uint8_t* entries = ReadBytes(3 * static_cast<uint32_t>(count));
    if (!entries) {
      pending_ = saved;
      return kNeedInput;
    }
    auto* palette = static_cast<uint8_t*>(QX_AllocateArray(static_cast<QX_SIZE>(count), 3, 0));
    if (!palette) return Error("Out Of Memory");
    std::memcpy(palette, entries, 3 * static_cast<size_t>(count));
    // Any earlier palette is freed on replacement, so reading the header again does not leak it.
    QX_Free(global_palette_, 0);
    global_palette_ = palette;
    global_palette_count_ = count;
    // These two fields are set only when a global palette is present.
    sort_flag_ = (packed >> 3) & 1;
    colour_resolution_ = (packed >> 4) & 7;
  }
  screen_width_ = Read16(screen);
  screen_height_ = Read16(screen + 2);
  background_index_ = screen[5];
  pixel_aspect_ratio_ = screen[6];
  // Committed here, so that a caller who refeeds the uncommitted window after the records step
  // ran short does not hand the header to the record parser.
  SaveStatus(status_);
  return kDone;
}

int CCodec_GifReader::ReadRecords() {
  for (;;) {
    switch (status_) {
      // Each case commits its new state before the loop goes on, so a later call resumes at the
      // block after the last one finished.
      case kExpectBlock: {
        const uint8_t* introducer = ReadBytes(1);
        if (!introducer) return kNeedInput;
        if (*introducer == 0x21) {
          SaveStatus(kExpectLabel);
        } else if (*introducer == 0x2C) {
          SaveStatus(kImageDescriptor);
        } else if (*introducer == 0x3B) {
          SaveStatus(kNoFrame);
          return kDone;
        } else {
          // An unknown introducer byte is consumed and passed over while looking for the next
          // block.
          SaveStatus(kExpectBlock);
        }
        break;
      }
      // Once the trailer is seen, or after a frame ends, further calls return at once.
      case kNoFrame: return kDone;
      case kExpectLabel: {
        const uint8_t* label = ReadBytes(1);
        if (!label) return kNeedInput;
        // 0x01 is plain text, 0xF9 graphic control and 0xFE comment. Any other label, such as an
        // application extension, is skipped sub-block by sub-block.
        if (*label == 0x01) {
          SaveStatus(kPlainText);
        } else if (*label == 0xF9) {
          SaveStatus(kGraphicControl);
        } else if (*label == 0xFE) {
          SaveStatus(kComment);
        } else {
          SaveStatus(kOtherExtension);
        }
        break;
      }
      case kOtherExtension4:
      case kComment:
      case kGraphicControl:
      case kPlainText:
      case kOtherExtension: {
        int result = ReadExtension();
        if (result != kDone) return result;
        break;
      }
      case kImageDescriptor: {
        int result = ReadImageDescriptor();
        if (result != kDone) return result;
        break;
      }
      case kImageData: {
        int result = SkipImageData();
        if (result != kDone) return result;
        break;
      }
      default: return Error("Decode Image Data Error");
    }
  }
}

int CCodec_GifReader::ReadExtension() {
  switch (status_) {
    case kComment: return ReadComment();
    case kGraphicControl: return ReadGraphicControl();
    case kPlainText: return ReadPlainText();
    default: return SkipExtension();
  }
}

int CCodec_GifReader::ReadComment() {
  const uint32_t saved = pending_;
  const uint8_t* size = ReadBytes(1);
  if (!size) return kNeedInput;
  // Emptied on every attempt and for every comment, so a retry starts clean and only the last
  // comment in the stream is kept.
  comment_.Empty();
  uint8_t block = *size;
  // Each sub-block is a size byte and that many bytes, and the size byte after them either starts
  // the next sub-block or, as 0, ends the comment. With sizes 3 then 0, three bytes are appended
  // and the loop stops.
  while (block != 0) {
    const uint8_t* bytes = ReadBytes(block);
    const uint8_t* next = bytes ? ReadBytes(1) : nullptr;
    if (!next) {
      pending_ = saved;
      return kNeedInput;
    }
    comment_.AppendChars(reinterpret_cast<const char*>(bytes), block);
    block = *next;
  }
  SaveStatus(kExpectBlock);
  return kDone;
}

int CCodec_GifReader::ReadGraphicControl() {
  // Six bytes are read: the five kept and the block terminator after them. A later control met
  // before any image or plain text overwrites this one.
  const uint8_t* bytes = ReadBytes(6);
  if (!bytes) return kNeedInput;
  pending_control_.block_size = bytes[0];
  pending_control_.packed = bytes[1];
  pending_control_.delay = Read16(bytes + 2);
  pending_control_.transparent_index = bytes[4];
  has_pending_control_ = true;
  SaveStatus(kExpectBlock);
  return kDone;
}

int CCodec_GifReader::ReadPlainText() {
  const uint32_t saved = pending_;
  // The block size byte and its twelve bytes of grid, cell and colour fields.
  const uint8_t* header = ReadBytes(13);
  if (!header) return kNeedInput;
  // The text is gathered first, so that a shortage leaves the pending graphic control in place.
  CQX_ByteStr text;
  for (;;) {
    const uint8_t* size = ReadBytes(1);
    const uint8_t* bytes = size && *size ? ReadBytes(*size) : nullptr;
    if (!size || (*size && !bytes)) {
      pending_ = saved;
      return kNeedInput;
    }
    if (*size == 0) break;
    text.AppendChars(reinterpret_cast<const char*>(bytes), *size);
  }
  auto* record = new Codec_GifPlainText;
  if (!record) return Error("Out Of Memory");
  std::memcpy(record->header, header, sizeof(record->header));
  record->text = text;
  // The pending control is taken by this record, not by the next image.
  record->has_graphic_control = has_pending_control_;
  record->graphic_control = pending_control_;
  has_pending_control_ = false;
  if (!plain_texts_.Add(record)) {
    delete record;
    return Error("Out Of Memory");
  }
  SaveStatus(kExpectBlock);
  return kDone;
}

int CCodec_GifReader::SkipExtension() {
  // No state is committed between sub-blocks, so on a shortage the whole extension is retried from
  // its first sub-block.
  const uint32_t saved = pending_;
  for (;;) {
    const uint8_t* size = ReadBytes(1);
    if (!size || (*size && !ReadBytes(*size))) {
      pending_ = saved;
      return kNeedInput;
    }
    if (*size == 0) break;
  }
  SaveStatus(kExpectBlock);
  return kDone;
}

int CCodec_GifReader::ReadImageDescriptor() {
  // A descriptor met before a header with a nonzero screen size is an error.
  if (screen_width_ == 0 || screen_height_ == 0) return Error("No Image Header Info");
  const uint32_t saved = pending_;
  const uint8_t* bytes = ReadBytes(9);
  if (!bytes) return kNeedInput;
  Codec_GifImageDescriptor descriptor;
  descriptor.left = Read16(bytes);
  descriptor.top = Read16(bytes + 2);
  descriptor.width = Read16(bytes + 4);
  descriptor.height = Read16(bytes + 6);
  descriptor.packed = bytes[8];
  // The sums are computed in int, so the 16-bit fields cannot wrap: screen width 100, left 90 and
  // width 20 give 110 and fail.
  if (descriptor.left + descriptor.width > screen_width_ ||
      descriptor.top + descriptor.height > screen_height_) {
    return Error("Image Data Out Of LSD, The File May Be Corrupt");
  }
  const uint32_t palette_bytes =
      (descriptor.packed & 0x80) ? 3u * (2u << (descriptor.packed & 7)) : 0;
  const uint8_t* palette = palette_bytes ? ReadBytes(palette_bytes) : nullptr;
  // The palette and the code size byte are read together or not at all, and either one missing
  // rewinds to the descriptor's start.
  const uint8_t* code_size = (!palette_bytes || palette) ? ReadBytes(1) : nullptr;
  if (!code_size) {
    pending_ = saved;
    return kNeedInput;
  }
  auto* frame = new Codec_GifFrame;
  if (!frame) return Error("Out Of Memory");
  frame->descriptor = descriptor;
  if (palette_bytes) {
    // Without the callback, or when it returns null, the frame keeps no local palette, while its
    // packed bits still say it has one.
    frame->local_palette = callbacks_.palette_buffer
                               ? callbacks_.palette_buffer(this, static_cast<int>(palette_bytes))
                               : nullptr;
    if (frame->local_palette) std::memcpy(frame->local_palette, palette, palette_bytes);
  }
  frame->code_size = *code_size;
  uint32_t offset = 0;
  if (callbacks_.position) callbacks_.position(this, &offset);
  // The window start plus the bytes consumed in it, which after the code size byte is the offset
  // of the first data sub-block.
  frame->data_position = offset + pending_;
  frame->has_graphic_control = has_pending_control_;
  frame->graphic_control = pending_control_;
  has_pending_control_ = false;
  // On failure the frame is freed with its palette, and the pending control has already been
  // cleared.
  if (!frames_.Add(frame)) {
    FreeFrame(frame, global_palette_);
    return Error("Out Of Memory");
  }
  // The records pass goes on to skip this frame's data.
  SaveStatus(kImageData);
  return kDone;
}

int CCodec_GifReader::SkipImageData() {
  for (;;) {
    const uint8_t* size = ReadBytes(1);
    if (!size) return kNeedInput;
    if (*size == 0) {
      SaveStatus(kExpectBlock);
      return kDone;
    }
    // Each finished sub-block is committed on its own. On a shortage only its size byte is
    // rewound, so the retry reads that byte and then the whole sub-block.
    if (!ReadBytes(*size)) {
      pending_ -= 1;
      return kNeedInput;
    }
    SaveStatus(kImageData);
  }
}

int CCodec_GifReader::LoadFrame(int index) {
  // An index out of range fails without any error message.
  if (index < 0 || index >= frames_.GetSize()) return kError;
  // kNoFrame holds after the trailer or after a frame ends. A records pass that has not reached
  // the trailer leaves another state, and the check below then fails.
  if (status_ == kNoFrame) {
    int result = BeginFrame(index);
    if (result != kDone) return result;
  }
  if (status_ != kImageData || !current_frame_) return Error("Decode Image Data Error");
  if (index != current_index_) {
    // Another frame's row buffer has another width: never decode into it.
    EndFrame();
    // EndFrame has set kNoFrame, so calling again with the other index begins that frame afresh.
    return Error("Decode Image Data Error");
  }
  return DecodeFrameData();
}

int CCodec_GifReader::BeginFrame(int index) {
  Codec_GifFrame* frame = frames_[index];
  const Codec_GifImageDescriptor& descriptor = frame->descriptor;
  // Any buffer left from an earlier decode of this frame is dropped first.
  QX_Free(frame->row_buffer, 0);
  frame->row_buffer = static_cast<uint8_t*>(QX_AllocateArray(descriptor.width, 1, QX_ALLOC_QUIET));
  if (!frame->row_buffer) return Error("Out Of Memory");
  const int palette_count = (descriptor.packed & 0x80) ? 2 << (descriptor.packed & 7) : 0;
  // The window is discarded, because frame_start moves the client's source to data_position and
  // input resumes from there.
  window_size_ = 0;
  pending_ = 0;
  int delay = 0;
  bool user_input = false;
  int transparent_index = -1;
  int disposal = 0;
  if (frame->has_graphic_control) {
    const Codec_GifGraphicControl& control = frame->graphic_control;
    delay = control.delay;
    user_input = (control.packed & 0x02) != 0;
    // Example: packed 0x09 sets transparency and disposal 2. Without bit 0 the index stays -1.
    if (control.packed & 0x01) transparent_index = control.transparent_index;
    disposal = (control.packed >> 2) & 7;
  }
  const bool repositioned =
      callbacks_.frame_start &&
      callbacks_.frame_start(this, frame->data_position, descriptor.left, descriptor.top,
                             descriptor.width, descriptor.height, palette_count,
                             frame->local_palette, delay, user_input, transparent_index, disposal,
                             (descriptor.packed & 0x40) != 0);
  if (!repositioned) {
    QX_Free(frame->row_buffer, 0);
    frame->row_buffer = nullptr;
    return Error("Error Read Record Position Data");
  }
  // Created on first use and reused by every frame, while Init below resets it to this frame's
  // code size.
  if (!lzw_) lzw_ = new CCodec_GifLzwDecoder(callbacks_.error_text);
  if (!lzw_) {
    QX_Free(frame->row_buffer, 0);
    frame->row_buffer = nullptr;
    return Error("Out Of Memory");
  }
  lzw_->Init(frame->code_size);
  // Both are zero, so the first DecodeFrameData computes offset 0 and a room of the whole width.
  row_offset_ = 0;
  row_room_ = 0;
  interlace_pass_ = 0;
  frame_has_data_ = false;
  frame->row_number = 0;
  current_frame_ = frame;
  current_index_ = index;
  SaveStatus(kImageData);
  return kDone;
}

int CCodec_GifReader::DecodeFrameData() {
  Codec_GifFrame* frame = current_frame_;
  const int width = frame->descriptor.width;
  const uint8_t* size = ReadBytes(1);
  if (!size) return kNeedInput;
  // An empty block before any data means the frame has no image data, which ends it with an error.
  while (*size == 0) {
    if (!frame_has_data_) {
      EndFrame();
      return Error("Decode Image Data Error");
    }
    // An empty block met after a shortage is skipped, as it is when the data comes whole.
    SaveStatus(kImageData);
    size = ReadBytes(1);
    if (!size) return kNeedInput;
  }
  // One less than pending_, to take in the size byte, so a retry after a short block rereads it.
  const uint32_t saved = pending_ - 1;
  const uint8_t* block = ReadBytes(*size);
  if (!block) {
    pending_ = saved;
    return kNeedInput;
  }
  lzw_->SetInput(block, *size);
  frame_has_data_ = true;
  SaveStatus(kImageData);
  // Between calls, row_room_ holds the bytes written by the last partial decode that are not yet
  // added to the offset. Example: with width 100, a decode writes 30 and needs input, so row_room_
  // is 30; here the offset becomes 30 and the room 70.
  row_offset_ += row_room_;
  row_room_ = width - row_offset_;
  for (;;) {
    // Decode writes at most room bytes and, on kNeedInput, replaces room with the count it wrote.
    uint32_t room = static_cast<uint32_t>(row_room_);
    switch (lzw_->Decode(frame->row_buffer + row_offset_, &room)) {
      case CCodec_GifLzwDecoder::kEndCode:
        // The last row is delivered even when the decoder stopped part way through it.
        DeliverRow();
        EndFrame();
        return kDone;
      case CCodec_GifLzwDecoder::kNeedInput: {
        // Kept as the count of written bytes. A return for input below leaves it for the next call
        // to add.
        row_room_ = static_cast<int32_t>(room);
        for (;;) {
          const uint8_t* next_size = ReadBytes(1);
          if (!next_size) return kNeedInput;
          if (*next_size == 0) {
            // Committed at once: a caller who refeeds the window must not meet it again, where
            // an empty block would end the frame.
            SaveStatus(kImageData);
            continue;
          }
          const uint8_t* next_block = ReadBytes(*next_size);
          if (!next_block) {
            // Only the size byte is rewound, since earlier blocks stay committed and the decoder
            // has already used their data.
            pending_ -= 1;
            return kNeedInput;
          }
          lzw_->SetInput(next_block, *next_size);
          SaveStatus(kImageData);
          break;
        }
        row_offset_ += row_room_;
        row_room_ = width - row_offset_;
        break;
      }
      case CCodec_GifLzwDecoder::kOutputFull:
        // The buffer is full, so one whole row is delivered and the next one starts at offset 0.
        DeliverRow();
        row_offset_ = 0;
        row_room_ = width;
        break;
      default: EndFrame(); return Error("Decode Image Data Error");
    }
  }
}

// Rows are numbered in display order. Interlaced passes run every 8 rows from 0, every 8 from 4,
// every 4 from 2 and every 2 from 1, so for height 10 the rows come as 0, 8, 4, 2, 6, 1, 3, 5, 7,
// 9.
void CCodec_GifReader::DeliverRow() {
  Codec_GifFrame* frame = current_frame_;
  const int height = frame->descriptor.height;
  // Rows beyond the height, from data that holds more than the frame, are not delivered.
  if (frame->row_number >= 0 && frame->row_number < height && callbacks_.row)
    callbacks_.row(this, frame->row_number, frame->row_buffer);
  // Rows past the last one are not counted further, so the number cannot overflow.
  if (frame->row_number >= height) return;
  if (!(frame->descriptor.packed & 0x40)) {
    ++frame->row_number;
    return;
  }
  static const int kPassStep[4] = {8, 8, 4, 2};
  frame->row_number += kPassStep[interlace_pass_];
  // A pass with no rows in a short frame is passed over, else its successor's rows would be
  // delivered at the wrong numbers.
  while (frame->row_number >= height && interlace_pass_ < 3) {
    ++interlace_pass_;
    // Each later pass starts at half its step: 4, 2 and 1. For height 3 the rows go 0, then 2 with
    // pass 1 passed over, then 1.
    frame->row_number = kPassStep[interlace_pass_] / 2;
  }
}

// Frees the row buffer and sets kNoFrame, so the next LoadFrame begins a frame afresh. With the
// pointer cleared, a second call frees nothing.
void CCodec_GifReader::EndFrame() {
  if (current_frame_) {
    QX_Free(current_frame_->row_buffer, 0);
    current_frame_->row_buffer = nullptr;
  }
  current_frame_ = nullptr;
  current_index_ = -1;
  SaveStatus(kNoFrame);
}
