#include "codec/fax_module.h"

#include <climits>
#include <cstring>
#include <utility>

#include "codec/fax_change_list.h"

// The changing elements of a reference line: every position in [0, width) whose pixel differs
// from the one before it, the pixel before the line being white. The pixel at the k-th change is
// black for even k and white for odd k. Walking this list replaces rescanning the line's bits for
// every coding mode.
namespace {

// ITU-T T.4 code words as bit texts: terminating codes 0..63, make-up codes 64..1728, and the
// extended make-up codes 1792..2560 that both colours share.
const char* const kWhiteTerminating[64] = {
    "00110101", "000111",   "0111",     "1000",     "1011",     "1100",     "1110",     "1111",
    "10011",    "10100",    "00111",    "01000",    "001000",   "000011",   "110100",   "110101",
    "101010",   "101011",   "0100111",  "0001100",  "0001000",  "0010111",  "0000011",  "0000100",
    "0101000",  "0101011",  "0010011",  "0100100",  "0011000",  "00000010", "00000011", "00011010",
    "00011011", "00010010", "00010011", "00010100", "00010101", "00010110", "00010111", "00101000",
    "00101001", "00101010", "00101011", "00101100", "00101101", "00000100", "00000101", "00001010",
    "00001011", "01010010", "01010011", "01010100", "01010101", "00100100", "00100101", "01011000",
    "01011001", "01011010", "01011011", "01001010", "01001011", "00110010", "00110011", "00110100"};
const char* const kWhiteMakeUp[27] = {
    "11011",     "10010",     "010111",    "0110111",   "00110110",  "00110111",  "01100100",
    "01100101",  "01101000",  "01100111",  "011001100", "011001101", "011010010", "011010011",
    "011010100", "011010101", "011010110", "011010111", "011011000", "011011001", "011011010",
    "011011011", "010011000", "010011001", "010011010", "011000",    "010011011"};
const char* const kBlackTerminating[64] = {
    "0000110111",   "010",          "11",           "10",           "011",          "0011",
    "0010",         "00011",        "000101",       "000100",       "0000100",      "0000101",
    "0000111",      "00000100",     "00000111",     "000011000",    "0000010111",   "0000011000",
    "0000001000",   "00001100111",  "00001101000",  "00001101100",  "00000110111",  "00000101000",
    "00000010111",  "00000011000",  "000011001010", "000011001011", "000011001100", "000011001101",
    "000001101000", "000001101001", "000001101010", "000001101011", "000011010010", "000011010011",
    "000011010100", "000011010101", "000011010110", "000011010111", "000001101100", "000001101101",
    "000011011010", "000011011011", "000001010100", "000001010101", "000001010110", "000001010111",
    "000001100100", "000001100101", "000001010010", "000001010011", "000000100100", "000000110111",
    "000000111000", "000000100111", "000000101000", "000001011000", "000001011001", "000000101011",
    "000000101100", "000001011010", "000001100110", "000001100111"};
const char* const kBlackMakeUp[27] = {
    "0000001111",    "000011001000",  "000011001001",  "000001011011",  "000000110011",
    "000000110100",  "000000110101",  "0000001101100", "0000001101101", "0000001001010",
    "0000001001011", "0000001001100", "0000001001101", "0000001110010", "0000001110011",
    "0000001110100", "0000001110101", "0000001110110", "0000001110111", "0000001010010",
    "0000001010011", "0000001010100", "0000001010101", "0000001011010", "0000001011011",
    "0000001100100", "0000001100101"};
const char* const kExtendedMakeUp[13] = {
    "00000001000",  "00000001100",  "00000001101",  "000000010010", "000000010011",
    "000000010100", "000000010101", "000000010110", "000000010111", "000000011100",
    "000000011101", "000000011110", "000000011111"};

constexpr int kWhite = 1;                  // bit value of a white pixel
constexpr int kMaxCodeBits[2] = {13, 12};  // indexed by colour: black, white
constexpr int kKeySpace = 1 << 14;

constexpr int kLookaheadBits = 13;  // the longest run code

struct Code {
  uint16_t value;
  uint8_t length;
};

// A run code found by looking ahead kLookaheadBits bits: length 0 where no code starts.
struct RunEntry {
  int16_t run;
  uint8_t length;
};

// Two-dimensional coding modes, found by looking ahead seven bits.
enum class Mode : uint8_t { kVertical, kHorizontal, kPass, kExtension, kEndOfLine };
struct ModeEntry {
  Mode mode;
  int8_t offset;  // a1 - b1 of a vertical mode
  uint8_t length;
};
constexpr int kModeBits = 7;

// Decoding: the run of a code is found under the key (1 << length) | value, or under its first
// kLookaheadBits bits in the lookahead table.
struct FaxTables {
  int16_t runs[2][kKeySpace];
  RunEntry lookahead[2][1 << kLookaheadBits];
  ModeEntry modes[1 << kModeBits];
  Code terminating[2][64];
  Code make_up[2][40];  // 64..2560 in steps of 64
  uint8_t first_one[256];
  uint8_t first_zero[256];
};

Code ParseCode(const char* text) {
  Code code{0, 0};
  for (; *text; ++text) {
    code.value = static_cast<uint16_t>((code.value << 1) | (*text == '1'));
    code.length++;
  }
  return code;
}

FaxTables* BuildTables() {
  static FaxTables tables;
  for (int colour = 0; colour < 2; ++colour) {
    for (int16_t& run : tables.runs[colour]) run = -1;
    const char* const* terminating = colour == kWhite ? kWhiteTerminating : kBlackTerminating;
    const char* const* make_up = colour == kWhite ? kWhiteMakeUp : kBlackMakeUp;
    auto add = [&](const char* text, int run, Code* slot) {
      Code code = ParseCode(text);
      *slot = code;
      tables.runs[colour][(1 << code.length) | code.value] = static_cast<int16_t>(run);
      const int free_bits = kLookaheadBits - code.length;
      for (int tail = 0; tail < (1 << free_bits); ++tail) {
        tables.lookahead[colour][(code.value << free_bits) | tail] =
            RunEntry{static_cast<int16_t>(run), code.length};
      }
    };
    for (int i = 0; i < 64; ++i) add(terminating[i], i, &tables.terminating[colour][i]);
    for (int i = 0; i < 27; ++i) add(make_up[i], (i + 1) * 64, &tables.make_up[colour][i]);
    for (int i = 0; i < 13; ++i)
      add(kExtendedMakeUp[i], 1792 + i * 64, &tables.make_up[colour][27 + i]);
  }
  struct ModeCode {
    const char* text;
    Mode mode;
    int offset;
  };
  static const ModeCode kModes[] = {
      {"1", Mode::kVertical, 0},        {"011", Mode::kVertical, 1},
      {"010", Mode::kVertical, -1},     {"001", Mode::kHorizontal, 0},
      {"0001", Mode::kPass, 0},         {"000011", Mode::kVertical, 2},
      {"000010", Mode::kVertical, -2},  {"0000011", Mode::kVertical, 3},
      {"0000010", Mode::kVertical, -3}, {"0000001", Mode::kExtension, 0},
      {"0000000", Mode::kEndOfLine, 0}};
  for (const ModeCode& mode : kModes) {
    Code code = ParseCode(mode.text);
    const int free_bits = kModeBits - code.length;
    for (int tail = 0; tail < (1 << free_bits); ++tail) {
      tables.modes[(code.value << free_bits) | tail] =
          ModeEntry{mode.mode, static_cast<int8_t>(mode.offset), code.length};
    }
  }
  for (int byte = 0; byte < 256; ++byte) {
    int one = 8, zero = 8;
    for (int bit = 7; bit >= 0; --bit) {
      if (one == 8 && (byte >> bit) & 1) one = 7 - bit;
      if (zero == 8 && !((byte >> bit) & 1)) zero = 7 - bit;
    }
    tables.first_one[byte] = static_cast<uint8_t>(one);
    tables.first_zero[byte] = static_cast<uint8_t>(zero);
  }
  return &tables;
}

const FaxTables& Tables() {
  static const FaxTables* tables = BuildTables();
  return *tables;
}

int GetPixel(const uint8_t* line, int x) { return (line[x / 8] >> (7 - x % 8)) & 1; }

// First position at or after start, below limit, whose pixel has the colour; limit when none.
int FindBit(const uint8_t* line, int limit, int start, int colour) {
  if (start < 0) start = 0;
  if (start >= limit) return limit;
  const uint8_t* first = colour ? Tables().first_one : Tables().first_zero;
  int x = start;
  // The part of the first byte from start onward.
  if (x % 8) {
    uint8_t byte = line[x / 8];
    uint8_t masked = colour ? static_cast<uint8_t>(byte & (0xFF >> (x % 8)))
                            : static_cast<uint8_t>(byte | ~(0xFF >> (x % 8)));
    int found = first[masked];
    if (found < 8) {
      int position = (x / 8) * 8 + found;
      return position < limit ? position : limit;
    }
    x = (x / 8 + 1) * 8;
  }
  for (; x < limit; x += 8) {
    int found = first[line[x / 8]];
    if (found < 8) {
      int position = x + found;
      return position < limit ? position : limit;
    }
  }
  return limit;
}

// Clears (to black) the pixels [from, to), from < to, both within the line: the partial bytes at
// either end by mask, the whole bytes between at once.
QX_ALWAYS_INLINE void ClearSpan(uint8_t* line, int from, int to) {
  const int first = from / 8, last = (to - 1) / 8;
  const uint8_t head = static_cast<uint8_t>(0xFF >> (from % 8));          // from onward
  const uint8_t tail = static_cast<uint8_t>(0xFF << (7 - (to - 1) % 8));  // up to to - 1
  if (first == last) {
    line[first] &= static_cast<uint8_t>(~(head & tail));
    return;
  }
  line[first] &= static_cast<uint8_t>(~head);
  // Black runs of text are a few bytes long: a call to memset costs more than it saves there.
  const int middle = last - first - 1;
  if (middle > 16) {
    std::memset(line + first + 1, 0, static_cast<size_t>(middle));
  } else {
    for (int i = first + 1; i < last; ++i) line[i] = 0;
  }
  line[last] &= static_cast<uint8_t>(~tail);
}

// As ClearSpan, with from and to clamped to the line first.
QX_ALWAYS_INLINE void ClearRange(uint8_t* line, int width, int from, int to) {
  if (from < 0) from = 0;
  if (to > width) to = width;
  if (from < to) ClearSpan(line, from, to);
}

// A reference line's changing elements, walked from where the last search ended (a0 mostly moves
// right); the walk lives in locals of the line's decoding. The list ends with the line's width
// three times, so that b1 and b2 past its end need no test.
struct ChangeCursor {
  const int* changes;
  int hint;

