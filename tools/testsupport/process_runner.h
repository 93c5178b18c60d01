// Starts a Windows program from inside Wine (or Windows) and collects what a caller sees of it:
// the whole 32-bit exit code and the bytes written to standard output.
#ifndef SEALSUITE_TESTSUPPORT_PROCESS_RUNNER_H
#define SEALSUITE_TESTSUPPORT_PROCESS_RUNNER_H

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

struct ProcessResult {
  bool started = false;
  uint32_t exitCode = 0;
  std::string output;
};

// Quotes one argument so that the C runtime's argument parser gives it back unchanged.
std::wstring QuoteArgument(const std::wstring& argument);

// workingFolder empty: the caller's current folder.
ProcessResult RunProcess(const std::wstring& program, const std::vector<std::wstring>& arguments,
                         const std::wstring& workingFolder = {});

// Folder of the running test program, with a trailing backslash.
std::wstring ProgramFolder();

std::string ReadFileBytes(const std::wstring& path);

// Sets an environment variable for this process and the programs it starts, for one scope.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const wchar_t* name, const std::wstring& value);
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::wstring name_;
  std::wstring previous_;
  bool hadPrevious_ = false;
};

}  // namespace testing_support

#endif
