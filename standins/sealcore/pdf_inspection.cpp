#include "pdf_inspection.h"

#include "protected_document.h"

#include <cctype>

namespace sealcore {
namespace {

bool IsDelimiter(char ch) {
  return std::isspace(static_cast<unsigned char>(ch)) || ch == '/' || ch == '<' || ch == '>' ||
         ch == '[' || ch == ']' || ch == '(' || ch == ')';
}

// The first name token after /Filter in a dictionary's text, without its slash.
std::string FilterName(const std::string& dictionary) {
  size_t at = dictionary.find("/Filter");
  if (at == std::string::npos) return {};
  at += 7;
  while (at < dictionary.size() && std::isspace(static_cast<unsigned char>(dictionary[at]))) ++at;
  if (at >= dictionary.size() || dictionary[at] != '/') return {};
  const size_t begin = ++at;
  while (at < dictionary.size() && !IsDelimiter(dictionary[at])) ++at;
  return dictionary.substr(begin, at - begin);
}

// The text of the encryption dictionary that /Encrypt names, inline or by reference.
std::string EncryptionDictionary(const std::string& bytes, size_t encrypt) {
  size_t at = encrypt + 8;
  while (at < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[at]))) ++at;
  if (at < bytes.size() && bytes[at] == '<') return bytes.substr(at, 4096);
  size_t numberEnd = at;
  while (numberEnd < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[numberEnd])) &&
         numberEnd - at < 10)
    ++numberEnd;
  if (numberEnd == at) return {};
  const std::string number = bytes.substr(at, numberEnd - at);
  for (size_t found = bytes.find(number + " 0 obj"); found != std::string::npos;
       found = bytes.find(number + " 0 obj", found + 1)) {
    if (found > 0 && std::isdigit(static_cast<unsigned char>(bytes[found - 1]))) continue;
    const size_t end = bytes.find("endobj", found);
    return bytes.substr(found, end == std::string::npos ? 4096 : end - found);
  }
  return {};
}

}  // namespace

PdfKind InspectPdf(const std::string& bytes) {
  const size_t header = bytes.find("%PDF-");
  if (header == std::string::npos || header > 1024) return PdfKind::NotPdf;
  if (HasProtectionMarker(bytes)) return PdfKind::Protected;
  for (size_t encrypt = bytes.find("/Encrypt"); encrypt != std::string::npos;
       encrypt = bytes.find("/Encrypt", encrypt + 1)) {
    // /EncryptMetadata and similar longer names are not the trailer's key.
    if (encrypt + 8 < bytes.size() && !IsDelimiter(bytes[encrypt + 8])) continue;
    const std::string filter = FilterName(EncryptionDictionary(bytes, encrypt));
    if (filter == "Standard") return PdfKind::PasswordEncrypted;
    if (filter == "Adobe.PubSec" || filter == "PubSec") return PdfKind::CertificateEncrypted;
    return PdfKind::OtherSecurity;
  }
  if (bytes.find("/ByteRange") != std::string::npos) return PdfKind::Signed;
  if (bytes.find("/XFA") != std::string::npos) return PdfKind::XfaForm;
  return PdfKind::Plain;
}

}  // namespace sealcore
