// Runs the real docseal.exe against the stand-in protection library and checks the console bytes as
// the runtime writes them (text mode: every "\n" leaves as "\r\n"), the log file, the whole exit code
// and the library's call trace.
#include "process_runner.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

namespace {

using testing_support::ProcessResult;
using testing_support::ReadFileBytes;
using testing_support::RunProcess;
using testing_support::ScopedEnvironment;

std::wstring DocsealPath() { return testing_support::ProgramFolder() + L"docseal.exe"; }

// What the runtime's text mode makes of a message on its way out.
std::string AsWritten(const std::string& message) {
  std::string bytes;
  for (char ch : message) {
    if (ch == '\n') bytes += '\r';
    bytes += ch;
  }
  return bytes;
}

// The usage text as docseal hands it to the console (CR LF lines), then as the console receives it.
std::string UsageBytes() {
  const std::string fixture = ReadFileBytes(testing_support::ProgramFolder() + L"docseal_usage_text.txt");
  std::string message;
  for (char ch : fixture) {
    if (ch == '\n') message += '\r';
    message += ch;
  }
  return AsWritten(message);
}

// Replaces each time prefix "[2026/12/12 14:05:09]: " by "[T]: " so that lines compare exactly.
std::string MaskTimes(const std::string& text) {
  static const std::regex prefix(R"(\[\d{4}/\d{1,2}/\d{1,2} \d{2}:\d{2}:\d{2}\]: )");
  return std::regex_replace(text, prefix, "[T]: ");
}

std::string Narrow(const std::wstring& text) {
  std::string out;
  for (wchar_t ch : text) out += ch < 0x80 ? static_cast<char>(ch) : '?';
  return out;
}

std::wstring Widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// A log file: byte-order mark flag and its UTF-16LE text.
struct LogFile {
  bool exists = false;
  bool byteOrderMark = false;
  std::string text;  // ASCII view
};

LogFile ReadLog(const std::wstring& path) {
  LogFile log;
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return log;
  log.exists = true;
  const std::string bytes = ReadFileBytes(path);
  size_t at = 0;
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE) {
    log.byteOrderMark = true;
    at = 2;
  }
  std::wstring text;
  for (; at + 1 < bytes.size(); at += 2)
    text += static_cast<wchar_t>(static_cast<unsigned char>(bytes[at]) | (static_cast<unsigned char>(bytes[at + 1]) << 8));
  log.text = Narrow(text);
  return log;
}

void WriteUtf16File(const std::wstring& path, const std::wstring& text) {
  std::string bytes = "\xFF\xFE";
  for (wchar_t ch : text) {
    bytes += static_cast<char>(ch & 0xFF);
    bytes += static_cast<char>((ch >> 8) & 0xFF);
  }
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t begin = 0;
  while (begin < text.size()) {
    size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(begin, end - begin));
    begin = end + 1;
  }
  return lines;
}

// Each run gets its own folder, store and trace; the library's fault setting is off unless a test sets it.
class DocsealProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    folder_ = std::wstring(temp) + L"docseal_test_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
              Widen(info->name()) + L"\\";
    CreateDirectoryW(folder_.c_str(), nullptr);
    store_ = std::make_unique<ScopedEnvironment>(L"SEALCORE_STORE", folder_ + L"store");
    trace_ = std::make_unique<ScopedEnvironment>(L"SEALCORE_TRACE", folder_ + L"trace.txt");
    fault_ = std::make_unique<ScopedEnvironment>(L"SEALCORE_FAULT", L"");
  }

  void TearDown() override {
    fault_.reset();
    trace_.reset();
    store_.reset();
    DeleteTree(folder_);
  }

  static void DeleteTree(const std::wstring& folder) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
          DeleteTree(folder + name + L"\\");
        else
          DeleteFileW((folder + name).c_str());
      } while (FindNextFileW(search, &found));
      FindClose(search);
    }
    RemoveDirectoryW(folder.c_str());
  }

  ProcessResult Run(const std::vector<std::wstring>& arguments, const std::wstring& workingFolder = {}) {
    ProcessResult result = RunProcess(DocsealPath(), arguments, workingFolder);
    EXPECT_TRUE(result.started);
    return result;
  }

  std::vector<std::string> Trace() const { return Lines(ReadFileBytes(folder_ + L"trace.txt")); }

  // The trace lines that start with one of the given call names, in order.
  std::vector<std::string> Calls(const std::vector<std::string>& names) const {
    std::vector<std::string> calls;
    for (const std::string& line : Trace())
      for (const std::string& name : names)
        if (line.rfind(name + (name == "unload" ? " " : "("), 0) == 0) calls.push_back(line);
    return calls;
  }

  std::wstring folder_;
  std::unique_ptr<ScopedEnvironment> store_;
  std::unique_ptr<ScopedEnvironment> trace_;
  std::unique_ptr<ScopedEnvironment> fault_;
};

const std::string kMissingOperation =
    AsWritten("[T]: Invalid Arguments. Please specify /decrypt or /encrypt\r\n\r\n");