  // b1 and b2 for a0 (< width) and the current colour (1 white): the first change right of a0 to
  // the opposite colour, and the change after it; width where there is none.
  QX_ALWAYS_INLINE void Find(int a0, int colour, int* b1, int* b2) {
    int k = hint;
    while (k > 0 && changes[k - 1] > a0) --k;
    while (changes[k] <= a0) ++k;
    hint = k;
    k += (k & 1) == colour;
    *b1 = changes[k];
    *b2 = changes[k + 1];
  }
};

// The black runs of the line being decoded, as its changing elements; room for every change of
// the line is there already.
struct ChangeRecorder {
  int* changes;  // null: nothing is recorded
  int count;
  bool valid;

  // A black run [from, to), from < to, both within the line.
  QX_ALWAYS_INLINE void Black(int from, int to) {
    if (!valid) return;
    if (count > 0 && from <= changes[count - 1]) {
      if (from == changes[count - 1]) {
        changes[count - 1] = to;  // continues the run before
      } else {
        valid = false;  // overlaps what was drawn: only the finished line tells
      }
      return;
    }
    changes[count++] = from;
    changes[count++] = to;
  }
};

// A black run of a 2-D line, clamped to the line, drawn and recorded.
QX_ALWAYS_INLINE void DrawBlack(uint8_t* line, int width, int from, int to,
                                ChangeRecorder& recorder) {
  if (from < 0) from = 0;
  if (to > width) to = width;
  if (from >= to) return;
  recorder.Black(from, to);
  ClearSpan(line, from, to);
}

// b1: the first changing element on the reference line right of a0 whose colour is opposite to
// the current colour; b2: the next changing element after b1.
void FindB1B2(const uint8_t* reference, int width, int a0, int colour, int* b1, int* b2) {
  int before = a0 < 0 ? kWhite : GetPixel(reference, a0);
  int x = FindBit(reference, width, a0 + 1, !before);
  int x_colour = !before;
  if (x < width && x_colour == colour) {
    x = FindBit(reference, width, x + 1, before);
    x_colour = before;
  }
  if (x >= width) {
    *b1 = *b2 = width;
    return;
  }
  *b1 = x;
  *b2 = FindBit(reference, width, x + 1, !x_colour);
}

struct BitSource {
  const uint8_t* data;
  int64_t bit_count;
  int64_t* position;

