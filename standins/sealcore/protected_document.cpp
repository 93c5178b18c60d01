#include "protected_document.h"

#include "content_cipher.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace sealcore {
namespace {

constexpr char kMarker[] = "/Type /QuvexRMSPolicy";
constexpr char kPolicyKey[] = "/Policy <";
constexpr char kPayloadKey[] = "/QuvexRMSPayload true /Length ";

const char kNotice[] =
    "BT /F1 16 Tf 72 720 Td (This document is protected by Quvex rights management.) Tj "
    "0 -24 Td /F1 11 Tf (Open it with a Quvex product to view its content.) Tj ET\n";

}  // namespace

std::string BuildProtectedPdf(const std::string& policyText, const std::string& sealed) {
  std::vector<std::string> objects;
  objects.push_back("<< /Type /Catalog /Pages 2 0 R /QuvexRMS 5 0 R >>");
  objects.push_back("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  objects.push_back(
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
      "/Resources << /Font << /F1 6 0 R >> >> >>");
  objects.push_back("<< /Length " + std::to_string(sizeof(kNotice) - 1) + " >>\nstream\n" +
                    kNotice + "endstream");
  objects.push_back(std::string("<< ") + kMarker + " /Version 1 " + kPolicyKey + ToHex(policyText) +
                    "> /Payload 7 0 R >>");
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  objects.push_back(std::string("<< ") + kPayloadKey + std::to_string(sealed.size()) +
                    " >>\nstream\n" + sealed + "\nendstream");

  std::string pdf = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t offset : offsets) {
    char entry[32];
    std::snprintf(entry, sizeof(entry), "%010zu 00000 n \n", offset);
    pdf += entry;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
         " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

bool HasProtectionMarker(const std::string& bytes) {
  return bytes.find(kMarker) != std::string::npos;
}

bool ReadProtectedPdf(const std::string& bytes, std::string& policyText, std::string& sealed) {
  const size_t marker = bytes.find(kMarker);
  if (marker == std::string::npos) return false;
  const size_t policy = bytes.find(kPolicyKey, marker);
  if (policy == std::string::npos) return false;
  const size_t hexBegin = policy + sizeof(kPolicyKey) - 1;
  const size_t hexEnd = bytes.find('>', hexBegin);
  if (hexEnd == std::string::npos ||
      !FromHex(bytes.substr(hexBegin, hexEnd - hexBegin), policyText))
    return false;

  const size_t payload = bytes.find(kPayloadKey);
  if (payload == std::string::npos) return false;
  size_t at = payload + sizeof(kPayloadKey) - 1;
  size_t length = 0;
  size_t digits = 0;
  while (at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9' && digits < 12) {
    length = length * 10 + static_cast<size_t>(bytes[at++] - '0');
    ++digits;
  }
  const std::string opening = " >>\nstream\n";
  if (digits == 0 || bytes.compare(at, opening.size(), opening) != 0) return false;
  at += opening.size();
  if (length > bytes.size() - at) return false;
  sealed = bytes.substr(at, length);
  return true;
}

}  // namespace sealcore
