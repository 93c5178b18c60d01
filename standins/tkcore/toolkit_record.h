// The stand-in toolkit library does no conversion work: it writes down exactly what it received,
// so that tests can check what a front-end hands it.
#ifndef SEALSUITE_STANDINS_TKCORE_TOOLKIT_RECORD_H
#define SEALSUITE_STANDINS_TKCORE_TOOLKIT_RECORD_H

#include <cstdint>
#include <string>

namespace tkcore {

// Settings read from the environment at start-up.
//   TKCORE_RECORD       file the record is appended to (UTF-8 lines); standard error when unset
//   TKCORE_INIT_RESULT  result QXT_InitLibrary returns (default 0)
//   TKCORE_RUN_RESULT   result every run function returns (default 0)
//   TKCORE_ASK          comma-separated request codes the run asks the callback (default 1,2,3,4,5)
struct Settings {
  std::wstring recordPath;
  int32_t initResult = 0;
  int32_t runResult = 0;
  std::string askedRequests = "1,2,3,4,5";
};

Settings ReadSettings();

// Appends one line to the record.
void RecordLine(const Settings& settings, const std::string& line);

std::string ToUtf8(const wchar_t* text);
std::string ToHex(const std::string& bytes);

}  // namespace tkcore

#endif
