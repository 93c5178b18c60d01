// The watermark profile forms of the sealcore stand-in: the profile XML (UTF-16LE bytes) and the
// encoded value (base64 of zlib), each parsed and, when accepted, written and read back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "watermark_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  sealcore::Text16 xml;
  sealcore::WatermarkProfileData profile;
  if (sealcore::FromUtf16LeBytes(bytes, xml) && sealcore::ProfileFromXml(xml, profile)) {
    sealcore::WatermarkProfileData again;
    if (!sealcore::ProfileFromXml(sealcore::ProfileToXml(profile, true), again) ||
        again.nodes.size() != profile.nodes.size())
      std::abort();  // what was accepted must survive its own writer
  }
  sealcore::DecodeWatermarkValue(bytes, profile);
  return 0;
}
