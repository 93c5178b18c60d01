// The protected file: still a PDF. One page says that the document is protected; the catalog points
// to the policy (template, identification, issuer, owner, users and rights, revocable flag,
// rights-management version, high-strength flag) and to the sealed original as an embedded stream.
#ifndef SEALSUITE_SEALCORE_PROTECTED_DOCUMENT_H
#define SEALSUITE_SEALCORE_PROTECTED_DOCUMENT_H

#include <string>

namespace sealcore {

// policyText is stored hex-encoded; it is also what binds the sealed content to the policy.
std::string BuildProtectedPdf(const std::string& policyText, const std::string& sealed);

// True when the bytes carry our protection marker (whether or not the rest reads).
bool HasProtectionMarker(const std::string& bytes);

// Reads back what BuildProtectedPdf wrote; false for a damaged or foreign file.
bool ReadProtectedPdf(const std::string& bytes, std::string& policyText, std::string& sealed);

}  // namespace sealcore

#endif
