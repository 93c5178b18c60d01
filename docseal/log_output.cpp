#include "log_output.h"

#include "console_output.h"
#include "log_path.h"
#include "os_version_text.h"

#include <windows.h>
#define SECURITY_WIN32
#include <security.h>

#include <cstdio>

namespace docseal {
namespace {

// open: the section is initialised; file may still be null when the file could not be opened.
struct LogState {
  bool open = false;
  FILE* file = nullptr;
  CRITICAL_SECTION section;
};

LogState gLog;

static_assert(sizeof(wchar_t) == 2, "the log's text is written as it is held: UTF-16LE");

// Writes text to the log file under the section; nothing when no file is open. The text goes out
// unchanged, its CR LF pairs included.
void WriteToFile(const std::wstring& text) {
  if (!gLog.open || gLog.file == nullptr) return;
  EnterCriticalSection(&gLog.section);
  std::fwrite(text.data(), sizeof(wchar_t), text.size(), gLog.file);
  std::fflush(gLog.file);
  LeaveCriticalSection(&gLog.section);
}

// Opens the log in binary mode and puts the byte-order mark into a new or empty file. The
// runtime's own UTF-16 mode ("ccs=") is unknown to older runtimes such as Windows XP's
// msvcrt.dll, which would write the ANSI code page without a mark.
FILE* OpenUtf16File(const std::wstring& path, bool append) {
  FILE* file = _wfopen(path.c_str(), append ? L"ab" : L"wb");
  if (file == nullptr) return nullptr;
  // ftell fails (-1) beyond 2 GiB: such a file is not empty either.
  if (std::fseek(file, 0, SEEK_END) == 0 && std::ftell(file) == 0) {
    static const unsigned char kByteOrderMark[2] = {0xFF, 0xFE};
    std::fwrite(kByteOrderMark, 1, sizeof(kByteOrderMark), file);
    std::fflush(file);
  }
  return file;
}

OsVersion ReadOsVersion() {
  OsVersion version;
  OSVERSIONINFOW info = {};
  info.dwOSVersionInfoSize = sizeof(info);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  if (!GetVersionExW(&info)) return version;
#pragma GCC diagnostic pop
  version.known = true;
  switch (info.dwPlatformId) {
    case VER_PLATFORM_WIN32s: version.platform = OsPlatform::Win32s; break;
    case VER_PLATFORM_WIN32_WINDOWS: version.platform = OsPlatform::Windows9x; break;
    case VER_PLATFORM_WIN32_NT: version.platform = OsPlatform::WindowsNT; break;
    case 3: version.platform = OsPlatform::WindowsCE; break;
    default: version.platform = OsPlatform::Other; break;
  }
  version.major = info.dwMajorVersion;
  version.minor = info.dwMinorVersion;
  version.build = info.dwBuildNumber;
  info.szCSDVersion[sizeof(info.szCSDVersion) / sizeof(info.szCSDVersion[0]) - 1] = L'\0';
  version.servicePack = info.szCSDVersion;
  return version;
}

void WriteLogHeader() {
  const OsVersion version = ReadOsVersion();
  LogRaw(L"Operating system: %s   %s\r\n", OsVersionName(version), OsVersionText(version));
  std::wstring user;
  if (GetLogonUserName(user)) LogRaw(L"Logon User ID: %s\r\n", user);
}

std::wstring ProgramPath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) return path.substr(0, length);
    if (path.size() >= 32768) return {};
    path.resize(path.size() * 2);
  }
}

}  // namespace

int OpenLog(int append, const std::wstring& path) {
  if (gLog.open) return 1;
  InitializeCriticalSection(&gLog.section);
  gLog.open = true;
  gLog.file = OpenUtf16File(path, append != 0);
  if (gLog.file == nullptr) {
    // Stays marked open without a file: later log writes do nothing.
    PrintTimestamped(L"Log file cannot be opened.\r\n");
    return 0;
  }
  WriteLogHeader();
  return 1;
}

void LogRawText(const wchar_t* text) {
  if (!gLog.open || gLog.file == nullptr) return;
  if (text == nullptr) {
    PrintTimestamped(L"Invalid Log String.\r\n");
    return;
  }
  WriteToFile(text);
}

void LogLineText(const wchar_t* text) {
  if (!gLog.open || gLog.file == nullptr) return;
  WriteToFile(TimePrefix(CurrentLocalTime()));
  if (text == nullptr) {
    PrintTimestamped(L"Invalid Log String.\r\n");
    return;
  }
  WriteToFile(std::wstring(text) + L"\r\n");
}

int StartLog(const ProtectorArgs& args, const std::vector<std::wstring>& programArguments) {
  if (!args.logGiven) return 1;
  if (args.logFile.empty()) {
    PrintTimestamped(L"Invalid log file name. Please specify /log\r\n\r\n");
    return 0;
  }
  if (!OpenLog(args.append, ResolveLogPath(args.logFile, ProgramPath()))) return 0;
  // Arguments are echoed literally: a '%' in one stays as typed.
  for (size_t i = 1; i < programArguments.size(); ++i) WriteToFile(programArguments[i] + L" ");
  WriteToFile(L"\r\n\r\n");
  return 1;
}

int CloseLog(const ProtectorArgs& args) {
  if (!args.logFile.empty() && gLog.open) {
    DeleteCriticalSection(&gLog.section);
    // A log that could not be opened has no file to close.
    if (gLog.file != nullptr) std::fclose(gLog.file);
    gLog.file = nullptr;
    gLog.open = false;
  }
  return 1;
}

bool GetLogonUserName(std::wstring& name) {
  wchar_t buffer[MAX_PATH] = {};
  ULONG size = MAX_PATH;
  if (GetUserNameExW(NameUserPrincipal, buffer, &size)) {
    buffer[MAX_PATH - 1] = L'\0';
    name = buffer;
    return true;
  }
  name.clear();
  LogRaw(L"Getting Current Log On User Failed.\r\n");
  return false;
}

void LogLibraryError(QRMS_RESULT code) {
  std::wstring text;
  if (LibraryErrorText(code, text)) LogLine(L"%s\r\n", text);
}

}  // namespace docseal
