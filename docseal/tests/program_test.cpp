// Runs the real docseal.exe against the stand-in protection library and checks the console bytes as
// the runtime writes them (text mode: every "\n" leaves as "\r\n"), the log file, the whole exit
// code and the library's call trace.
#include "docseal_fixture.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

namespace {

using namespace docseal_test;
using testing_support::ReadFileBytes;

// Only compared after MaskTimes has been applied to the output. The message ends with two CR LF
// pairs.
const std::string kMissingOperation =
    AsWritten("[T]: Invalid Arguments. Please specify /decrypt or /encrypt\r\n\r\n");

// Usage is printed before the library is started, so QRMS_Initialize never appears in the trace.
TEST_F(DocsealProgram, WithoutArgumentsPrintsTheUsageText) {
  const ProcessResult result = Run({});
  EXPECT_EQ(result.exitCode, 1u);
  EXPECT_EQ(result.output, UsageBytes());
  EXPECT_TRUE(Calls({"QRMS_Initialize"}).empty());
}

// These are the same option errors as the parser tests, this time through the real process. Each
// exits with 1 and prints its message followed by the usage text. Rows ending in /silent show that
// /silent does not hide these messages. -x after -log counts as a flag because a letter follows
// the dash.
TEST_F(DocsealProgram, OptionErrorsPrintTheirMessageAndTheUsageText) {
  struct Case {
    std::vector<std::wstring> arguments;
    std::string message;
  };
  const std::string unexpectedCount =
      " found. Please verify the arguments and run the tool again.\r\n\r\n";
  auto count = [&](const char* flag) {
    return "\r\nUnexpected parameter count for flag /" + std::string(flag) + unexpectedCount;
  };
  const std::string rights =
      "\r\nUnexpected parameter for flag /rights found. Please verify the arguments and run the "
      "tool again.\r\n\r\n";
  const Case cases[] = {
      {{L"/encrypt", L"x", L"/Bogus"},
       "\r\nInvalid or Unexpected Argument /Bogus found. Please verify the arguments and run the "
       "tool again.\r\n\r\n"},
      {{L"-log", L"-x"},
       "\r\nInvalid or Unexpected Argument -x found. Please verify the arguments and run the tool "
       "again.\r\n\r\n"},
      {{L"/encrypt", L"a", L"b"}, count("encrypt")},
      {{L"/encrypt", L"a", L"/highstrength", L"x"}, count("highstrength")},
      {{L"/encrypt", L"a", L"/template", L"t", L"i", L"x"}, count("template")},
      {{L"/decrypt", L"a", L"b"}, count("decrypt")},
      {{L"/log", L"a.log", L"/append", L"x"}, count("append")},
      {{L"/log", L"a.log", L"/simple", L"x"}, count("simple")},
      {{L"/log", L"a.log", L"b.log"}, count("log")},
      {{L"/preserveattributes", L"x"}, count("preserveattributes")},
      {{L"/silent", L"x"}, count("silent")},
      {{L"/showtemplates", L"x"}, count("showtemplates")},
      {{L"/showtemplates", L"/sync", L"x"}, count("sync")},
      {{L"/user", L"/silent"}, count("user")},
      {{L"/user", L"a", L"b", L"/silent"}, count("user")},
      {{L"/rights", L"VIEW", L"i", L"x"}, count("rights")},
      {{L"/showencryption", L"a", L"b"}, count("showencryption")},
      {{L"/revoke", L"x"}, count("revoke")},
      {{L"/MicrosoftIRMV1", L"x"}, count("microsoftirmv1")},
      {{L"/rights", L"VIEW,,ALL", L"/silent"}, rights},
      {{L"/rights", L"VIEW,PRINT"}, rights},
      {{L"/rights", L" VIEW"}, rights},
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

// A plain file with no operation gets past option checking and library start. The three handles
// are created as sealer, decryptor, then encryptinfo and released in that same order, and the
// unload reports none still live.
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

// The first argument contains %d and appears literally in the log, so the echoed arguments keep it
// as typed. The regex_replace puts a backslash before each backslash and dot in the log path, so
// the path matches literally. Each echoed argument is followed by a space, and the list ends with
// a blank line.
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
      "Operating system: [^\r\n]+   [^\r\n]*\r\n"
      "Getting Current Log On User Failed\\.\r\n"
      "100%d\\.pdf /log " +
      std::regex_replace(Narrow(log), std::regex(R"([\\.])"), R"(\$&)") +
      " \r\n\r\n"
      "Getting Current Log On User Failed\\.\r\n"
      "\\[T\\]: Invalid Arguments\\. Please specify /decrypt or /encrypt\r\n\r\n");
  EXPECT_TRUE(std::regex_match(MaskTimes(file.text), expected)) << MaskTimes(file.text);
}

// Appending keeps the old text, and the header follows right after it. No 0xFE byte in the text
// means no second mark was put before the new lines. Running again without /append replaces the
// whole file.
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

// Turns ASCII into UTF-16LE by putting a zero high byte after each character. This holds only for
// characters below 0x80.
std::string Utf16Bytes(const std::string& ascii) {
  std::string bytes;
  for (char ch : ascii) bytes += std::string{ch, '\0'};
  return bytes;
}

// The log is written as UTF-16LE by docseal itself, the same with every runtime: one byte-order
// mark at the start of a new or empty file, none added to a file it appends to, and each message's
// CR LF as it is.
TEST_F(DocsealProgram, LogIsUtf16WithOneByteOrderMarkAtItsStart) {
  const std::string mark = "\xFF\xFE";
  const std::string earlier = mark + Utf16Bytes("earlier run\r\n");
  const std::string header = Utf16Bytes("Operating system: ");
  struct Case {
    const char* name;
    bool exists;
    std::string before;
    bool append;
    std::string start;
  };
  // Only an earlier log with /append keeps its old bytes. Every other case, including an existing
  // empty file with /append, starts with the mark and then the header.
  const Case cases[] = {
      {"new, overwrite", false, "", false, mark + header},
      {"new, append", false, "", true, mark + header},
      {"empty, overwrite", true, "", false, mark + header},
      {"empty, append", true, "", true, mark + header},
      {"earlier log, overwrite", true, earlier, false, mark + header},
      {"earlier log, append", true, earlier, true, earlier + header},
  };
  const std::wstring log = folder_ + L"run.log";
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // Each case starts from a missing file, then writes the exact starting bytes when the case
    // needs a file.
    DeleteFileW(log.c_str());
    if (test.exists) {
      ASSERT_TRUE(WriteBytes(log, test.before));
    }
    std::vector<std::wstring> arguments = {L"x.pdf", L"/log", log};
    if (test.append) arguments.push_back(L"/append");
    Run(arguments);
    const std::string bytes = ReadFileBytes(log);
    EXPECT_EQ(bytes.substr(0, test.start.size()), test.start);
    // An odd size would mean a code unit was cut in half.
    EXPECT_EQ(bytes.size() % 2, 0u);
    // Stepping by two from offset 2 checks each later code unit, so any mark past the first one is
    // found.
    for (size_t at = 2; at + 1 < bytes.size(); at += 2) {
      ASSERT_FALSE(bytes[at] == '\xFF' && bytes[at + 1] == '\xFE') << "a second mark at " << at;
    }
    // The echoed argument line ends with a space and a blank line. No CR CR anywhere shows the CR
    // LF pairs were not doubled.
    const std::string echo = Utf16Bytes(" \r\n\r\n");
    EXPECT_NE(bytes.find(echo), std::string::npos);
    EXPECT_EQ(bytes.find(Utf16Bytes("\r\r")), std::string::npos);
  }
}

