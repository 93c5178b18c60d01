// Reads arbitrary JP2 files up to their code-stream box: signature, file type and every JP2
// header box with its ICC profile, then the channel mapping and sRGB converter built from them.
#include <cstddef>
#include <cstdint>

#include "jpx/j2k_compressed_source.h"
#include "jpx/j2k_region_decompressor.h"
#include "jpx/jk_line_buffer.h"
#include "jpx/jp2_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0x10000) return 0;
  j2k_simple_mem_source source(data, static_cast<QX_INT32>(size));
  jp2_family_src family;
  jp2_source jp2;
  try {
    family.open(&source);
    if (!jp2.open(&family, jp2_locator()) || !jp2.read_header()) return 0;
    j2k_channel_mapping mapping;
    mapping.configure(&jp2, false);
    // Push a line of every value through the converter.
    const int width = 64;
    jk_sample_store store;
    jk_line_buffer lines[3];
    for (jk_line_buffer& l : lines) l.pre_create(&store, width, false, true);
    if (!store.allocate()) return 0;
    for (int k = 0; k < 3; ++k) {
      lines[k].create();
      for (int i = 0; i < width; ++i)
        lines[k].get_buf16()[i] = static_cast<QX_INT16>((i * 277 + k * 1000) % 20000 - 10000);
    }
    if (mapping.colour_converter.colour_count() == 1)
      mapping.colour_converter.convert_grey(lines[0], -1);
    if (mapping.colour_converter.colour_count() == 3)
      mapping.colour_converter.convert_rgb(lines[0], lines[1], lines[2], -1);
  } catch (int) {
  }
  return 0;
}
