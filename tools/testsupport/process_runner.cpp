/*
 * Starts a program with arguments quoted for the C runtime, sends its standard output to a
 * temporary file, waits for it to end, and returns its exit code and output bytes. Standard input
 * and standard error are passed through from the caller. ScopedEnvironment saves an environment
 * variable, sets it, and restores or deletes it at the end of its scope, so programs started in
 * between inherit the new value.
 */
#include "process_runner.h"

#include <windows.h>

#include <fstream>
#include <iterator>

namespace testing_support {

// Backslashes are counted and written only when the next character is known. Before a quote they
// are doubled and one more is added to escape the quote, so a\"b becomes "a\\\"b". Before any
// other character they stay as they are.
std::wstring QuoteArgument(const std::wstring& argument) {
  std::wstring quoted = L"\"";
  size_t backslashes = 0;
  for (wchar_t ch : argument) {
    if (ch == L'\\') {
      ++backslashes;
      continue;
    }
    if (ch == L'"') {
      quoted.append(backslashes * 2 + 1, L'\\');
    } else {
      quoted.append(backslashes, L'\\');
    }
    backslashes = 0;
    quoted += ch;
  }
  quoted.append(backslashes * 2, L'\\');
  quoted += L'"';
  return quoted;
}

ProcessResult RunProcess(const std::wstring& program, const std::vector<std::wstring>& arguments,
                         const std::wstring& workingFolder) {
  ProcessResult result;
  std::wstring commandLine = QuoteArgument(program);
  for (const std::wstring& argument : arguments) commandLine += L" " + QuoteArgument(argument);

  wchar_t tempFolder[MAX_PATH] = {};
  wchar_t outputPath[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, tempFolder);
  GetTempFileNameW(tempFolder, L"out", 0, outputPath);

  // The output handle must be inheritable, and CreateProcessW is called with handle inheritance
  // on, or the child could not write to it.
  SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
  HANDLE output = CreateFileW(outputPath, GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (output == INVALID_HANDLE_VALUE) return result;

  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = output;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process = {};
  // CreateProcessW may modify the command-line buffer, so it gets a writable, terminated copy.
  std::vector<wchar_t> mutableLine(commandLine.begin(), commandLine.end());
  mutableLine.push_back(L'\0');
  const wchar_t* folder = workingFolder.empty() ? nullptr : workingFolder.c_str();
  if (CreateProcessW(program.c_str(), mutableLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                     folder, &startup, &process)) {
    // The wait has no timeout, so a child that never ends blocks the test.
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD exitCode = 0;
    GetExitCodeProcess(process.hProcess, &exitCode);
    result.started = true;
    result.exitCode = exitCode;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  // The parent's handle is closed before the file is read back. If the program did not start,
  // output is read from the empty file and started stays false.
  CloseHandle(output);
  result.output = ReadFileBytes(outputPath);
  DeleteFileW(outputPath);
  return result;
}

std::wstring ProgramFolder() {
  wchar_t path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, length);
  // If the path has no separator, npos plus one wraps to 0 and the folder is empty.
  return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}

std::string ReadFileBytes(const std::wstring& path) {
  // Sharing for writing lets the file be read while another process still has it open for writing.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  std::string bytes;
  char buffer[4096];
  DWORD read = 0;
  while (ReadFile(file, buffer, sizeof(buffer), &read, nullptr) && read > 0)
    bytes.append(buffer, read);
  CloseHandle(file);
  return bytes;
}

ScopedEnvironment::ScopedEnvironment(const wchar_t* name, const std::wstring& value) : name_(name) {
  const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size > 0) {
    previous_.resize(size);
    const DWORD written = GetEnvironmentVariableW(name, previous_.data(), size);
    // written excludes the terminator, so previous_ holds the value exactly. hadPrevious_ records
    // that the variable existed, even when its value is empty.
    previous_.resize(written);
    hadPrevious_ = true;
  }
  SetEnvironmentVariableW(name, value.c_str());
}

ScopedEnvironment::~ScopedEnvironment() {
  // A null value deletes the variable, so one that did not exist before is removed again.
  SetEnvironmentVariableW(name_.c_str(), hadPrevious_ ? previous_.c_str() : nullptr);
}

}  // namespace testing_support
