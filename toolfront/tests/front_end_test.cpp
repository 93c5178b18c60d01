// Runs the real front-end programs against the stand-in toolkit library and checks what the library
// received, what the program printed and the whole exit code.
#include "process_runner.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using testing_support::ProcessResult;
using testing_support::ReadFileBytes;
using testing_support::RunProcess;
using testing_support::ScopedEnvironment;

// Mirrors CallbackAnswer from the tool table, kept separately so that the test states each tool's
// expected behaviour itself.
enum class Answers { Never, Request4Only, Every };

struct Tool {
  const wchar_t* program;
  const char* runFunction;
  const char* internalThread;
  Answers answers;
  const char* startupFailureMessage;
  bool exitsWithRunResult;
};

// Expected values for each program, one row per tool. The start-up messages are compared byte for
// byte, spelling included.
const Tool kTools[] = {
    {L"tkimage", "QXT_Image2PDFRun", "\"-internalthread\"", Answers::Never,
     "Failed to initialize Quvex PDF SDK Libray.\r\n", false},
    {L"tkoffice", "QXT_Office2PDFRun", "\"-internalthread\"", Answers::Never,
     "Failed to initialize Quvex PDF SDK Libray.\r\n", false},
    {L"tkoptimize", "QXT_OptimizerRun", "-internalthread", Answers::Request4Only,
     "Failed to initialize Quvex PDF SDK Libray.\r\n", false},
    {L"tkwatermark", "QXT_WatermarkRun", "-internalthread", Answers::Every,
     "Failed to initialize Quvex PDF SDK Library.\r\n", false},
    {L"tkheadfoot", "QXT_HeaderFooterRun", "-internalthread", Answers::Request4Only,
     "Failed to initialize Quvex PDF SDK Libray.\r\n", true},
};

std::wstring ProgramPath(const Tool& tool) {
  return testing_support::ProgramFolder() + tool.program + TOOLFRONT_SUFFIX + L".exe";
}

