// The PDF files under a file or folder path, in a stable order: every path below a folder, sorted
// without regard to case.
#ifndef SEALSUITE_SEALCORE_FILE_SCANNER_H
#define SEALSUITE_SEALCORE_FILE_SCANNER_H

#include "sealcore.h"

#include <string>
#include <vector>

namespace sealcore {

// A file path is taken as it is (whatever its extension); a folder gives its ".pdf" files,
// recursively. A path that does not exist is QRMS_E_INVALID_PATH.
QRMS_RESULT FindPdfFiles(const std::wstring& location, std::vector<std::wstring>& files);

}  // namespace sealcore

#endif
