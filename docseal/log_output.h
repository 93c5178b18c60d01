// docseal's optional log: a UTF-16LE text file with a byte-order mark, holding a header, the echoed
// arguments and the run's lines.
#ifndef SEALSUITE_DOCSEAL_LOG_OUTPUT_H
#define SEALSUITE_DOCSEAL_LOG_OUTPUT_H

#include "protector_args.h"
#include "text_format.h"

#include "sealcore.h"

#include <string>
#include <vector>

namespace docseal {

// 1 ready, 0 failed ("Log file cannot be opened." is on the console).
int OpenLog(int append, const std::wstring& path);

// One write to the log, no prefix; a null format is refused on the console.
void LogRawText(const wchar_t* text);
// The time prefix, then the text and one more CR LF.
void LogLineText(const wchar_t* text);

template <typename... Args>
void LogRaw(const wchar_t* format, const Args&... args) {
  if (format == nullptr) return LogRawText(nullptr);
  LogRawText(Format(format, args...).c_str());
}

template <typename... Args>
void LogLine(const wchar_t* format, const Args&... args) {
  if (format == nullptr) return LogLineText(nullptr);
  LogLineText(Format(format, args...).c_str());
}

// 1 go on, 0 stop. programArguments: the whole argument vector, echoed after the header.
int StartLog(const ProtectorArgs& args, const std::vector<std::wstring>& programArguments);
int CloseLog(const ProtectorArgs& args);

// The logon user's principal name; on failure the log says so and the name is empty.
bool GetLogonUserName(std::wstring& name);

void LogLibraryError(QRMS_RESULT code);

}  // namespace docseal

#endif
