// Where the log file goes: a name that is already absolute is used as given; a relative one lands
// in the program's own folder.
#ifndef SEALSUITE_DOCSEAL_LOG_PATH_H
#define SEALSUITE_DOCSEAL_LOG_PATH_H

#include <string>

namespace docseal {

// programPath: the running program's own file.
std::wstring ResolveLogPath(const std::wstring& name, const std::wstring& programPath);

}  // namespace docseal

#endif
