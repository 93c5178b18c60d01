// Exports of the stand-in toolkit library. Each call is written to the record with its arguments;
// start-up and run results come from the settings so that tests reach every path of a front-end.
#include "tkcore.h"
#include "toolkit_record.h"

#include <windows.h>

#include <cstring>
#include <sstream>
#include <string>

namespace {

// settings is filled only by QXT_InitLibrary. Until then its recordPath is empty, so lines
// recorded before start-up go to standard error.
struct LibraryState {
  tkcore::Settings settings;
  bool started = false;
};

LibraryState& State() {
  static LibraryState state;
  return state;
}

// Distinguishes the three possible answers of a callback. A null pointer gives "null", an empty
// string gives "empty", and any other text gives "text:" plus its bytes in hex.
std::string DescribeAnswer(const char* answer) {
  if (answer == nullptr) return "null";
  return answer[0] == '\0' ? "empty" : "text:" + tkcore::ToHex(answer);
}

// Shared body of the five run exports. It records a head line with the byte count and hex of the
// command line, then the raw text, then one line for each callback request, then the result line.
int32_t Run(const char* function, const char* commandLine, QXTProgressCallback callback,
            int32_t reserved) {
  LibraryState& state = State();
  std::ostringstream head;
  head << function << " reserved=" << reserved;
  // A run before a successful start records only the error and returns without reading the command
  // line or calling the callback.
  if (!state.started) {
    tkcore::RecordLine(state.settings, head.str() + " error=not-started");
    return QXT_E_NOT_STARTED;
  }
  // A null command line is recorded like an empty one, as bytes=0 with an empty hex field.
  const std::string bytes = commandLine ? commandLine : "";
  head << " bytes=" << bytes.size() << " hex=" << tkcore::ToHex(bytes);
  tkcore::RecordLine(state.settings, head.str());
  tkcore::RecordLine(state.settings, "text=" + bytes);

  if (callback) {
    std::istringstream codes(state.settings.askedRequests);
    std::string code;
    while (std::getline(codes, code, ',')) {
      // Empty items, as in "1,,2" or a trailing comma, are skipped. strtol with base 0 takes "-1"
      // and "0x10", and turns text that is not a number into request 0.
      if (code.empty()) continue;
      const int32_t request = static_cast<int32_t>(std::strtol(code.c_str(), nullptr, 0));
      // The opaque argument is always null here, so a callback must not depend on it.
      const char* answer = callback(nullptr, request);
      tkcore::RecordLine(state.settings, "callback request=" + std::to_string(request) +
                                             " answer=" + DescribeAnswer(answer));
    }
  } else {
    tkcore::RecordLine(state.settings, "callback none");
  }
  tkcore::RecordLine(state.settings,
                     std::string(function) + " result=" + std::to_string(state.settings.runResult));
  return state.settings.runResult;
}

}  // namespace

extern "C" {

QXT_API int32_t QXT_CALL QXT_InitLibrary(const wchar_t* path, int32_t flags) {
  LibraryState& state = State();
  // The settings are read again on every start, so environment changes made between two starts
  // take effect.
  state.settings = tkcore::ReadSettings();
  const int32_t result = state.settings.initResult;
  tkcore::RecordLine(state.settings, "QXT_InitLibrary path=" + tkcore::ToUtf8(path) +
                                         " flags=" + std::to_string(flags) +
                                         " result=" + std::to_string(result));
  // Only a zero result counts as started. Any other value makes later runs fail with
  // QXT_E_NOT_STARTED.
  state.started = (result == 0);
  return result;
}

QXT_API int32_t QXT_CALL QXT_Image2PDFRun(const char* commandLine, QXTProgressCallback callback,
                                          int32_t reserved) {
  return Run("QXT_Image2PDFRun", commandLine, callback, reserved);
}

QXT_API int32_t QXT_CALL QXT_Office2PDFRun(const char* commandLine, QXTProgressCallback callback,
                                           int32_t reserved) {
  return Run("QXT_Office2PDFRun", commandLine, callback, reserved);
}

QXT_API int32_t QXT_CALL QXT_OptimizerRun(const char* commandLine, QXTProgressCallback callback,
                                          int32_t reserved) {
  return Run("QXT_OptimizerRun", commandLine, callback, reserved);
}

QXT_API int32_t QXT_CALL QXT_WatermarkRun(const char* commandLine, QXTProgressCallback callback,
                                          int32_t reserved) {
  return Run("QXT_WatermarkRun", commandLine, callback, reserved);
}

QXT_API int32_t QXT_CALL QXT_HeaderFooterRun(const char* commandLine, QXTProgressCallback callback,
                                             int32_t reserved) {
  return Run("QXT_HeaderFooterRun", commandLine, callback, reserved);
}

QXT_API void QXT_CALL QXT_DestroyLibrary(void) {
  LibraryState& state = State();
  // A stop without a matching successful start is recorded with an error tag but changes nothing
  // else.
  tkcore::RecordLine(state.settings, std::string("QXT_DestroyLibrary") +
                                         (state.started ? "" : " error=not-started"));
  state.started = false;
}

}  // extern "C"
