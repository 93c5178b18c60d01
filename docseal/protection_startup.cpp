/*
 * Starts the protection library in the mode derived from the logon user's principal name. A
 * library that was already started also counts as ready.
 */
#include "protection_startup.h"

#include "console_output.h"
#include "initialize_mode.h"
#include "log_output.h"

#include "sealcore.h"

namespace docseal {

int InitProtection() {
  std::wstring principalName;
  // When the lookup fails, the name is empty and the mode is 1.
  GetLogonUserName(principalName);
  const QRMS_RESULT result = QRMS_Initialize(InitializeModeFor(principalName));
  if (result == QRMS_S_OK) return 1;
  if (result == QRMS_E_ALREADY_INITIALIZED) {
    PrintTimestamped(L"Tool prerequisites has already been initialized.\r\n\r\n");
    return 1;
  }
  PrintTimestamped(L"Fail to initialize the tool prerequisites.\r\n\r\n");
  LogLine(L"Fail to initialize the tool prerequisites.\r\n");
  return 0;
}

}  // namespace docseal
