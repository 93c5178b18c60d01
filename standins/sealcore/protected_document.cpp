#include "protected_document.h"

#include "content_cipher.h"
#include "pdf_inspection.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace sealcore {
namespace {

constexpr char kPolicyKey[] = "/Policy <";
constexpr char kPayloadKey[] = "/QuvexRMSPayload true /Length ";
constexpr char kPayloadOpening[] = " >>\nstream\n";
constexpr char kPayloadClosing[] = "\nendstream";
// A policy names its users; even a very long list stays far below this.
constexpr uint64_t kMaxPolicyHex = 16u << 20;

const char kNotice[] =
    "BT /F1 16 Tf 72 720 Td (This document is protected by Quvex rights management.) Tj "
    "0 -24 Td /F1 11 Tf (Open it with a Quvex product to view its content.) Tj ET\n";

std::string ObjectHead(size_t number) { return std::to_string(number) + " 0 obj\n"; }

}  // namespace

void BuildProtectedPdfParts(const std::string& policyText, uint64_t sealedSize, std::string& head,
                            std::string& tail) {
  std::vector<std::string> objects;
  objects.push_back("<< /Type /Catalog /Pages 2 0 R /QuvexRMS 5 0 R >>");
  objects.push_back("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  objects.push_back(
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
      "/Resources << /Font << /F1 6 0 R >> >> >>");
  objects.push_back("<< /Length " + std::to_string(sizeof(kNotice) - 1) + " >>\nstream\n" +
                    kNotice + "endstream");
  objects.push_back(std::string("<< ") + kProtectionMarker + " /Version 1 " + kPolicyKey +
                    ToHex(policyText) + "> /Payload 7 0 R >>");
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");

  head = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
  std::vector<uint64_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(head.size());
    head += ObjectHead(i + 1) + objects[i] + "\nendobj\n";
  }
  // The sealed content is the stream of the last object.
  offsets.push_back(head.size());
  head += ObjectHead(objects.size() + 1) + "<< " + kPayloadKey + std::to_string(sealedSize) +
          kPayloadOpening;
  tail = std::string(kPayloadClosing) + "\nendobj\n";
  const uint64_t xref = head.size() + sealedSize + tail.size();
  tail += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
  for (uint64_t offset : offsets) {
    char entry[32];
    std::snprintf(entry, sizeof(entry), "%010llu 00000 n \n",
                  static_cast<unsigned long long>(offset));
    tail += entry;
  }
  tail += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) +
          " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
}

std::string BuildProtectedPdf(const std::string& policyText, const std::string& sealed) {
  std::string head;
  std::string tail;
  BuildProtectedPdfParts(policyText, sealed.size(), head, tail);
  return head + sealed + tail;
}

bool HasProtectionMarker(const std::string& bytes) {
  return bytes.find(kProtectionMarker) != std::string::npos;
}

bool ReadProtectedPdf(const ByteSource& source, std::string& policyText, uint64_t& sealedOffset,
                      uint64_t& sealedSize) {
  uint64_t marker = kNotFound;
  uint64_t policy = kNotFound;
  uint64_t close = kNotFound;
  uint64_t payload = kNotFound;
  if (!FindInSource(source, kProtectionMarker, 0, marker) || marker == kNotFound ||
      !FindInSource(source, kPolicyKey, marker, policy) || policy == kNotFound)
    return false;
  const uint64_t hexBegin = policy + sizeof(kPolicyKey) - 1;
  std::string hex;
  if (!FindInSource(source, ">", hexBegin, close) || close == kNotFound ||
      close - hexBegin > kMaxPolicyHex ||
      !source.Read(hexBegin, static_cast<size_t>(close - hexBegin), hex) ||
      !FromHex(hex, policyText))
    return false;

  if (!FindInSource(source, kPayloadKey, 0, payload) || payload == kNotFound) return false;
  uint64_t at = payload + sizeof(kPayloadKey) - 1;
  std::string text;
  if (!source.Read(at, 12 + sizeof(kPayloadOpening), text)) return false;
  uint64_t length = 0;
  size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9' && digits < 12)
    length = length * 10 + static_cast<uint64_t>(text[digits++] - '0');
  const std::string opening = kPayloadOpening;
  if (digits == 0 || text.compare(digits, opening.size(), opening) != 0) return false;
  at += digits + opening.size();
  if (at > source.size() || length > source.size() - at) return false;
  sealedOffset = at;
  sealedSize = length;
  return true;
}

bool ReadProtectedPdf(const std::string& bytes, std::string& policyText, std::string& sealed) {
  uint64_t offset = 0;
  uint64_t size = 0;
  if (!ReadProtectedPdf(MemorySource(bytes), policyText, offset, size)) return false;
  sealed = bytes.substr(static_cast<size_t>(offset), static_cast<size_t>(size));
  return true;
}

}  // namespace sealcore
