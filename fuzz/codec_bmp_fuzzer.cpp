// The BMP module fed in small blocks by a client that repositions on request.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "codec/bmp_module.h"

namespace {

struct Client {
  CCodec_BmpModule* module = nullptr;
  void* context = nullptr;
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t next = 0;
  size_t first_block = 1;
  size_t block = 1;
  std::vector<uint8_t> buffer;
  uint32_t checksum = 0;
  int row_bytes = 0;

  bool Feed() {
    if (next >= size) return false;
    const uint8_t* window = nullptr;
    uint32_t available = module->GetAvailInput(context, &window);
    // A reader waiting for a long run (a wide row, a far offset) consumes nothing until all of it
    // is there: the block doubles meanwhile, so that the copies stay linear in the input, and
    // falls back to its first size once the reader moves on.
    if (available != 0 && available == buffer.size()) {
      if (block < size) block *= 2;
    } else {
      block = first_block;
    }
    std::vector<uint8_t> more(window, window + available);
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

  static bool Seek(void* self, uint32_t offset) {
    auto* c = static_cast<Client*>(self);
    if (offset > c->size) return false;
    c->next = offset;
    return true;
  }
  static void Row(void* self, int, uint8_t* bytes) {
    auto* c = static_cast<Client*>(self);
    // Touch the whole row the reader promises.
    for (int i = 0; i < c->row_bytes; ++i) c->checksum += bytes[i];
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  CCodec_BmpModule module;
  module.SetCallbacks(Client::Seek, Client::Row);
  Client client;
  client.module = &module;
  client.data = data + 1;
  client.size = size - 1;
  client.first_block = client.block = 1 + data[0] % 64;
  client.context = module.Start(&client);
  if (!client.context) return 0;
  int width = 0, height = 0, components = 0, count = 0;
  bool top_down = false;
  uint32_t* palette = nullptr;
  CCodec_ImageAttributes attributes;
  if (client.Run([&] {
        return module.ReadHeader(client.context, &width, &height, &top_down, &components, &count,
                                 &palette, &attributes);
      }) == 1 &&
      // Decoding a huge image finds nothing a small one does not: cap pixels like the others,
      // counting a height of 0 as one row, whose buffer the reader still makes.
      static_cast<uint64_t>(width) *
              static_cast<uint64_t>(height < 0 ? -int64_t{height} : (height ? height : 1)) <=
          (1u << 22)) {
    client.row_bytes = width * (components == 1 ? 1 : components);
    client.Run([&] { return module.LoadImage(client.context); });
  }
  module.Finish(client.context);
  return 0;
}
