// What kind of file the sealer or decryptor was given, read from the file's own bytes: the header,
// and a pass over the rest for the names that decide, never holding more than a block of it.
#ifndef SEALSUITE_SEALCORE_PDF_INSPECTION_H
#define SEALSUITE_SEALCORE_PDF_INSPECTION_H

#include "byte_source.h"

#include <cstdint>
#include <string>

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

// The offset of the first token at or after from, kNotFound when there is none; false when the
// source cannot be read.
bool FindInSource(const ByteSource& source, const std::string& token, uint64_t from, uint64_t& at);

}  // namespace sealcore

#endif
