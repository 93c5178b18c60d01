// Decodes arbitrary JP2 files and code-streams through the JPEG 2000 module: boxes, header boxes,
// ICC profiles, channel mapping, palettes, colour conversion and the region decompressor; both as
// rendered channels and as raw components, pausing after every slice.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/pause_check.h"
#include "jpx/jpx_module.h"

namespace {

class PauseEveryStep : public IQX_PauseCheck {
 public:
  bool ShouldPause() override { return true; }
};

void decode(CCodec_JpxModule& module, const uint8_t* data, size_t size, int raw) {
  CCodec_JpxDecoder* decoder = module.CreateDecoder(data, static_cast<QX_INT32>(size), raw);
  if (!decoder) return;
  QX_INT32 width = 0, height = 0, components = 0, colours = 0;
  QX_DWORD info[4];
  module.GetImageInfo(decoder, &width, &height, &components, &colours, info);
  int channels = raw ? components : 4;
  if (width > 0 && height > 0 && channels > 0 && channels <= 16 &&
      static_cast<int64_t>(width) * height * channels <= (1 << 20)) {
    int pitch = width * channels;
    std::vector<QX_BYTE> out(static_cast<size_t>(pitch) * height);
    QX_BYTE offsets[16];
    for (int c = 0; c < 16; ++c) offsets[c] = static_cast<QX_BYTE>(c % channels);
    if (module.StartDecode(decoder, out.data(), pitch, 0, offsets)) {
      PauseEveryStep pause;
      int status = JPX_DECODE_PAUSED;
      for (int steps = 0; status == JPX_DECODE_PAUSED && steps < 4096; ++steps)
        status = module.ContinueDecode(decoder, &pause);
    }
  }
  module.DestroyDecoder(decoder);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0x40000) return 0;
  CCodec_JpxModule module;
  decode(module, data, size, 0);
  decode(module, data, size, 1);
  return 0;
}