TEST_F(DocsealProgram, WithoutArgumentsPrintsTheUsageText) {
  const ProcessResult result = Run({});
  EXPECT_EQ(result.exitCode, 1u);
  EXPECT_EQ(result.output, UsageBytes());
  EXPECT_TRUE(Calls({"QRMS_Initialize"}).empty());
}

TEST_F(DocsealProgram, OptionErrorsPrintTheirMessageAndTheUsageText) {
  struct Case {
    std::vector<std::wstring> arguments;
    std::string message;
  };
  const std::string unexpectedCount = " found. Please verify the arguments and run the tool again.\r\n\r\n";
  const Case cases[] = {
      {{L"/encrypt", L"x", L"/Bogus"},
       "\r\nInvalid or Unexpected Argument /Bogus found. Please verify the arguments and run the tool again.\r\n\r\n"},
      {{L"/encrypt", L"a", L"b"}, "\r\nUnexpected parameter count for flag /encrypt" + unexpectedCount},
      {{L"/decrypt", L"a", L"b"}, "\r\nUnexpected parameter count for flag /decrypt" + unexpectedCount},
      {{L"/user", L"a", L"b", L"/silent"}, "\r\nUnexpected parameter count for flag /user" + unexpectedCount},
      {{L"/MicrosoftIRMV1", L"x"}, "\r\nUnexpected parameter count for flag /microsoftirmv1" + unexpectedCount},
      {{L"/log", L"a.log", L"/append", L"x"}, "\r\nUnexpected parameter count for flag /append" + unexpectedCount},
      {{L"/rights", L"VIEW,,ALL", L"/silent"},
       "\r\nUnexpected parameter for flag /rights found. Please verify the arguments and run the tool again.\r\n\r\n"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.message);
    const ProcessResult result = Run(test.arguments);
    EXPECT_EQ(result.exitCode, 1u);
    EXPECT_EQ(result.output, AsWritten(test.message) + UsageBytes());
  }
  // Nothing got as far as the library.
  EXPECT_TRUE(Calls({"QRMS_Initialize"}).empty());
}

TEST_F(DocsealProgram, MissingOperationCreatesAndReleasesTheThreeHandles) {
  const ProcessResult result = Run({L"x.pdf"});
  EXPECT_EQ(result.exitCode, 1u);
  EXPECT_EQ(MaskTimes(result.output), kMissingOperation + UsageBytes());
  const std::vector<std::string> expected = {
      "QRMS_Initialize(mode=1) -> 0x00000000",
      "QRMSSealer_Create() -> 0x00000000 sealer=sealer#1",
      "QRMSDecryptor_Create() -> 0x00000000 decryptor=decryptor#1",
      "QRMSEncryptInfo_Create() -> 0x00000000 encryptinfo=encryptinfo#1",
      "QRMSSealer_Release(sealer#1) -> 0x00000000",
      "QRMSDecryptor_Release(decryptor#1) -> 0x00000000",
      "QRMSEncryptInfo_Release(encryptinfo#1) -> 0x00000000",
      "unload live=0",
  };
  EXPECT_EQ(Trace(), expected);
}

TEST_F(DocsealProgram, LogHoldsHeaderArgumentsAndTimeStampedLines) {
  const std::wstring log = folder_ + L"run.log";
  const ProcessResult result = Run({L"100%d.pdf", L"/log", log});
  EXPECT_EQ(result.exitCode, 1u);
  EXPECT_EQ(MaskTimes(result.output), kMissingOperation + UsageBytes());

  const LogFile file = ReadLog(log);
  ASSERT_TRUE(file.exists);
  EXPECT_TRUE(file.byteOrderMark);
  // Wine reports no principal name: the header says so, and so does the library start-up.
  const std::regex expected(
      "Operating system: [^\r\n]+   [^\r\n]*\r\r\n"
      "Getting Current Log On User Failed\\.\r\r\n"
      "100%d\\.pdf /log " + std::regex_replace(Narrow(log), std::regex(R"([\\.])"), R"(\$&)") + " \r\r\n\r\r\n"
      "Getting Current Log On User Failed\\.\r\r\n"
      "\\[T\\]: Invalid Arguments\\. Please specify /decrypt or /encrypt\r\r\n\r\r\n");
  EXPECT_TRUE(std::regex_match(MaskTimes(file.text), expected)) << MaskTimes(file.text);
}

TEST_F(DocsealProgram, AppendKeepsTheOldLogAndOverwriteStartsAfresh) {
  const std::wstring log = folder_ + L"run.log";
  WriteUtf16File(log, L"earlier run\r\n");
  Run({L"x.pdf", L"/log", log, L"/append"});
  LogFile file = ReadLog(log);
  EXPECT_TRUE(file.byteOrderMark);
  EXPECT_EQ(file.text.rfind("earlier run\r\nOperating system: ", 0), 0u) << file.text;
  EXPECT_EQ(file.text.find('\xFE'), std::string::npos);
  EXPECT_NE(file.text.find("x.pdf /log "), std::string::npos);

  Run({L"x.pdf", L"/log", log});
  file = ReadLog(log);
  EXPECT_TRUE(file.byteOrderMark);
  EXPECT_EQ(file.text.rfind("Operating system: ", 0), 0u) << file.text;
  EXPECT_EQ(file.text.find("earlier run"), std::string::npos);
}

