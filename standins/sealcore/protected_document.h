// The protected file: still a PDF. One page says that the document is protected; the catalog points
// to the policy (template, identification, issuer, owner, users and rights, revocable flag,
// rights-management version, high-strength flag) and to the sealed original as an embedded stream.
#ifndef SEALSUITE_SEALCORE_PROTECTED_DOCUMENT_H
#define SEALSUITE_SEALCORE_PROTECTED_DOCUMENT_H

#include "byte_source.h"

#include <cstdint>
#include <string>

namespace sealcore {

constexpr char kProtectionMarker[] = "/Type /QuvexRMSPolicy";

// The file is head + sealed + tail, so that the sealed content can be written as it is made.
// policyText is stored hex-encoded; it is also what binds the sealed content to the policy.
void BuildProtectedPdfParts(const std::string& policyText, uint64_t sealedSize, std::string& head,
                            std::string& tail);
std::string BuildProtectedPdf(const std::string& policyText, const std::string& sealed);

// True when the bytes carry our protection marker (whether or not the rest reads).
bool HasProtectionMarker(const std::string& bytes);

// Reads back what BuildProtectedPdf wrote: the policy, and where the sealed content lies; false for
// a damaged or foreign file, or one that cannot be read.
bool ReadProtectedPdf(const ByteSource& source, std::string& policyText, uint64_t& sealedOffset,
                      uint64_t& sealedSize);
bool ReadProtectedPdf(const std::string& bytes, std::string& policyText, std::string& sealed);

}  // namespace sealcore

#endif
