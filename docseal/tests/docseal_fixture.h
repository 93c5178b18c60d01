// Shared steps of docseal's end-to-end tests: running docseal.exe with a store, trace and fault
// setting of its own, and reading what it wrote.
#ifndef SEALSUITE_DOCSEAL_TESTS_DOCSEAL_FIXTURE_H
#define SEALSUITE_DOCSEAL_TESTS_DOCSEAL_FIXTURE_H

#include "process_runner.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace docseal_test {

using testing_support::ProcessResult;
using testing_support::ScopedEnvironment;

std::wstring DocsealPath();

// What the runtime's text mode makes of a message on its way out: every "\n" leaves as "\r\n".
std::string AsWritten(const std::string& message);

// The usage text as the console receives it.
std::string UsageBytes();

// Replaces each time prefix "[2026/12/12 14:05:09]: " by "[T]: " so that lines compare exactly.
std::string MaskTimes(const std::string& text);

std::string Narrow(const std::wstring& text);
std::wstring Widen(const std::string& text);

struct LogFile {
  bool exists = false;
  bool byteOrderMark = false;
  std::string text;  // ASCII view of the UTF-16LE text
};

LogFile ReadLog(const std::wstring& path);
void WriteUtf16File(const std::wstring& path, const std::wstring& text);
bool WriteBytes(const std::wstring& path, const std::string& bytes);
std::vector<std::string> Lines(const std::string& text);
void DeleteTree(const std::wstring& folder);

// Each test gets its own folder, store and trace; the library's fault setting is off unless a test
// sets it.
class DocsealProgram : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  ProcessResult Run(const std::vector<std::wstring>& arguments,
                    const std::wstring& workingFolder = {});
  std::vector<std::string> Trace() const;
  // The trace lines of the given calls ("unload" for the unload line), in order.
  std::vector<std::string> Calls(const std::vector<std::string>& names) const;

  std::wstring folder_;
  std::unique_ptr<ScopedEnvironment> store_;
  std::unique_ptr<ScopedEnvironment> trace_;
  std::unique_ptr<ScopedEnvironment> fault_;
  std::unique_ptr<ScopedEnvironment> user_;
};

}  // namespace docseal_test

#endif