TEST_F(DocsealProgram, LogThatCannotBeOpenedStopsTheRun) {
  const ProcessResult result = Run({L"/decrypt", L"x", L"/log", folder_ + L"missing\\run.log", L"/silent"});
  EXPECT_EQ(result.exitCode, 1u);
  EXPECT_EQ(MaskTimes(result.output), AsWritten("[T]: Log file cannot be opened.\r\n"));
  EXPECT_TRUE(Calls({"QRMS_Initialize"}).empty());

  const ProcessResult unnamed = Run({L"/decrypt", L"x", L"/log"});
  EXPECT_EQ(unnamed.exitCode, 1u);
  EXPECT_EQ(MaskTimes(unnamed.output), AsWritten("[T]: Invalid log file name. Please specify /log\r\n\r\n"));
}

TEST_F(DocsealProgram, RelativeLogLandsInTheProgramFolderRootedLogStaysWhereItPoints) {
  const std::wstring relativeName = L"docseal_relative_" + std::to_wstring(GetCurrentProcessId()) + L".log";
  Run({L"x.pdf", L"/log", relativeName}, folder_);
  const std::wstring inProgramFolder = testing_support::ProgramFolder() + relativeName;
  EXPECT_TRUE(ReadLog(inProgramFolder).exists);
  EXPECT_FALSE(ReadLog(folder_ + relativeName).exists);
  DeleteFileW(inProgramFolder.c_str());

  // A path from the root of the current drive, run from a folder on that drive.
  ASSERT_EQ(folder_[1], L':');
  const std::wstring rooted = folder_.substr(2) + L"rooted.log";
  const ProcessResult result = Run({L"x.pdf", L"/log", rooted}, folder_);
  EXPECT_EQ(result.exitCode, 1u);
  EXPECT_TRUE(ReadLog(folder_ + L"rooted.log").exists) << Narrow(rooted);
}

TEST_F(DocsealProgram, LibraryStartFailureIsReportedAndLogged) {
  const std::wstring log = folder_ + L"run.log";
  ScopedEnvironment fault(L"SEALCORE_FAULT", L"QRMS_Initialize=0x80050226");
  const ProcessResult result = Run({L"/decrypt", folder_, L"/log", log, L"/silent"});
  EXPECT_EQ(result.exitCode, 1u);
  EXPECT_EQ(MaskTimes(result.output), AsWritten("[T]: Fail to initialize the tool prerequisites.\r\n\r\n"));
  const std::string text = MaskTimes(ReadLog(log).text);
  const std::string line = AsWritten("[T]: Fail to initialize the tool prerequisites.\r\n\r\n");
  ASSERT_GE(text.size(), line.size());
  EXPECT_EQ(text.substr(text.size() - line.size()), line);
  EXPECT_TRUE(Calls({"QRMSSealer_Create", "QRMSDecryptor_Create", "QRMSEncryptInfo_Create"}).empty());
  EXPECT_EQ(Calls({"unload"}), std::vector<std::string>{"unload live=0"});
}

TEST_F(DocsealProgram, StoreThatCannotBeMadeFailsTheStart) {
  // The store setting names a file, not a folder: the library cannot start for real.
  WriteUtf16File(folder_ + L"not-a-folder", L"x");
  ScopedEnvironment store(L"SEALCORE_STORE", folder_ + L"not-a-folder");
  const ProcessResult result = Run({L"x.pdf"});
  EXPECT_EQ(result.exitCode, 1u);
  EXPECT_EQ(MaskTimes(result.output), AsWritten("[T]: Fail to initialize the tool prerequisites.\r\n\r\n"));
  EXPECT_EQ(Calls({"QRMS_Initialize"}), std::vector<std::string>{"QRMS_Initialize(mode=1) -> 0x80050207"});
}

TEST_F(DocsealProgram, AlreadyInitialisedLibraryStillRunsTheCommand) {
  ScopedEnvironment fault(L"SEALCORE_FAULT", L"QRMS_Initialize:after=0x800704DF");
  const ProcessResult result = Run({L"x.pdf", L"/silent"});
  EXPECT_EQ(result.exitCode, 1u);
  EXPECT_EQ(MaskTimes(result.output),
            AsWritten("[T]: Tool prerequisites has already been initialized.\r\n\r\n") + kMissingOperation + UsageBytes());
  EXPECT_EQ(Calls({"QRMSSealer_Create", "QRMSDecryptor_Create", "QRMSEncryptInfo_Create"}).size(), 3u);
  EXPECT_EQ(Calls({"unload"}), std::vector<std::string>{"unload live=0"});
}

TEST_F(DocsealProgram, FirstStartCreatesTheDefaultStore) {
  Run({L"x.pdf"});
  const std::string store = ReadFileBytes(folder_ + L"store\\store.txt");
  EXPECT_EQ(store.rfind("sealcore-store 1\n", 0), 0u);
  EXPECT_NE(store.find("\nissuer\t"), std::string::npos);
}

}  // namespace