  bool AtEnd() const { return *position >= bit_count; }
  int64_t Available() const { return *position < bit_count ? bit_count - *position : 0; }
  // The next count (<= 16) bits, most significant first; bits past the end read as 0.
  uint32_t Peek(int count) const {
    const int64_t p = *position;
    const int64_t byte = p / 8;
    const int64_t bytes = bit_count / 8;
    uint32_t window = 0;
    if (byte + 3 <= bytes) {
      window = (uint32_t{data[byte]} << 16) | (uint32_t{data[byte + 1]} << 8) | data[byte + 2];
    } else {
      for (int64_t i = byte; i < byte + 3; ++i) window = (window << 8) | (i < bytes ? data[i] : 0);
    }
    return (window >> (24 - static_cast<int>(p % 8) - count)) & ((1u << count) - 1);
  }
  // Moves count bits on, stopping at the end.
  void Skip(int64_t count) { *position = count < Available() ? *position + count : bit_count; }
  // -1 past the end, which leaves the position at the end.
  int Next() {
    if (*position >= bit_count) {
      *position = bit_count;
      return -1;
    }
    int64_t p = (*position)++;
    return (data[p / 8] >> (7 - p % 8)) & 1;
  }
};

// The bits of a BitSource for the codes of one line, held in a 64-bit window so that looking
// ahead is a shift; the position is kept in step for the end-of-data rules and written back when
// the line is done.
class BitWindow {
 public:
  explicit BitWindow(const BitSource& source)
      : data_(source.data), bytes_(source.bit_count / 8), bit_count_(source.bit_count) {
    MoveTo(*source.position);
  }

