// The protection stand-in's look at a user's file: what kind of PDF it is, and the policy and
// sealed content of a file it protected.
#include <cstddef>
#include <cstdint>
#include <string>

#include "content_cipher.h"
#include "pdf_inspection.h"
#include "protected_document.h"

// The stand-in's cipher file is Windows code; the inspection needs only its hex text, given here.
namespace sealcore {

std::string ToHex(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

bool FromHex(const std::string& hex, std::string& bytes) {
  auto value = [](char c) {
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                  : -1;
  };
  if (hex.size() % 2) return false;
  bytes.clear();
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int high = value(hex[i]), low = value(hex[i + 1]);
    if (high < 0 || low < 0) return false;
    bytes += static_cast<char>(high * 16 + low);
  }
  return true;
}

}  // namespace sealcore

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  (void)sealcore::InspectPdf(bytes);
  std::string policy, sealed;
  if (sealcore::HasProtectionMarker(bytes)) (void)sealcore::ReadProtectedPdf(bytes, policy, sealed);
  return 0;
}
