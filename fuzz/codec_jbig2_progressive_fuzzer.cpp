// JBIG2 through the progressive interface, pausing after every step as a viewer that draws while
// it decodes; the first byte picks file or embedded decoding and how much of the input is the
// global stream. Huffman-coded text regions and dictionaries are reached the same way.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/memory_manager.h"
#include "base/stream_interfaces.h"
#include "codec/codec_module_manager.h"
#include "codec/jbig2/jbig2_module.h"
#include "jbig2_fuzz_module.h"

namespace {

class AlwaysPause final : public IQX_PauseCheck {
 public:
  bool ShouldPause() override { return true; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > (1 << 16)) return 0;
  static CCodec_ModuleManager* manager = CCodec_ModuleManager::Create();
  (void)manager;
  CCodec_Jbig2Module* module = new CappedJbig2Module;
  CCodec_Jbig2Context* context = module->CreateContext();
  AlwaysPause pause;
  FuzzFile file(data + 1, size - 1);
  int status;
  uint8_t* rows = nullptr;
  std::vector<uint8_t> destination(16 * 64);
  if (data[0] & 1) {
    uint32_t width = 0, height = 0, pitch = 0;
    status = module->StartDecodeFile(context, &file, &width, &height, &pitch, &rows, &pause, 0);
  } else {
    const size_t global = (data[0] >> 1) < size - 1 ? (data[0] >> 1) : 0;
    status =
        module->StartDecode(context, 100, 64, data + 1 + global,
                            static_cast<uint32_t>(size - 1 - global), global ? data + 1 : nullptr,
                            static_cast<uint32_t>(global), destination.data(), 16, &pause, 0);
  }
  for (int steps = 0; status == JBIG2_DECODE_PAUSED && steps < 10000; ++steps)
    status = module->ContinueDecode(context, &pause);
  module->DestroyContext(context);
  if (rows) QX_Free(rows, 0);
  delete module;
  return 0;
}
