// The option record of one run and the reading of the flag map into it.
#ifndef SEALSUITE_DOCSEAL_PROTECTOR_ARGS_H
#define SEALSUITE_DOCSEAL_PROTECTOR_ARGS_H

#include "command_line_mgr.h"
#include "console_writer.h"

#include <cstdint>
#include <string>

namespace docseal {

enum Command : int32_t {
  CommandNone = -1,
  CommandEncrypt = 0,
  CommandDecrypt = 1,
  CommandShowTemplates = 2,
  CommandShowEncryption = 3,
};

struct ProtectorArgs {
  std::wstring location;
  std::wstring templateName;
  std::wstring issuer;
  std::wstring logFile;
  int32_t append = 0;
  int32_t simple = 0;
  int32_t preserveAttributes = 0;
  int32_t silent = 0;
  int32_t logGiven = 0;
  int32_t command = CommandNone;
  int32_t sync = 0;
  int32_t highStrength = 0;
  int32_t revoke = 0;
  int32_t microsoftIrmV1 = 0;
  std::wstring users;
  uint32_t rights = 0;
  int32_t adHoc = 0;
};

// 1 to go on, 0 to stop (the message and the usage text are already on the console).
int InterpretOptions(ProtectorArgs& args, CCommandLineMgr& commandLine, ConsoleWriter& console);

// Non-zero when every keyword of the comma-separated list was known.
int ParseRightsList(ProtectorArgs& args, const std::wstring& list);

// Pieces between commas, untrimmed; an empty piece inside counts, a comma at the very end adds
// none.
std::vector<std::wstring> SplitList(const std::wstring& text);

}  // namespace docseal

#endif
