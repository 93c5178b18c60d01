// What kind of file the sealer or decryptor was given, read from the file's own bytes.
#ifndef SEALSUITE_SEALCORE_PDF_INSPECTION_H
#define SEALSUITE_SEALCORE_PDF_INSPECTION_H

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
};

PdfKind InspectPdf(const std::string& bytes);

}  // namespace sealcore

#endif
