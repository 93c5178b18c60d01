#include "log_path.h"

namespace docseal {
namespace {

bool IsSeparator(wchar_t ch) { return ch == L'\\' || ch == L'/'; }

bool HasDrive(const std::wstring& path) {
  return path.size() >= 2 && path[1] == L':' &&
         ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z'));
}

}  // namespace

std::wstring ResolveLogPath(const std::wstring& name, const std::wstring& programPath) {
  // A drive, a share (\\server\share\...) or a path from the root all name the file already.
  if (HasDrive(name) || (!name.empty() && IsSeparator(name[0]))) return name;
  const size_t lastSeparator = programPath.find_last_of(L"\\/");
  const std::wstring folder = lastSeparator == std::wstring::npos
                                  ? std::wstring()
                                  : programPath.substr(0, lastSeparator + 1);
  return folder + name;
}

}  // namespace docseal