  void MoveTo(int64_t position) {
    position_ = position;
    next_byte_ = position / 8;
    window_ = 0;
    valid_ = 0;
    Refill();
    const int offset = static_cast<int>(position % 8);
    window_ <<= offset;
    valid_ -= offset;
  }

  int64_t position() const { return position_; }
  int64_t bit_count() const { return bit_count_; }
  int64_t Available() const { return position_ < bit_count_ ? bit_count_ - position_ : 0; }
  // The next count (<= 16) bits; bits past the end read as 0.
  uint32_t Peek(int count) {
    if (valid_ < count) Refill();
    return static_cast<uint32_t>(window_ >> (64 - count));
  }
  // Moves count (<= 16) bits on, stopping at the end.
  void Skip(int count) {
    if (count > Available()) {
      position_ = bit_count_;
      valid_ = 0;
      window_ = 0;
      next_byte_ = bytes_;
      return;
    }
    if (valid_ < count) Refill();
    window_ <<= count;
    valid_ -= count;
    position_ += count;
  }

 private:
  void Refill() {
    while (valid_ <= 56) {
      const uint64_t byte = next_byte_ < bytes_ ? data_[next_byte_] : 0;
      window_ |= byte << (56 - valid_);
      valid_ += 8;
      ++next_byte_;
    }
  }

