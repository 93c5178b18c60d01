/*
 * Drives the GIF and BMP modules the way a push-mode application does, so tests can watch what the
 * decoders ask for and what they deliver. Each client owns a BlockFeeder over the caller's file
 * bytes. When a decoding step returns 2, it gets the module's unconsumed window plus the next
 * block through InputData, until the step returns anything else or the file runs out. The module
 * calls the static callbacks with the client as its opaque pointer; they record headers, frames
 * and rows and reposition the feeder. The feeder holds the file by reference, so the bytes must
 * outlive the client.
 */
#include "gif_bmp_clients.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include "base/memory_manager.h"

namespace codec_test {

std::string GifBmpFixturePath(const std::string& name) {
  // Joins the fixture directory macro and the name with one slash; nothing checks that the file
  // exists.
  return std::string(GIFBMP_FIXTURE_DIR) + "/" + name;
}

bool ReadGifBmpFixture(const std::string& name, Bytes* data) {
  // Binary mode keeps the bytes unchanged; a missing file returns false and leaves data untouched.
  std::ifstream in(GifBmpFixturePath(name), std::ios::binary);
  if (!in) return false;
  // assign replaces whatever data held with the whole file.
  data->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

std::vector<std::vector<std::string>> GifBmpManifest() {
  std::vector<std::vector<std::string>> lines;
  // A missing manifest gives an empty list because getline fails at once.
  std::ifstream in(GifBmpFixturePath("manifest.txt"));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::vector<std::string> words;
    std::string word;
    while (fields >> word) words.push_back(word);
    // Blank or whitespace-only lines are dropped, so every entry has at least one word.
    if (!words.empty()) lines.push_back(words);
  }
  return lines;
}

// Builds a fresh vector of the unconsumed window followed by up to block_size new bytes, then
// swaps it into buffer. The window may lie inside buffer itself, which is why it is copied before
// the swap. Example: with 3 bytes still in the window, block_size 7 and 20 bytes left, the new
// buffer holds 10 bytes and next_ advances by 7. At the end of the file it returns false and
// leaves buffer alone.
bool BlockFeeder::Feed(uint32_t available, const uint8_t* window, std::vector<uint8_t>* buffer) {
  if (next_ >= file_.size()) return false;
  std::vector<uint8_t> next(window, window + available);
  size_t count = std::min(block_size_, file_.size() - next_);
  next.insert(next.end(), file_.begin() + static_cast<std::ptrdiff_t>(next_),
              file_.begin() + static_cast<std::ptrdiff_t>(next_ + count));
  next_ += count;
  buffer->swap(next);
  return true;
}

bool BlockFeeder::Seek(uint32_t offset) {
  // An offset equal to the file size is allowed, and the next Feed then returns false; a larger
  // offset fails and leaves next_ unchanged.
  if (offset > file_.size()) return false;
  next_ = offset;
  return true;
}

namespace {

// Runs a decoding step until it needs no more input, feeding the next block each time it asks.
template <typename Module, typename Step>
int RunFed(Module* module, void* context, BlockFeeder* feeder, std::vector<uint8_t>* buffer,
           Step step) {
  for (;;) {
    int result = step();
    // 2 means the module wants more input; any other result ends the loop and is returned
    // unchanged.
    if (result != 2) return result;
    const uint8_t* window = nullptr;
    // What the module has not consumed yet is fed again ahead of the new bytes.
    uint32_t available = module->GetAvailInput(context, &window);
    // Out of file: the step's 2 is returned as is, so callers read a final 2 as truncated input.
    if (!feeder->Feed(available, window, buffer)) return 2;
    module->InputData(context, buffer->data(), static_cast<uint32_t>(buffer->size()));
  }
}

}  // namespace

GifClient::GifClient(CCodec_GifModule* module, const Bytes& file, size_t block_size)
    : module_(module), feeder_(file, block_size) {
  // The callbacks are set before Start, which registers this client as the pointer passed to every
  // callback.
  module_->SetCallbacks(Position, PaletteBuffer, FrameStart, Row);
  context_ = module_->Start(this);
}

GifClient::~GifClient() { module_->Finish(context_); }

template <typename Step>
int GifClient::Run(Step step) {
  return RunFed(module_, context_, &feeder_, &buffer_, step);
}

int GifClient::ReadHeader() {
  return Run([&] {
    uint8_t* palette = nullptr;
    int result = module_->ReadHeader(context_, &width, &height, &global_palette_count, &palette,
                                     &background_index);
    // Copies the module's palette only when the header succeeded and a palette pointer exists, 3
    // bytes per entry, so 4 entries copy 12 bytes.
    if (result == 1 && palette) global_palette.assign(palette, palette + 3 * global_palette_count);
    return result;
  });
}

int GifClient::LoadFrameInfo(int* frame_count) {
  return Run([&] { return module_->LoadFrameInfo(context_, frame_count); });
}

int GifClient::LoadFrame(int index, CCodec_ImageAttributes* attributes) {
  return Run([&] { return module_->LoadFrame(context_, index, attributes); });
}

// Reports the stream offset of the first unconsumed byte: the feeder's next offset minus what
// remains in the module's window. Example: fed up to offset 100 with 30 bytes unconsumed, the
// result is 70.
void GifClient::Position(void* self, uint32_t* offset) {
  auto* client = static_cast<GifClient*>(self);
  *offset = client->feeder_.WindowOffset(client->module_->GetAvailInput(client->context_, nullptr));
}

// Logs which frame asked, then allocates byte_size bytes with the engine allocator; the client
// keeps no pointer to the buffer.
uint8_t* GifClient::PaletteBuffer(void* self, int frame_index, int byte_size) {
  static_cast<GifClient*>(self)->palette_buffer_frames.push_back(frame_index);
  return static_cast<uint8_t*>(QX_AllocateArray(static_cast<QX_SIZE>(byte_size), 1, 0));
}

bool GifClient::FrameStart(void* self, uint32_t data_position, const QX_IntRect& frame,
                           int local_palette_count, uint8_t* local_palette, int delay,
                           bool user_input, int transparent_index, int disposal, bool interlaced) {
  auto* client = static_cast<GifClient*>(self);
  // Refuses before recording anything, so a refused start leaves frames and current unchanged.
  if (client->refuse_frame_start) return false;
  GifFrameSeen seen;
  seen.rect = frame;
  seen.local_palette_count = local_palette_count;
  if (local_palette)
    seen.local_palette.assign(local_palette, local_palette + 3 * local_palette_count);
  seen.delay = delay;
  seen.user_input = user_input;
  seen.transparent_index = transparent_index;
  seen.disposal = disposal;
  seen.interlaced = interlaced;
  seen.data_position = data_position;
  // Frame area from the rectangle. A 65535 x 65535 frame exceeds 1 << 24, so its indices stay
  // empty.
  const size_t pixels =
      static_cast<size_t>(frame.right - frame.left) * static_cast<size_t>(frame.bottom - frame.top);
  // A huge frame gets no picture here; its rows are counted only.
  if (pixels <= (size_t{1} << 24)) seen.indices.assign(pixels, 0xEE);
  client->frames.push_back(seen);
  // current selects the record that Row writes into.
  client->current = static_cast<int>(client->frames.size()) - 1;
  // Moves the feeder to the frame's data so the module's next input starts there; a false result
  // reaches the module as a failed start.
  return client->feeder_.Seek(data_position);
}

void GifClient::Row(void* self, int row_number, uint8_t* row) {
  auto* client = static_cast<GifClient*>(self);
  GifFrameSeen& frame = client->frames[static_cast<size_t>(client->current)];
  const int width = frame.rect.right - frame.rect.left;
  const int height = frame.rect.bottom - frame.rect.top;
  // Every row number is logged, including ones out of range.
  frame.row_order.push_back(row_number);
  if (row_number < 0 || row_number >= height || frame.indices.empty()) return;
  // Each row takes width bytes at row_number * width; for example, row 2 of a 4-wide frame starts
  // at byte 8.
  std::memcpy(frame.indices.data() + static_cast<size_t>(row_number) * width, row,
              static_cast<size_t>(width));
}

BmpClient::BmpClient(CCodec_BmpModule* module, const Bytes& file, size_t block_size)
    : module_(module), feeder_(file, block_size) {
  // As for GIF, the callbacks must be in place before Start.
  module_->SetCallbacks(Seek, Row);
  context_ = module_->Start(this);
}

BmpClient::~BmpClient() { module_->Finish(context_); }

template <typename Step>
int BmpClient::Run(Step step) {
  return RunFed(module_, context_, &feeder_, &buffer_, step);
}

int BmpClient::ReadHeader(CCodec_ImageAttributes* attributes) {
  return Run([&] {
    int count = 0;
    uint32_t* entries = nullptr;
    int result = module_->ReadHeader(context_, &width, &height, &top_down, &components, &count,
                                     &entries, attributes);
    if (result == 1) {
      // A null entries pointer leaves the palette empty whatever count says.
      palette.assign(entries, entries + (entries ? count : 0));
      // A huge height in a damaged file gets no table; its rows are counted only.
      rows.assign(static_cast<size_t>(std::min(height, 1 << 16)), Bytes());
    }
    return result;
  });
}

int BmpClient::LoadImage() {
  return Run([&] { return module_->LoadImage(context_); });
}

bool BmpClient::Seek(void* self, uint32_t offset) {
  auto* client = static_cast<BmpClient*>(self);
  // A refused seek returns false without moving the feeder; otherwise the feeder's bounds check
  // decides.
  return !client->refuse_seek && client->feeder_.Seek(offset);
}

void BmpClient::Row(void* self, int row_index, uint8_t* row) {
  auto* client = static_cast<BmpClient*>(self);
  client->row_order.push_back(row_index);
  // Indices outside the row table are logged but not stored.
  if (row_index < 0 || static_cast<size_t>(row_index) >= client->rows.size()) return;
  // Row length is width times components; one-component rows hold palette indices.
  const size_t bytes = static_cast<size_t>(client->width) *
                       static_cast<size_t>(client->components == 1 ? 1 : client->components);
  client->rows[static_cast<size_t>(row_index)].assign(row, row + bytes);
}

Bytes BmpClient::Rgb() const {
  Bytes rgb;
  for (const Bytes& row : rows) {
    if (row.empty()) {
      // A row that was never delivered becomes width pixels with 0xEE in each channel.
      rgb.insert(rgb.end(), static_cast<size_t>(width) * 3, 0xEE);
      continue;
    }
    for (int x = 0; x < width; ++x) {
      if (components == 1) {
        // Palette entries are packed with red in bits 16 to 23. An index past the palette gives
        // the fill value.
        uint32_t entry = row[x] < palette.size() ? palette[row[x]] : 0xEEEEEE;
        rgb.push_back(static_cast<uint8_t>(entry >> 16));
        rgb.push_back(static_cast<uint8_t>(entry >> 8));
        rgb.push_back(static_cast<uint8_t>(entry));
      } else {
        const uint8_t* pixel = row.data() + static_cast<size_t>(x) * components;
        // Multi-component pixels are stored blue first, so the first three bytes are reversed into
        // RGB, and any further byte is dropped.
        rgb.push_back(pixel[2]);
        rgb.push_back(pixel[1]);
        rgb.push_back(pixel[0]);
      }
    }
  }
  return rgb;
}

}  // namespace codec_test