// Converts the whole string without a terminator. Characters that the code page cannot hold become
// its default character, which is also how main receives them under CP_ACP.
std::string Narrow(const std::wstring& text, UINT codePage) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(codePage, 0, text.c_str(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string result(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(codePage, 0, text.c_str(), static_cast<int>(text.size()), result.data(), size,
                      nullptr, nullptr);
  return result;
}

// Reads pairs of hex digits, so "410a" gives "A\n". An odd last digit is ignored.
std::string FromHex(const std::string& hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

// The stand-in library's record, one entry per line.
struct Record {
  std::vector<std::string> lines;

  bool Has(const std::string& prefix) const { return !Find(prefix).empty(); }
  // Returns the first line with the prefix, so with several matching lines only the earliest is
  // seen.
  std::string Find(const std::string& prefix) const {
    for (const std::string& line : lines)
      if (line.compare(0, prefix.size(), prefix) == 0) return line;
    return {};
  }
  std::string Field(const std::string& prefix, const std::string& key) const {
    const std::string line = Find(prefix);
    const std::string tag = " " + key + "=";
    const size_t at = line.find(tag);
    if (at == std::string::npos) return {};
    const size_t begin = at + tag.size();
    // A path may contain blanks, so the path value ends at " flags=" instead of at the next blank.
    // Every other value ends at the next blank or at the end of the line.
    const size_t end = key == "path" ? line.find(" flags=", begin) : line.find(' ', begin);
    return line.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
  }
  // Keyed by request code, so a code asked twice keeps only its last answer. %31s takes at most 31
  // characters of the answer word.
  std::map<int, std::string> CallbackAnswers() const {
    std::map<int, std::string> answers;
    for (const std::string& line : lines) {
      int request = 0;
      char answer[32] = {};
      if (std::sscanf(line.c_str(), "callback request=%d answer=%31s", &request, answer) == 2)
        answers[request] = answer;
    }
    return answers;
  }
};

class FrontEndTest : public ::testing::Test {
 protected:
  // GetTempFileNameW creates the file, and it is deleted at once so that only its unique name is
  // used. The library recreates it on its first append.
  void SetUp() override {
    wchar_t tempFolder[MAX_PATH] = {};
    wchar_t path[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, tempFolder);
    GetTempFileNameW(tempFolder, L"tkr", 0, path);
    recordPath_ = path;
    DeleteFileW(path);
    record_ = std::make_unique<ScopedEnvironment>(L"TKCORE_RECORD", recordPath_);
  }
  void TearDown() override { DeleteFileW(recordPath_.c_str()); }

  ProcessResult Run(const Tool& tool, const std::vector<std::wstring>& arguments) {
    // The record is cleared before each run, so the record holds the lines of that one run only.
    DeleteFileW(recordPath_.c_str());
    return RunProcess(ProgramPath(tool), arguments);
  }

  Record ReadRecord() const {
    Record record;
    std::istringstream stream(ReadFileBytes(recordPath_));
    for (std::string line; std::getline(stream, line);) record.lines.push_back(line);
    return record;
  }

  std::wstring recordPath_;
  std::unique_ptr<ScopedEnvironment> record_;
};

TEST_F(FrontEndTest, HandsTheLibraryEveryArgumentQuotedAsReceived) {
  struct ArgumentCase {
    const char* name;
    std::vector<std::wstring> arguments;
  };
  const std::vector<ArgumentCase> cases = {
      {"none", {}},
      {"blanks", {L"a", L"b c", L" lead and trail "}},
      {"embedded quote", {L"say \"hi\"", L"C:\\path with\\"}},
      {"outside the ANSI code page", {L"na\u00efve", L"\u03a9\u65e5\u672c.pdf"}},
      {"long argument", {std::wstring(4000, L'x') + L"\\end"}},
  };
  for (const Tool& tool : kTools) {
    for (const ArgumentCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " / " + Narrow(tool.program, CP_UTF8));
      const ProcessResult result = Run(tool, c.arguments);
      ASSERT_TRUE(result.started);
      EXPECT_EQ(result.exitCode, 0u);
      EXPECT_EQ(result.output, "");

      // What the C runtime hands main: the arguments in the process's ANSI code page.
      std::string expected;
      for (const std::wstring& argument : c.arguments)
        expected += "\"" + Narrow(argument, CP_ACP) + "\" ";
      expected += tool.internalThread;

      const Record record = ReadRecord();
      // The trailing blank after "reserved=0" matches only the head line. The result line of the
      // same function continues with " result=" instead.
      ASSERT_TRUE(record.Has(std::string(tool.runFunction) + " reserved=0 "));
      EXPECT_EQ(FromHex(record.Field(tool.runFunction, "hex")), expected);
      // The stop must be the last call the library sees, after the run and its callback lines.
      EXPECT_EQ(record.lines.back(), "QXT_DestroyLibrary");
    }
  }
}

TEST_F(FrontEndTest, StartsTheLibraryWithAFolderBelowItsOwn) {
  // The library records the path in UTF-8, so the expected folder below the test program is
  // converted the same way.
  const std::string expected = Narrow(testing_support::ProgramFolder() + L"tkres", CP_UTF8);
  for (const Tool& tool : kTools) {
    ASSERT_TRUE(Run(tool, {L"x"}).started);
    const Record record = ReadRecord();
    ASSERT_FALSE(record.lines.empty());
    EXPECT_EQ(record.lines.front(), "QXT_InitLibrary path=" + expected + " flags=1 result=0");
  }
}

TEST_F(FrontEndTest, CallbackAnswersTheRequestsOfItsTool) {
  // Eight distinct codes, including 0, 6 and -1, which lie outside the default list. They show
  // that each tool's callback answers by its rule whatever the request code.
  ScopedEnvironment ask(L"TKCORE_ASK", L"0,1,2,3,4,5,6,-1");
  for (const Tool& tool : kTools) {
    SCOPED_TRACE(Narrow(tool.program, CP_UTF8));
    ASSERT_TRUE(Run(tool, {L"in.pdf"}).started);
    const std::map<int, std::string> answers = ReadRecord().CallbackAnswers();
    ASSERT_EQ(answers.size(), 8u);
    for (const auto& [request, answer] : answers) {
      const bool empty =
          tool.answers == Answers::Every || (tool.answers == Answers::Request4Only && request == 4);
      EXPECT_EQ(answer, empty ? "empty" : "null") << "request " << request;
    }
  }
}

TEST_F(FrontEndTest, LibraryThatDidNotStartGivesTheBuildsMessageAndItsCode) {
  ScopedEnvironment init(L"TKCORE_INIT_RESULT", L"-12");
  for (const Tool& tool : kTools) {
    SCOPED_TRACE(Narrow(tool.program, CP_UTF8));
    const ProcessResult result = Run(tool, {L"a"});
    ASSERT_TRUE(result.started);
    // The exit code is read back as an unsigned 32-bit value, so -12 arrives as 0xFFFFFFF4.
    EXPECT_EQ(result.exitCode, static_cast<uint32_t>(-12));
    // printf writes to a text-mode stream, which turns the message's "\n" into "\r\n".
    std::string expected = tool.startupFailureMessage;
    // The message already ends in "\r\n". Text mode turns its "\n" into "\r\n", so the captured
    // bytes end in "\r\r\n".
    expected.replace(expected.size() - 1, 1, "\r\n");
    EXPECT_EQ(result.output, expected);
    const Record record = ReadRecord();
    // Only the QXT_InitLibrary line may be present: no run and no QXT_DestroyLibrary.
    EXPECT_EQ(record.lines.size(), 1u) << "nothing but the start-up may reach the library";
  }
}

TEST_F(FrontEndTest, OtherStartupFailuresEndSilentlyWithTheirCode) {
  // Start-up results other than -12, including a positive one and the largest int32. Each of them
  // must end the program with that code and with no output.
  for (const wchar_t* code : {L"-5", L"1", L"0x7fffffff"}) {
    ScopedEnvironment init(L"TKCORE_INIT_RESULT", code);
    const uint32_t expected = static_cast<uint32_t>(std::wcstol(code, nullptr, 0));
    for (const Tool& tool : kTools) {
      SCOPED_TRACE(Narrow(tool.program, CP_UTF8));
      const ProcessResult result = Run(tool, {});
      ASSERT_TRUE(result.started);
      EXPECT_EQ(result.exitCode, expected);
      EXPECT_EQ(result.output, "");
      EXPECT_EQ(ReadRecord().lines.size(), 1u);
    }
  }
}

TEST_F(FrontEndTest, OnlyTheHeaderAndFooterToolExitsWithTheRunResult) {
  // One positive and one negative run result. Every tool without exitsWithRunResult must still
  // exit with 0.
  for (const wchar_t* code : {L"7", L"-3"}) {
    ScopedEnvironment run(L"TKCORE_RUN_RESULT", code);
    const uint32_t runResult = static_cast<uint32_t>(std::wcstol(code, nullptr, 0));
    for (const Tool& tool : kTools) {
      SCOPED_TRACE(Narrow(tool.program, CP_UTF8));
      const ProcessResult result = Run(tool, {L"in.pdf"});
      ASSERT_TRUE(result.started);
      EXPECT_EQ(result.exitCode, tool.exitsWithRunResult ? runResult : 0u);
      EXPECT_EQ(ReadRecord().lines.back(), "QXT_DestroyLibrary");
    }
  }
}

}  // namespace
