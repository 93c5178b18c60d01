// The one main line of the toolkit front-ends: start the library with a path below the program's
// folder, run the build's tool over the quoted arguments, stop the library.
#include "command_line.h"
#include "tool_variant.h"

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

// The text the callback hands out: empty for the life of the process.
char g_emptyText[260];

char* QXT_CALL ToolProgressCallback(void* /*opaque*/, int32_t request) {
  using toolfront::CallbackAnswer;
  switch (toolfront::kThisTool.callbackAnswer) {
    case CallbackAnswer::Every: return g_emptyText;
    case CallbackAnswer::Request4Only: return request == 4 ? g_emptyText : nullptr;
    case CallbackAnswer::Never: break;
  }
  return nullptr;
}

// The program's own path, read into 260 wide characters (a longer one is cut there), with its last
// component replaced by the library's folder.
std::wstring LibraryPath() {
  wchar_t modulePath[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(nullptr, modulePath, MAX_PATH);
  std::wstring path(modulePath, length < MAX_PATH ? length : MAX_PATH - 1);
  const std::wstring::size_type slash = path.find_last_of(L"\\/");
  path.erase(slash == std::wstring::npos ? 0 : slash + 1);
  return path + QXT_LIBRARY_SUBFOLDER;
}

}  // namespace

int main(int argc, char** argv) {
  const int32_t started = QXT_InitLibrary(LibraryPath().c_str(), 1);
  if (started == QXT_E_NOT_STARTED) {
    std::printf("%s", toolfront::kThisTool.startupFailureMessage);
    return started;
  }
  if (started != 0) return started;

  const std::string commandLine =
      toolfront::BuildToolCommandLine(argc, argv, toolfront::kThisTool.internalThreadArgument);
  const int32_t result = TOOLFRONT_RUN_FUNCTION(commandLine.c_str(), ToolProgressCallback, 0);
  QXT_DestroyLibrary();
  return toolfront::kThisTool.exitWithRunResult ? result : 0;
}
