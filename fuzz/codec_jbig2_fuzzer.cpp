// JBIG2 data: the first byte picks a file decode or an embedded decode (with part of the input as
// the global stream) into a small caller buffer.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/memory_manager.h"
#include "base/stream_interfaces.h"
#include "codec/codec_module_manager.h"
#include "codec/jbig2/jbig2_module.h"
#include "jbig2_fuzz_module.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > (1 << 16)) return 0;
  // The manager installs the fax decoder that MMR regions need.
  static CCodec_ModuleManager* manager = CCodec_ModuleManager::Create();
  (void)manager;
  CCodec_Jbig2Module* module = new CappedJbig2Module;
  if (data[0] & 1) {
    FuzzFile file(data + 1, size - 1);
    uint32_t width, height, pitch;
    uint8_t* rows = nullptr;
    if (module->DecodeFile(&file, &width, &height, &pitch, &rows, 0)) QX_Free(rows, 0);
  } else {
    size_t global = (data[0] >> 1) < size - 1 ? (data[0] >> 1) : 0;
    std::vector<uint8_t> destination(16 * 64);
    module->Decode(100, 64, data + 1 + global, static_cast<uint32_t>(size - 1 - global),
                   global ? data + 1 : nullptr, static_cast<uint32_t>(global), destination.data(),
                   16, 0);
  }
  delete module;
  return 0;
}
