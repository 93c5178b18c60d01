// How the four operations report: a line to the console (time-stamped, unless /silent) and to the
// log (time-stamped), and the library's text after a failed call.
#ifndef SEALSUITE_DOCSEAL_OPERATION_REPORT_H
#define SEALSUITE_DOCSEAL_OPERATION_REPORT_H

#include "console_output.h"
#include "log_output.h"
#include "protector_args.h"

namespace docseal {

template <typename... Args>
void Report(const ProtectorArgs& args, const wchar_t* format, const Args&... values) {
  const std::wstring text = Format(format, values...);
  if (!args.silent) PrintTimestampedText(text);
  LogLine(L"%s", text);
}

// The library's text for a failed call: on the console unless /silent, always in the log.
inline void ReportLibraryError(const ProtectorArgs& args, QRMS_RESULT code) {
  if (!args.silent) PrintLibraryError(code);
  LogLibraryError(code);
}

// Scanning lines and summaries: console (unless /silent) and log without prefix (unless /simple).
void ReportScanning(const ProtectorArgs& args, int count);
void ReportSummary(const ProtectorArgs& args, int succeeded, int count);

}  // namespace docseal

#endif