// The log folder does not exist, so opening the log fails and the run stops before the library
// starts. /silent does not hide this message, which ends with one CR LF. /log with no value gives
// a different message.
TEST_F(DocsealProgram, LogThatCannotBeOpenedStopsTheRun) {
  const ProcessResult result =
      Run({L"/decrypt", L"x", L"/log", folder_ + L"missing\\run.log", L"/silent"});
  EXPECT_EQ(result.exitCode, 1u);
  EXPECT_EQ(MaskTimes(result.output), AsWritten("[T]: Log file cannot be opened.\r\n"));
  EXPECT_TRUE(Calls({"QRMS_Initialize"}).empty());

  const ProcessResult unnamed = Run({L"/decrypt", L"x", L"/log"});
  EXPECT_EQ(unnamed.exitCode, 1u);
  EXPECT_EQ(MaskTimes(unnamed.output),
            AsWritten("[T]: Invalid log file name. Please specify /log\r\n\r\n"));
}

TEST_F(DocsealProgram, RelativeLogLandsInTheProgramFolderRootedLogStaysWhereItPoints) {
  // The process id in the name keeps concurrent test runs from sharing the file.
  const std::wstring relativeName =
      L"docseal_relative_" + std::to_wstring(GetCurrentProcessId()) + L".log";
  // The run uses folder_ as its working folder, yet the relative log lands in the program folder
  // and not there.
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
  // The SEALCORE_FAULT setting makes QRMS_Initialize return the given code. The failure shows on
  // the console and as the log's last line, no handle is created, and the unload still happens.
  ScopedEnvironment fault(L"SEALCORE_FAULT", L"QRMS_Initialize=0x80050226");
  const ProcessResult result = Run({L"/decrypt", folder_, L"/log", log, L"/silent"});
  EXPECT_EQ(result.exitCode, 1u);
  EXPECT_EQ(MaskTimes(result.output),
            AsWritten("[T]: Fail to initialize the tool prerequisites.\r\n\r\n"));
  const std::string text = MaskTimes(ReadLog(log).text);
  // The message's own CR LF and one more, as written: the log is not in text mode.
  const std::string line = "[T]: Fail to initialize the tool prerequisites.\r\n\r\n";
  ASSERT_GE(text.size(), line.size());
  EXPECT_EQ(text.substr(text.size() - line.size()), line);
  EXPECT_TRUE(
      Calls({"QRMSSealer_Create", "QRMSDecryptor_Create", "QRMSEncryptInfo_Create"}).empty());
  EXPECT_EQ(Calls({"unload"}), std::vector<std::string>{"unload live=0"});
}