  const uint8_t* data_;
  int64_t bytes_;
  int64_t bit_count_;
  int64_t position_ = 0;
  int64_t next_byte_ = 0;
  uint64_t window_ = 0;
  int valid_ = 0;
};

// One code of the colour; -1 when no code matches (or the data end). The codes are prefix-free,
// so the one found by looking ahead is the one that reading bit by bit finds; when it, or the
// longest code of the colour, runs past the data, reading bit by bit stops at the end with -1.
template <class Bits>
QX_ALWAYS_INLINE int ReadCode(const FaxTables& tables, Bits& bits, int colour) {
  const RunEntry entry = tables.lookahead[colour][bits.Peek(kLookaheadBits)];
  const int length = entry.length ? entry.length : kMaxCodeBits[colour];
  if (length > bits.Available()) {
    bits.Skip(length);
    return -1;
  }
  bits.Skip(length);
  return entry.length ? entry.run : -1;
}

// Make-up codes followed by one terminating code; -1 on an unknown code.
template <class Bits>
QX_ALWAYS_INLINE int ReadRun(const FaxTables& tables, Bits& bits, int colour) {
  int total = 0;
  for (;;) {
    int run = ReadCode(tables, bits, colour);
    if (run < 0) return -1;
    // A run longer than any line only needs to reach past the line's end.
    if (total < INT_MAX / 2) total += run;
    if (run < 64) return total;
  }
}

bool Decode1DLine(BitSource& bits, uint8_t* line, int width) {
  int position = 0;
  int colour = kWhite;
  while (position < width) {
    int run = ReadRun(Tables(), bits, colour);
    if (run < 0) {
      if (bits.AtEnd()) return false;
      while (bits.Next() == 0) {
      }
      return true;
    }
    int end = run >= width - position ? width : position + run;
    if (colour != kWhite) ClearRange(line, width, position, end);
    position = end;
    colour = !colour;
  }
  return true;
}

// Reads the next coding mode. False when the data end inside it (the position is then at the
// end), as reading the mode bit by bit would.
QX_ALWAYS_INLINE bool ReadMode(const FaxTables& tables, BitWindow& bits, ModeEntry* mode) {
  *mode = tables.modes[bits.Peek(kModeBits)];
  if (mode->length > bits.Available()) {
    bits.Skip(mode->length);
    return false;
  }
  bits.Skip(mode->length);
  return true;
}

// reference_changes: the reference line's changing elements, built here when not yet valid;
// when they cannot be had, the reference line's bits are searched directly (same results, more
// work). recorder receives the decoded line's changing elements.
bool Decode2DCodes(BitWindow& bits, uint8_t* line, const uint8_t* reference, int width,
                   CCodec_FaxChangeList* reference_changes, ChangeRecorder& recorder) {
  const int* listed_changes = nullptr;
  if (reference_changes &&
      (reference_changes->valid() || reference_changes->Build(reference, width))) {
    listed_changes = reference_changes->WithEnd(width);
  }
  const bool listed = listed_changes != nullptr;
  ChangeCursor cursor{listed_changes, 0};
  const FaxTables& tables = Tables();
  int a0 = -1;
  int colour = kWhite;
  while (a0 < width) {
    int b1, b2;
    if (listed) {
      cursor.Find(a0, colour, &b1, &b2);
    } else {
      FindB1B2(reference, width, a0, colour, &b1, &b2);
    }
    const int64_t code_start = bits.position();
    ModeEntry mode;
    if (!ReadMode(tables, bits, &mode)) return false;
    switch (mode.mode) {
      case Mode::kHorizontal: {
        int first = ReadRun(tables, bits, colour);
        if (first < 0) return false;
        int second = ReadRun(tables, bits, !colour);
        if (second < 0) return false;
        int start = a0 < 0 ? 0 : a0;
        int middle = first >= width - start ? width : start + first;
        int end = second >= width - middle ? width : middle + second;
        if (colour == kWhite) {
          DrawBlack(line, width, middle, end, recorder);
        } else {
          DrawBlack(line, width, start, middle, recorder);
        }
        a0 = end;
        continue;
      }
      case Mode::kPass:
        if (colour != kWhite) DrawBlack(line, width, a0, b2, recorder);
        a0 = b2;
        continue;
      case Mode::kExtension:  // its three bits are skipped
        if (bits.Available() < 3) {
          bits.Skip(3);
          return false;
        }
        bits.Skip(3);
        continue;
      case Mode::kEndOfLine:  // past an end-of-line code, and the line ends
        bits.MoveTo(code_start + 12 < bits.bit_count() ? code_start + 12 : bits.bit_count());
        return true;
      case Mode::kVertical: break;
    }
    int a1 = b1 + mode.offset;
    if (a1 < 0) a1 = 0;
    if (a1 > width) a1 = width;
    if (colour != kWhite) DrawBlack(line, width, a0, a1, recorder);
    a0 = a1;
    colour = !colour;
  }
  return true;
}

bool Decode2DLine(BitSource& bits, uint8_t* line, const uint8_t* reference, int width,
                  CCodec_FaxChangeList* reference_changes, CCodec_FaxChangeList* line_changes) {
  int* room = line_changes ? line_changes->StartRecording(width) : nullptr;
  ChangeRecorder recorder{room, 0, room != nullptr};
  // The bits live in a local window while the line is decoded, where writes to the line's bytes
  // cannot be taken to change them.
  BitWindow window(bits);
  const bool complete = Decode2DCodes(window, line, reference, width, reference_changes, recorder);
  *bits.position = window.position();
  if (line_changes && room) line_changes->FinishRecording(recorder.count, recorder.valid, width);
  return complete;
}

// Skips an end-of-line code: 11 or more zero bits and a 1; otherwise nothing moves.
void SkipEndOfLine(BitSource& bits) {
  int64_t start = *bits.position;
  int zeros = 0;
  int bit;
  while ((bit = bits.Next()) == 0) zeros++;
  if (bit == 1 && zeros >= 11) return;
  *bits.position = start;
}

bool PitchFor(int width, int* pitch) {
  if (width <= 0 || width > INT_MAX - 31) return false;
  *pitch = (width + 31) / 32 * 4;
  return true;
}

// Group 4 output: a bit writer over a buffer that grows in steps of 10240 bytes.
class BitWriter {
 public:
  ~BitWriter() { QX_Free(data_, 0); }
  bool ok() const { return ok_; }
  void Put(uint32_t value, int length) {
    for (int i = length - 1; i >= 0; --i) PutBit((value >> i) & 1);
  }
  void PutCode(const Code& code) { Put(code.value, code.length); }
  uint8_t* Take(uint32_t* size) {
    *size = static_cast<uint32_t>((bit_count_ + 7) / 8);
    uint8_t* data = data_;
    data_ = nullptr;
    return data;
  }

