// The protection stand-in's look at a user's file: what kind of PDF it is, and the policy and
// sealed content of a file it protected; and the hex text the policy is kept in.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "hex_text.h"
#include "pdf_inspection.h"
#include "protected_document.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  (void)sealcore::InspectPdf(bytes);
  std::string policy, sealed;
  if (sealcore::HasProtectionMarker(bytes)) (void)sealcore::ReadProtectedPdf(bytes, policy, sealed);
  // Hex text read back is written again in lower case; a refusal leaves the output alone.
  std::string decoded = "kept";
  if (sealcore::FromHex(bytes, decoded)) {
    std::string lower = bytes;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (sealcore::ToHex(decoded) != lower) std::abort();
  } else if (decoded != "kept") {
    std::abort();
  }
  return 0;
}
