/*
 * Joins argv[1] onward, each wrapped in double quotes and followed by a blank, then appends the
 * internal-thread argument unchanged.
 */
#include "command_line.h"

namespace toolfront {

std::string BuildToolCommandLine(int argc, const char* const* argv,
                                 const char* internalThreadArgument) {
  std::string commandLine;
  for (int i = 1; i < argc; ++i) {
    commandLine += '"';
    commandLine += argv[i] ? argv[i] : "";
    commandLine += "\" ";
  }
  commandLine += internalThreadArgument;
  return commandLine;
}

}  // namespace toolfront
