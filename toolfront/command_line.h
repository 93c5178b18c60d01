// The command line that a front-end hands its toolkit library.
#ifndef SEALSUITE_TOOLFRONT_COMMAND_LINE_H
#define SEALSUITE_TOOLFRONT_COMMAND_LINE_H

#include <string>

namespace toolfront {

// Every argument after the program name goes on in double quotes followed by a blank, exactly as
// received (quotes inside it are not escaped); the internal-thread argument closes the line.
std::string BuildToolCommandLine(int argc, const char* const* argv,
                                 const char* internalThreadArgument);

}  // namespace toolfront

#endif
