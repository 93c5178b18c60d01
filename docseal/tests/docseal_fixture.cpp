/*
 * Helpers for docseal's end-to-end tests. They find docseal.exe, turn expected text into the bytes
 * the console or log really holds, read and write raw files, and provide the DocsealProgram
 * fixture. SetUp gives each test its own temporary folder and sets SEALCORE_STORE, SEALCORE_TRACE,
 * SEALCORE_FAULT and SEALCORE_USER so the launched program uses that folder. Run starts the
 * program under those settings, and Trace and Calls read the trace file it leaves behind. TearDown
 * restores the variables in reverse order and then deletes the folder.
 */
#include "docseal_fixture.h"

#include <windows.h>

#include <regex>

namespace docseal_test {

using testing_support::ReadFileBytes;
using testing_support::RunProcess;

std::wstring DocsealPath() { return testing_support::ProgramFolder() + L"docseal.exe"; }

// What the runtime's text mode makes of a message on its way out.
std::string AsWritten(const std::string& message) {
  // A '\r' goes before every '\n' without checking what came before, so "x\r\n" becomes "x\r\r\n";
  // this is why the tests expect "\r\r\n".
  std::string bytes;
  for (char ch : message) {
    if (ch == '\n') bytes += '\r';
    bytes += ch;
  }
  return bytes;
}

// The usage text as docseal hands it to the console (CR LF lines), then as the console receives it.
std::string UsageBytes() {
  const std::string fixture =
      ReadFileBytes(testing_support::ProgramFolder() + L"docseal_usage_text.txt");
  std::string message;
  // The fixture's LF lines get the same insertion twice: "x\n" becomes "x\r\n" here and "x\r\r\n"
  // after AsWritten.
  for (char ch : fixture) {
    if (ch == '\n') message += '\r';
    message += ch;
  }
  return AsWritten(message);
}

// Replaces each time prefix "[2026/12/12 14:05:09]: " by "[T]: " so that lines compare exactly.
std::string MaskTimes(const std::string& text) {
  // Static, so the pattern is built once; month and day may have one or two digits.
  static const std::regex prefix(R"(\[\d{4}/\d{1,2}/\d{1,2} \d{2}:\d{2}:\d{2}\]: )");
  return std::regex_replace(text, prefix, "[T]: ");
}

std::string Narrow(const std::wstring& text) {
  std::string out;
  for (wchar_t ch : text) out += ch < 0x80 ? static_cast<char>(ch) : '?';
  return out;
}

std::wstring Widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

LogFile ReadLog(const std::wstring& path) {
  LogFile log;
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return log;
  log.exists = true;
  const std::string bytes = ReadFileBytes(path);
  size_t at = 0;
  // A leading FF FE is recorded and skipped; a file without it is still read as UTF-16LE.
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE) {
    log.byteOrderMark = true;
    at = 2;
  }
  std::wstring text;
  // Two bytes make one unit, low byte first; an odd last byte is dropped.
  for (; at + 1 < bytes.size(); at += 2)
    text += static_cast<wchar_t>(static_cast<unsigned char>(bytes[at]) |
                                 (static_cast<unsigned char>(bytes[at + 1]) << 8));
  log.text = Narrow(text);
  return log;
}

bool WriteBytes(const std::wstring& path, const std::string& bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  // Succeeds only when every byte was written.
  const bool ok =
      WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
      written == bytes.size();
  CloseHandle(file);
  return ok;
}

void WriteUtf16File(const std::wstring& path, const std::wstring& text) {
  // Writes the FF FE mark, then each unit low byte first. A failing ASSERT here ends only this
  // helper, not the calling test.
  std::string bytes = "\xFF\xFE";
  for (wchar_t ch : text) {
    bytes += static_cast<char>(ch & 0xFF);
    bytes += static_cast<char>((ch >> 8) & 0xFF);
  }
  ASSERT_TRUE(WriteBytes(path, bytes));
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t begin = 0;
  // Splits on '\n' only, so each line keeps its '\r'. A final '\n' adds no empty line, and empty
  // text gives no lines.
  while (begin < text.size()) {
    size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(begin, end - begin));
    begin = end + 1;
  }
  return lines;
}

void DeleteTree(const std::wstring& folder) {
  WIN32_FIND_DATAW found;
  // The folder must end in a backslash, since names are appended to it directly.
  HANDLE search = FindFirstFileW((folder + L"*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        DeleteTree(folder + name + L"\\");
      } else {
        // Read-only is cleared first so DeleteFileW can remove files a test marked read-only.
        SetFileAttributesW((folder + name).c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW((folder + name).c_str());
      }
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  RemoveDirectoryW(folder.c_str());
}

void DocsealProgram::SetUp() {
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // The process id and test name keep folders apart between concurrent runs and between tests.
  folder_ = std::wstring(temp) + L"docseal_test_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
            Widen(info->name()) + L"\\";
  CreateDirectoryW(folder_.c_str(), nullptr);
  store_ = std::make_unique<ScopedEnvironment>(L"SEALCORE_STORE", folder_ + L"store");
  trace_ = std::make_unique<ScopedEnvironment>(L"SEALCORE_TRACE", folder_ + L"trace.txt");
  // An empty fault setting means no injected failure unless the test sets its own
  // ScopedEnvironment.
  fault_ = std::make_unique<ScopedEnvironment>(L"SEALCORE_FAULT", L"");
  user_ = std::make_unique<ScopedEnvironment>(L"SEALCORE_USER", L"owner@corp.example");
}

void DocsealProgram::TearDown() {
  // Reset in reverse order of SetUp, before the folder and its trace are deleted.
  user_.reset();
  fault_.reset();
  trace_.reset();
  store_.reset();
  DeleteTree(folder_);
}

ProcessResult DocsealProgram::Run(const std::vector<std::wstring>& arguments,
                                  const std::wstring& workingFolder) {
  ProcessResult result = RunProcess(DocsealPath(), arguments, workingFolder);
  EXPECT_TRUE(result.started);
  return result;
}

std::vector<std::string> DocsealProgram::Trace() const {
  return Lines(ReadFileBytes(folder_ + L"trace.txt"));
}

std::vector<std::string> DocsealProgram::Calls(const std::vector<std::string>& names) const {
  std::vector<std::string> calls;
  for (const std::string& line : Trace())
    for (const std::string& name : names)
      if (line.rfind(name + (name == "unload" ? " " : "("), 0) == 0) calls.push_back(line);
  return calls;
}

}  // namespace docseal_test
