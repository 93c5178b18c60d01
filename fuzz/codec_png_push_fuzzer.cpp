// The push PNG decoder fed in small blocks, asking for RGBA rows.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "codec/png_module.h"

namespace {

// Receives the decoder's callbacks through the pointer given to StartProgressive and keeps the
// whole image as RGBA, four bytes a pixel.
struct Client {
  int width = 0;
  std::vector<uint8_t> rows;

  static bool Header(void* self, int width, int height, int, int, int* color_type, double*) {
    auto* client = static_cast<Client*>(self);
    // Returning false refuses empty headers and those above 1 << 20 pixels.
    if (width <= 0 || height <= 0 || static_cast<uint64_t>(width) * height > (1u << 20))
      return false;
    client->width = width;
    client->rows.assign(static_cast<size_t>(width) * height * 4, 0);
    *color_type = 6;
    return true;
  }
  static bool AskBuffer(void* self, int line, uint8_t** buffer) {
    auto* client = static_cast<Client*>(self);
    *buffer = client->rows.data() + static_cast<size_t>(line) * client->width * 4;
    return true;
  }
  static void LineDone(void*, int, int) {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CCodec_PngModule module;
  module.SetCallbacks(Client::Header, Client::AskBuffer, Client::LineDone);
  Client client;
  void* context = module.StartProgressive(&client);
  if (!context) return 0;
  // The input goes in 61-byte blocks with a shorter last one, e.g. 130 bytes as 61, 61 and 8.
  for (size_t pos = 0; pos < size; pos += 61) {
    size_t block = size - pos < 61 ? size - pos : 61;
    // Feeding stops once InputData fails.
    if (!module.InputData(context, data + pos, static_cast<uint32_t>(block), nullptr)) break;
  }
  module.FinishProgressive(context);
  return 0;
}