TEST_F(DocsealProgram, StoreThatCannotBeMadeFailsTheStart) {
  // The store setting names a file, not a folder: the library cannot start for real.
  WriteUtf16File(folder_ + L"not-a-folder", L"x");
  // The store setting points at the file written just above, and the trace records the failing
  // code returned by QRMS_Initialize.
  ScopedEnvironment store(L"SEALCORE_STORE", folder_ + L"not-a-folder");
  const ProcessResult result = Run({L"x.pdf"});
  EXPECT_EQ(result.exitCode, 1u);
  EXPECT_EQ(MaskTimes(result.output),
            AsWritten("[T]: Fail to initialize the tool prerequisites.\r\n\r\n"));
  EXPECT_EQ(Calls({"QRMS_Initialize"}),
            std::vector<std::string>{"QRMS_Initialize(mode=1) -> 0x80050207"});
}

TEST_F(DocsealProgram, AlreadyInitialisedLibraryStillRunsTheCommand) {
  // The :after form lets the library start and then return the given code. The program prints its
  // notice and goes on: the three handles are made, and the missing-operation message and usage
  // follow.
  ScopedEnvironment fault(L"SEALCORE_FAULT", L"QRMS_Initialize:after=0x800704DF");
  const ProcessResult result = Run({L"x.pdf", L"/silent"});
  EXPECT_EQ(result.exitCode, 1u);
  EXPECT_EQ(MaskTimes(result.output),
            AsWritten("[T]: Tool prerequisites has already been initialized.\r\n\r\n") +
                kMissingOperation + UsageBytes());
  EXPECT_EQ(Calls({"QRMSSealer_Create", "QRMSDecryptor_Create", "QRMSEncryptInfo_Create"}).size(),
            3u);
  EXPECT_EQ(Calls({"unload"}), std::vector<std::string>{"unload live=0"});
}

TEST_F(DocsealProgram, FirstStartCreatesTheDefaultStore) {
  // A first start writes store.txt under folder_. It begins with a header line and holds an issuer
  // line.
  Run({L"x.pdf"});
  const std::string store = ReadFileBytes(folder_ + L"store\\store.txt");
  EXPECT_EQ(store.rfind("sealcore-store 1\n", 0), 0u);
  EXPECT_NE(store.find("\nissuer\t"), std::string::npos);
}

}  // namespace
