// Feeds arbitrary COD, COC, QCD, QCC, RGN and POC segment bodies to the parameter clusters of a
// small code-stream, then reads the same bytes through the marker-watching input.
#include <cstddef>
#include <cstdint>

#include "jpx/j2k_cod_params.h"
#include "jpx/j2k_compressed_source.h"
#include "jpx/j2k_qcd_params.h"
#include "jpx/j2k_siz_params.h"
#include "jpx/jk_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 0x10000) return 0;
  static const int kCodes[] = {JK_COD, JK_COC, JK_QCD, JK_QCC, JK_RGN, JK_POC};
  int tiles = data[0] & 7;
  int comps = (data[0] >> 3) == 31 ? 300 : (data[0] >> 3) + 1;
  siz_params siz;
  try {
    siz.set("Scomponents", 0, 0, comps);
    j2k_params* clusters[] = {new cod_params, new qcd_params, new rgn_params, new poc_params};
    for (j2k_params* cluster : clusters)
      cluster->link(&siz, -1, -1, tiles, cluster == clusters[3] ? 0 : comps);
  } catch (int) {
    return 0;
  }
  size_t pos = 1;
  while (pos + 3 <= size) {
    int code = kCodes[data[pos] % 6];
    int tile = static_cast<int>(data[pos] / 6 % 9) - 1;
    if (tile >= tiles) tile = -1;
    size_t length = data[pos + 1] | (static_cast<size_t>(data[pos + 2] & 0x3F) << 8);
    pos += 3;
    if (length > size - pos) length = size - pos;
    try {
      siz.accept_marker_segment(code, static_cast<QX_INT32>(length), data + pos, tile, 0);
    } catch (int) {
    }
    pos += length;
  }
  j2k_simple_mem_source source(data, static_cast<QX_INT32>(size));
  jk_compressed_input input(&source);
  input.start_marker_watch((data[0] & 1) != 0);
  QX_BYTE byte;
  for (;;) {
    try {
      if (!input.get(byte)) break;
    } catch (int) {
      // The code was put back and watching stopped: step over it and watch again.
      input.skip(2);
      input.start_marker_watch((data[0] & 1) != 0);
    }
  }
  return 0;
}
