// The GIF module fed in small blocks by a client that repositions on request, as an application
// would: header, records, then every frame.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/memory_manager.h"
#include "codec/gif_module.h"

namespace {

// Feeds the module growing views of the input and answers its position, palette, frame and row
// callbacks.
struct Client {
  CCodec_GifModule* module = nullptr;
  void* context = nullptr;
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t next = 0;
  size_t block = 1;
  // This holds the bytes last handed to the module: the unconsumed part of the previous buffer
  // followed by the newest block.
  std::vector<uint8_t> buffer;
  std::vector<uint8_t> frame;
  int frame_width = 0;

  // The unconsumed window points into buffer, so it is copied before buffer is replaced.
  bool Feed() {
    if (next >= size) return false;
    const uint8_t* window = nullptr;
    uint32_t available = module->GetAvailInput(context, &window);
    std::vector<uint8_t> more(window, window + available);
    // The block is the smaller of the remaining input and block.
    size_t count = size - next < block ? size - next : block;
    more.insert(more.end(), data + next, data + next + count);
    next += count;
    buffer.swap(more);
    module->InputData(context, buffer.data(), static_cast<uint32_t>(buffer.size()));
    return true;
  }
  template <typename Step>
  int Run(Step step) {
    for (;;) {
      int result = step();
      if (result != 2 || !Feed()) return result;
    }
  }

  static void Position(void* self, uint32_t* offset) {
    auto* c = static_cast<Client*>(self);
    *offset = static_cast<uint32_t>(c->next - c->module->GetAvailInput(c->context, nullptr));
  }
  // Palette memory comes from QX_AllocateArray. The client keeps no pointer to it.
  static uint8_t* PaletteBuffer(void*, int, int byte_size) {
    return static_cast<uint8_t*>(QX_AllocateArray(static_cast<QX_SIZE>(byte_size), 1, 0));
  }
  static bool FrameStart(void* self, uint32_t position, const QX_IntRect& rect, int, uint8_t*, int,
                         bool, int, int, bool) {
    auto* c = static_cast<Client*>(self);
    // The client's own frame buffer: a huge frame is refused, as an application would.
    const int64_t pixels = static_cast<int64_t>(rect.right - rect.left) * (rect.bottom - rect.top);
    if (position > c->size || pixels > (1 << 22)) return false;
    // Feeding resumes at the frame's position.
    c->next = position;
    c->frame_width = rect.right - rect.left;
    // The frame is zero-filled and holds one byte per pixel, width times height.
    c->frame.assign(static_cast<size_t>(c->frame_width) * (rect.bottom - rect.top), 0);
    return true;
  }
  static void Row(void* self, int row, uint8_t* bytes) {
    auto* c = static_cast<Client*>(self);
    // Each row is copied into its own row of the frame.
    std::memcpy(c->frame.data() + static_cast<size_t>(row) * c->frame_width, bytes,
                static_cast<size_t>(c->frame_width));
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  CCodec_GifModule module;
  module.SetCallbacks(Client::Position, Client::PaletteBuffer, Client::FrameStart, Client::Row);
  Client client;
  client.module = &module;
  client.data = data + 1;
  client.size = size - 1;
  // The first byte picks a block size from 1 to 64 bytes.
  client.block = 1 + data[0] % 64;
  client.context = module.Start(&client);
  if (!client.context) return 0;
  int width = 0, height = 0, count = 0, background = 0, frames = 0;
  uint8_t* palette = nullptr;
  if (client.Run([&] {
        return module.ReadHeader(client.context, &width, &height, &count, &palette, &background);
      }) == 1 &&
      client.Run([&] { return module.LoadFrameInfo(client.context, &frames); }) == 1) {
    CCodec_ImageAttributes attributes;
    // At most eight frames are decoded.
    for (int i = 0; i < frames && i < 8; ++i)
      client.Run([&] { return module.LoadFrame(client.context, i, &attributes); });
  }
  module.Finish(client.context);
  return 0;
}
