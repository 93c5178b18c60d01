/*
 * Writes the scan and summary blocks. Each line goes to the console unless /silent and to the log
 * without a time prefix unless /simple.
 */
#include "operation_report.h"

namespace docseal {

void ReportScanning(const ProtectorArgs& args, int count) {
  if (!args.silent) {
    PrintTimestamped(L"Scanning for files... Done\r\n");
    PrintTimestamped(L"%d files detected and will be processed.\r\n\r\n", count);
  }
  if (!args.simple) {
    LogRaw(L"Scanning for files... Done\r\n");
    LogRaw(L"%d files detected and will be processed.\r\n\r\n", count);
  }
}

void ReportSummary(const ProtectorArgs& args, int succeeded, int count) {
  const wchar_t* lines[] = {L"\r\nSummary:\r\n\r\n", L"Files Succeeded: %d\r\n",
                            L"Files Failed: %d\r\n", L"Total Files: %d\r\n"};
  // Example: 10 files with 7 succeeded give Failed 3 and Total 10. The 0 belongs to the heading,
  // which has no value.
  const int values[] = {0, succeeded, count - succeeded, count};
  for (size_t i = 0; i < 4; ++i) {
    // The heading is copied as it is; only the value lines go through Format.
    const std::wstring text = i == 0 ? std::wstring(lines[0]) : Format(lines[i], values[i]);
    if (!args.silent) Console().Write(text);
    if (!args.simple) LogRaw(L"%s", text);
  }
}

}  // namespace docseal