 private:
  void PutBit(int bit) {
    if (!ok_) return;
    size_t byte = bit_count_ / 8;
    if (byte >= capacity_) {
      if (capacity_ > 0x7FFFFFFF - 10240) {
        ok_ = false;
        return;
      }
      uint8_t* grown =
          static_cast<uint8_t*>(QX_Reallocate(data_, capacity_ + 10240, QX_ALLOC_QUIET));
      if (!grown) {
        ok_ = false;
        return;
      }
      std::memset(grown + capacity_, 0, 10240);
      data_ = grown;
      capacity_ += 10240;
    }
    if (bit) data_[byte] |= static_cast<uint8_t>(0x80 >> (bit_count_ % 8));
    bit_count_++;
  }

  uint8_t* data_ = nullptr;
  size_t capacity_ = 0;
  size_t bit_count_ = 0;
  bool ok_ = true;
};

void PutRun(BitWriter& out, int run, int colour) {
  const FaxTables& tables = Tables();
  while (run >= 2560) {
    out.PutCode(tables.make_up[colour][39]);
    run -= 2560;
  }
  if (run >= 64) {
    out.PutCode(tables.make_up[colour][run / 64 - 1]);
    run %= 64;
  }
  out.PutCode(tables.terminating[colour][run]);
}

void EncodeRow(BitWriter& out, const uint8_t* row, const uint8_t* reference, int width) {
  int a0 = -1;
  int colour = kWhite;
  while (a0 < width) {
    int a1 = FindBit(row, width, a0 + 1, !colour);
    int b1, b2;
    FindB1B2(reference, width, a0, colour, &b1, &b2);
    if (b2 < a1) {
      out.Put(1, 4);  // 0001 pass
      a0 = b2;
      continue;
    }
    int delta = a1 - b1;
    if (delta >= -3 && delta <= 3) {
      static const Code kVertical[7] = {{2, 7}, {2, 6}, {2, 3}, {1, 1}, {3, 3}, {3, 6}, {3, 7}};
      out.PutCode(kVertical[delta + 3]);
      a0 = a1;
      colour = !colour;
      continue;
    }
    int a2 = FindBit(row, width, a1 + 1, colour);
    out.Put(1, 3);  // 001 horizontal
    PutRun(out, a1 - (a0 < 0 ? 0 : a0), colour);
    PutRun(out, a2 - a1, !colour);
    a0 = a2;
  }
}

}  // namespace

