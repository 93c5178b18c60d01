// What kind of file the sealer or decryptor was given, read from the file's own bytes: the header,
// and a pass over the rest for the names that decide, never holding more than a block of it.
#ifndef SEALSUITE_SEALCORE_PDF_INSPECTION_H
#define SEALSUITE_SEALCORE_PDF_INSPECTION_H

#include "byte_source.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sealcore {

enum class PdfKind {
  NotPdf,
  Plain,
  Protected,             // protected by this library
  PasswordEncrypted,     // standard security handler
  CertificateEncrypted,  // public-key security handler
  OtherSecurity,
  Signed,
  XfaForm,
  Unreadable,  // the source failed while being read
};

PdfKind InspectPdf(const std::string& bytes);
PdfKind InspectPdf(const ByteSource& source);

struct ScanToken {
  std::string text;
  bool delimited = false;  // counts only where a delimiter or the end follows
  uint64_t first = kNotFound;
};

// A pass over bytes fed in order that finds the first match of each token, keeping only a block.
class TokenScan {
 public:
  // The pass is done once every token, or the token at stopAt, is found; from: the offset of the
  // first byte fed.
  TokenScan(std::vector<ScanToken> tokens, size_t stopAt, uint64_t from);
  // False once the pass is done and the rest need not be fed.
  bool Feed(const char* data, size_t size, bool last);
  const std::vector<ScanToken>& tokens() const { return tokens_; }

 private:
  std::vector<ScanToken> tokens_;
  size_t stopAt_;
  uint64_t base_;
  std::string buffer_;
  bool done_ = false;
};

// The inspection fed by a pass of the caller's own over the whole file, from its first byte, so
// that a file is read once for inspecting and sealing.
class PdfInspector {
 public:
  PdfInspector();
  // False once the file is known to be protected already.
  bool Feed(const char* data, size_t size, bool last) { return scan_.Feed(data, size, last); }
  // After the last bytes: the kind; the source serves the header and the encryption dictionary.
  PdfKind Finish(const ByteSource& source) const;

 private:
  TokenScan scan_;
};

// NotPdf without the header in the first KiB, Unreadable, otherwise Plain (nothing more checked).
PdfKind InspectHeader(const ByteSource& source);

// The offset of the first token at or after from, kNotFound when there is none; false when the
// source cannot be read.
bool FindInSource(const ByteSource& source, const std::string& token, uint64_t from, uint64_t& at);

}  // namespace sealcore

#endif
