// English texts of every result code the library returns.
#ifndef SEALSUITE_SEALCORE_ERROR_TEXTS_H
#define SEALSUITE_SEALCORE_ERROR_TEXTS_H

#include "sealcore.h"

namespace sealcore {

// Null for a code the library does not know.
const wchar_t* ErrorText(QRMS_RESULT code);

}  // namespace sealcore

#endif