CCodec_FaxDecoder::~CCodec_FaxDecoder() {
  delete reference_changes_;
  delete line_changes_;
  QX_Free(line_, 0);
  QX_Free(reference_line_, 0);
}

bool CCodec_FaxDecoder::Create(const uint8_t* source, uint32_t size, int width, int height, int k,
                               bool end_of_line, bool encoded_byte_align, bool black_is_1,
                               int columns, int rows) {
  int w = columns ? columns : width;
  int h = rows ? rows : height;
  int pitch;
  if (!PitchFor(w, &pitch) || h <= 0) return false;
  width_ = output_width_ = w;
  height_ = output_height_ = h;
  components_ = 1;
  bits_per_component_ = 1;
  pitch_ = pitch;
  source_ = source;
  source_size_ = source ? size : 0;
  k_ = k;
  end_of_line_ = end_of_line;
  encoded_byte_align_ = encoded_byte_align;
  black_is_1_ = black_is_1;
  line_ = static_cast<uint8_t*>(QX_AllocateArray(static_cast<size_t>(pitch), 1, QX_ALLOC_QUIET));
  reference_line_ =
      static_cast<uint8_t*>(QX_AllocateArray(static_cast<size_t>(pitch), 1, QX_ALLOC_QUIET));
  if (!line_ || !reference_line_) return false;
  // Without the lists 2-D lines search the reference line's bits themselves.
  reference_changes_ = new CCodec_FaxChangeList;
  line_changes_ = new CCodec_FaxChangeList;
  if (reference_changes_) reference_changes_->SetWhite();
  std::memset(line_, 0xFF, static_cast<size_t>(pitch));
  std::memset(reference_line_, 0xFF, static_cast<size_t>(pitch));
  return true;
}

int CCodec_FaxDecoder::GetSourceOffset() {
  int64_t bytes = (bit_position_ + 7) / 8;
  return static_cast<int>(bytes < source_size_ ? bytes : source_size_);
}

int CCodec_FaxDecoder::Rewind() {
  std::memset(reference_line_, 0xFF, static_cast<size_t>(pitch_));
  if (reference_changes_) reference_changes_->SetWhite();
  bit_position_ = 0;
  return 1;
}

const uint8_t* CCodec_FaxDecoder::DecodeNextLine() {
  BitSource bits{source_, static_cast<int64_t>(source_size_) * 8, &bit_position_};
  SkipEndOfLine(bits);
  if (bits.AtEnd()) return nullptr;
  std::memset(line_, 0xFF, static_cast<size_t>(pitch_));
  if (k_ < 0) {
    Decode2DLine(bits, line_, reference_line_, width_, reference_changes_, line_changes_);
    AdvanceReference(true);
  } else if (k_ > 0) {
    int one_dimensional = bits.Next();
    bool two_dimensional = one_dimensional == 0;
    if (one_dimensional == 1) {
      Decode1DLine(bits, line_, width_);
    } else if (two_dimensional) {
      Decode2DLine(bits, line_, reference_line_, width_, reference_changes_, line_changes_);
    }
    AdvanceReference(two_dimensional);
  } else {
    Decode1DLine(bits, line_, width_);
  }
  if (end_of_line_) SkipEndOfLine(bits);
  if (encoded_byte_align_ && bit_position_ % 8) {
    int64_t boundary = (bit_position_ / 8 + 1) * 8;
    bool all_zero = true;
    for (int64_t p = bit_position_; p < boundary && p < bits.bit_count; ++p) {
      if ((source_[p / 8] >> (7 - p % 8)) & 1) {
        all_zero = false;
        break;
      }
    }
    if (all_zero) bit_position_ = boundary;
  }
  if (black_is_1_) {
    for (int i = 0; i < pitch_; ++i) line_[i] = static_cast<uint8_t>(~line_[i]);
  }
  return line_;
}

