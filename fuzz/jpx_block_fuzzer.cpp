// Feeds arbitrary code-block headers and coding passes to the block decoder.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "jpx/jk_block_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  jk_block_data block;
  // Block sizes run 0 to 64, passes 0 to 89 and segments 1 to 16.
  block.size.y = data[0] % 65;
  block.size.x = data[1] % 65;
  block.orientation = data[2] & 3;
  block.modes = data[3] & 63;
  block.missing_msbs = data[4] % 32;
  block.K_max_prime = 30;
  block.num_passes = data[5] % 90;
  int segments = data[6] % 16 + 1;
  size_t offset = 8;
  // One more slot than passes, all zero until set.
  std::vector<QX_INT32> lengths(static_cast<size_t>(block.num_passes) + 1, 0);
  // Each segment length is two big-endian bytes modulo 4096, placed at i * num_passes / segments,
  // e.g. 10 passes in 4 segments fill 0, 2, 5 and 7.
  for (int i = 0; i < segments && offset + 1 < size && i < block.num_passes; ++i, offset += 2)
    lengths[static_cast<size_t>(i) * block.num_passes / segments] =
        (data[offset] << 8 | data[offset + 1]) % 4096;
  // The bytes after the lengths are the coded data, followed by two zero bytes.
  std::vector<QX_BYTE> bytes(data + (offset < size ? offset : size), data + size);
  bytes.resize(bytes.size() + 2);
  block.pass_lengths = lengths.data();
  block.pass_capacity = static_cast<int>(lengths.size());
  block.byte_buffer = bytes.data();
  block.byte_capacity = static_cast<QX_INT32>(bytes.size());
  jk_block_decoder decoder;
  // Any int the decoder throws is caught and ignored.
  try {
    decoder.decode(block);
  } catch (int) {
  }
  return 0;
}