// The decoded line becomes the reference for the next one, with its changing elements when its
// decoding recorded them.
void CCodec_FaxDecoder::AdvanceReference(bool recorded) {
  std::memcpy(reference_line_, line_, static_cast<size_t>(pitch_));
  if (line_changes_ && !recorded) line_changes_->Invalidate();
  CCodec_FaxChangeList* previous = reference_changes_;
  reference_changes_ = line_changes_;
  line_changes_ = previous;
}

ICodec_ScanlineDecoder* CCodec_FaxModule::CreateDecoder(const uint8_t* source, uint32_t size,
                                                        int width, int height, int k,
                                                        bool end_of_line, bool encoded_byte_align,
                                                        bool black_is_1, int columns, int rows) {
  CCodec_FaxDecoder* decoder = new CCodec_FaxDecoder;
  if (!decoder) return nullptr;
  if (!decoder->Create(source, size, width, height, k, end_of_line, encoded_byte_align, black_is_1,
                       columns, rows)) {
    delete decoder;
    return nullptr;
  }
  return decoder;
}

int CCodec_FaxModule::Encode(const uint8_t* rows, int width, int height, int pitch,
                             uint8_t** out_buffer, uint32_t* out_size) {
  *out_buffer = nullptr;
  *out_size = 0;
  int reference_pitch;
  if (!rows || !PitchFor(width, &reference_pitch) || height <= 0 || pitch < (width + 7) / 8)
    return 0;
  uint8_t* reference = static_cast<uint8_t*>(
      QX_AllocateArray(static_cast<size_t>(reference_pitch), 1, QX_ALLOC_QUIET));
  if (!reference) return 0;
  std::memset(reference, 0xFF, static_cast<size_t>(reference_pitch));
  BitWriter out;
  for (int y = 0; y < height && out.ok(); ++y) {
    const uint8_t* row = rows + static_cast<size_t>(y) * static_cast<size_t>(pitch);
    EncodeRow(out, row, reference, width);
    std::memcpy(reference, row, static_cast<size_t>((width + 7) / 8));
  }
  QX_Free(reference, 0);
  if (!out.ok()) return 0;
  *out_buffer = out.Take(out_size);
  return 1;
}

void Codec_FaxG4Decode(const uint8_t* source, uint32_t size, int* bit_position,
                       uint8_t* destination, int width, int height, int pitch) {
  if (!bit_position || !destination || width <= 0 || height <= 0 || width > INT_MAX - 31) return;
  if (pitch == 0) pitch = (width + 7) / 8;
  if (pitch < (width + 7) / 8) return;
  int reference_pitch = (width + 31) / 32 * 4;
  uint8_t* reference = static_cast<uint8_t*>(
      QX_AllocateArray(static_cast<size_t>(reference_pitch), 1, QX_ALLOC_QUIET));
  uint8_t* line = static_cast<uint8_t*>(
      QX_AllocateArray(static_cast<size_t>(reference_pitch), 1, QX_ALLOC_QUIET));
  if (!reference || !line) {
    QX_Free(reference, 0);
    QX_Free(line, 0);
    return;
  }
  std::memset(reference, 0xFF, static_cast<size_t>(reference_pitch));
  CCodec_FaxChangeList first_changes, second_changes;
  CCodec_FaxChangeList* reference_changes = &first_changes;
  CCodec_FaxChangeList* line_changes = &second_changes;
  reference_changes->SetWhite();
  int64_t position = *bit_position < 0 ? 0 : *bit_position;
  BitSource bits{source, source ? static_cast<int64_t>(size) * 8 : 0, &position};
  size_t row_bytes = static_cast<size_t>(pitch);
  for (int y = 0; y < height; ++y) {
    std::memset(line, 0xFF, static_cast<size_t>(reference_pitch));
    Decode2DLine(bits, line, reference, width, reference_changes, line_changes);
    std::memcpy(reference, line, static_cast<size_t>(reference_pitch));
    std::swap(reference_changes, line_changes);
    std::memcpy(destination + row_bytes * static_cast<size_t>(y), line,
                static_cast<size_t>((width + 7) / 8));
  }
  *bit_position = position > INT_MAX ? INT_MAX : static_cast<int>(position);
  QX_Free(reference, 0);
  QX_Free(line, 0);
}
