// The four operations of docseal.exe end to end, over the stand-in library that really protects:
// sample PDF files made at build time are protected, shown, listed and decrypted in folders of
// their own.
#include "docseal_fixture.h"

#include "sealcore.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace docseal_test;
using testing_support::ReadFileBytes;

std::wstring SamplePath(const std::wstring& name) {
  return testing_support::ProgramFolder() + L"docseal_pdfs\\" + name;
}

// Messages as docseal writes them: the log keeps them as they are, the console's text mode
// writes each "\n" as "\r\n" (AsWritten).
std::string Stamped(const std::string& text) { return "[T]: " + text; }
// Stamps, then applies text mode: "x\r\n" becomes "[T]: x\r\r\n", which is what the console
// receives.
std::string Line(const std::string& text) { return AsWritten(Stamped(text)); }

// These two lines come before any per-file line; Scanning(0) covers runs that find nothing.
std::string Scanning(int count) {
  return Line("Scanning for files... Done\r\n") +
         Line(std::to_string(count) + " files detected and will be processed.\r\n\r\n");
}

// The summary is unstamped. SummaryText is the form the log holds, and Summary is the console form
// after AsWritten.
std::string SummaryText(int succeeded, int failed, int total) {
  return "\r\nSummary:\r\n\r\nFiles Succeeded: " + std::to_string(succeeded) +
         "\r\nFiles Failed: " + std::to_string(failed) +
         "\r\nTotal Files: " + std::to_string(total) + "\r\n";
}

std::string Summary(int succeeded, int failed, int total) {
  return AsWritten(SummaryText(succeeded, failed, total));
}

// Adds a documents subfolder so operations see only the placed samples and not the store or trace
// files.
class DocsealOperations : public DocsealProgram {
 protected:
  void SetUp() override {
    DocsealProgram::SetUp();
    documents_ = folder_ + L"documents\\";
    CreateDirectoryW(documents_.c_str(), nullptr);
  }

  // Copies a sample into the documents folder (or a subfolder path given in target).
  std::wstring Place(const std::wstring& sample, const std::wstring& target) {
    const std::wstring path = documents_ + target;
    // Only the immediate parent is created: "sub\\c.pdf" gives documents\sub, and a deeper target
    // would need each level made first.
    const size_t slash = path.find_last_of(L'\\');
    CreateDirectoryW(path.substr(0, slash).c_str(), nullptr);
    EXPECT_TRUE(CopyFileW(SamplePath(sample).c_str(), path.c_str(), FALSE)) << Narrow(path);
    return path;
  }

  // The narrowed full path, as it appears in output lines.
  std::string Doc(const std::wstring& target) const { return Narrow(documents_ + target); }

  std::wstring documents_;
};

// A protected file is still a PDF and carries the policy object's type marker.
bool IsProtectedPdf(const std::string& bytes) {
  return bytes.rfind("%PDF-", 0) == 0 && bytes.find("/Type /QuvexRMSPolicy") != std::string::npos;
}

TEST_F(DocsealOperations, EncryptThenDecryptAFolderRestoresEveryFile) {
  const std::vector<std::wstring> names = {L"a.pdf", L"B.pdf", L"sub\\c.pdf"};
  std::vector<std::string> originals;
  const std::wstring samples[] = {L"plain1.pdf", L"plain2.pdf", L"plain3.pdf"};
  for (size_t i = 0; i < names.size(); ++i)
    originals.push_back(ReadFileBytes(Place(samples[i], names[i])));

  ProcessResult result = Run({L"/encrypt", documents_, L"/template", L"confidential"});
  EXPECT_EQ(result.exitCode, 0u);
  // Files are reported in this order: a.pdf, B.pdf, then sub\c.pdf. Encryption prints lowercase
  // "succeeded" and decryption prints "Succeeded".
  EXPECT_EQ(MaskTimes(result.output),
            Scanning(3) +
                Line("Encrypting files 1 of 3 - " + Doc(L"a.pdf") + " ... succeeded\r\n") +
                Line("Encrypting files 2 of 3 - " + Doc(L"B.pdf") + " ... succeeded\r\n") +
                Line("Encrypting files 3 of 3 - " + Doc(L"sub\\c.pdf") + " ... succeeded\r\n") +
                Summary(3, 0, 3));
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string bytes = ReadFileBytes(documents_ + names[i]);
    EXPECT_TRUE(IsProtectedPdf(bytes));
    // The original's text is nowhere in the protected file.
    EXPECT_EQ(bytes.find("sample"), std::string::npos);
  }

  result = Run({L"/decrypt", documents_});
  EXPECT_EQ(result.exitCode, 0u);
  EXPECT_EQ(MaskTimes(result.output),
            Scanning(3) +
                Line("Decrypting files 1 of 3 - " + Doc(L"a.pdf") + " ... Succeeded\r\n") +
                Line("Decrypting files 2 of 3 - " + Doc(L"B.pdf") + " ... Succeeded\r\n") +
                Line("Decrypting files 3 of 3 - " + Doc(L"sub\\c.pdf") + " ... Succeeded\r\n") +
                Summary(3, 0, 3));
  // Decryption restores every file byte for byte.
  for (size_t i = 0; i < names.size(); ++i)
    EXPECT_EQ(ReadFileBytes(documents_ + names[i]), originals[i]);
  // Both runs gave back every handle and string.
  EXPECT_EQ(Calls({"unload"}), std::vector<std::string>(2, "unload live=0"));
}

TEST_F(DocsealOperations, EachKindOfFileGetsItsEncryptLine) {
  struct Case {
    const wchar_t* sample;
    const char* ending;
  };
  const Case cases[] = {
      {L"certificate.pdf", "Skipped, file was encrypted by digital certificate."},
      {L"notpdf.pdf", "Skipped, file was not a PDF or corrupted."},
      {L"password.pdf", "Skipped, file was protected by password."},
      {L"plain1.pdf", "succeeded"},
      {L"signed.pdf", "Skipped, file was digitally signed."},
      {L"unsupported.pdf", "Skipped, file was encrypted by some unsupported security handler."},
      {L"xfa.pdf", "Failed, cannot encrypt XFA file."},
  };
  std::vector<std::string> before;
  // Each target is the sample's own name, so output lines name the samples.
  for (const Case& test : cases) before.push_back(ReadFileBytes(Place(test.sample, test.sample)));
  const ProcessResult result = Run({L"/encrypt", documents_, L"/template", L"Internal Review"});
  // Exit code 1 once any file is skipped or fails, even though one succeeded.
  EXPECT_EQ(result.exitCode, 1u);
  std::string expected = Scanning(7);
  // Results are expected in the order of the cases array, which is sorted by name.
  for (size_t i = 0; i < 7; ++i)
    expected += Line("Encrypting files " + std::to_string(i + 1) + " of 7 - " +
                     Doc(cases[i].sample) + " ... " + cases[i].ending + "\r\n");
  // Skips count as failures: 1 succeeded, 6 failed, 7 in all.
  EXPECT_EQ(MaskTimes(result.output), expected + Summary(1, 6, 7));
  // Only the plain file changed.
  for (size_t i = 0; i < 7; ++i)
    EXPECT_EQ(ReadFileBytes(documents_ + cases[i].sample) == before[i],
              std::wstring(cases[i].sample) != L"plain1.pdf");
}

TEST_F(DocsealOperations, NameTheConsoleCannotShowKeepsItsResultOnTheLine) {
  // The console's code page has no CJK characters: they show as '?', the line stays whole.
  Place(L"plain1.pdf", L"\u6587\u66F8.pdf");
  Place(L"plain2.pdf", L"zz.pdf");
  const ProcessResult result = Run({L"/encrypt", documents_, L"/template", L"Confidential"});
  EXPECT_EQ(result.exitCode, 0u);
  EXPECT_EQ(MaskTimes(result.output),
            Scanning(2) +
                Line("Encrypting files 1 of 2 - " + Doc(L"zz.pdf") + " ... succeeded\r\n") +
                Line("Encrypting files 2 of 2 - " + Doc(L"") + "??.pdf ... succeeded\r\n") +
                Summary(2, 0, 2));
}

TEST_F(DocsealOperations, AlreadyProtectedFileIsSkipped) {
  Place(L"plain1.pdf", L"one.pdf");
  // The first run protects one.pdf, so the second run finds it already protected.
  Run({L"/encrypt", documents_ + L"one.pdf", L"/template", L"Confidential"});
  Place(L"plain2.pdf", L"two.pdf");
  Place(L"plain3.pdf", L"zero.pdf");
  const ProcessResult result = Run({L"/encrypt", documents_, L"/template", L"Confidential"});
  EXPECT_EQ(result.exitCode, 1u);
  // An already protected file counts as failed, giving 2, 1, 3.
  EXPECT_EQ(MaskTimes(result.output),
            Scanning(3) +
                Line("Encrypting files 1 of 3 - " + Doc(L"one.pdf") +
                     " ... Skipped, file was already protected by RMS.\r\n") +
                Line("Encrypting files 2 of 3 - " + Doc(L"two.pdf") + " ... succeeded\r\n") +
                Line("Encrypting files 3 of 3 - " + Doc(L"zero.pdf") + " ... succeeded\r\n") +
                Summary(2, 1, 3));
}

TEST_F(DocsealOperations, EmptyFolderSucceedsWithNothingToDo) {
  ProcessResult result = Run({L"/encrypt", documents_, L"/template", L"Confidential"});
  EXPECT_EQ(result.exitCode, 0u);
  // An empty folder still prints the scanning lines and a zero summary, and exits 0.
  EXPECT_EQ(MaskTimes(result.output), Scanning(0) + Summary(0, 0, 0));
  result = Run({L"/decrypt", documents_});
  EXPECT_EQ(result.exitCode, 0u);
  EXPECT_EQ(MaskTimes(result.output), Scanning(0) + Summary(0, 0, 0));
}

TEST_F(DocsealOperations, MissingPathsAndUnknownTemplate) {
  const std::wstring missing = folder_ + L"missing";
  struct Case {
    std::vector<std::wstring> arguments;
    std::string output;
  };
  // The unknown-template message comes after the scanning lines, including when an issuer argument
  // follows the template name.
  const Case cases[] = {
      {{L"/encrypt", missing, L"/template", L"Confidential"},
       Line("Invalid Path. Please specify /encrypt\r\n\r\n")},
      {{L"/decrypt", missing}, Line("Invalid Path. Please specify /decrypt\r\n\r\n")},
      {{L"/showencryption", missing},
       Line("Invalid Path. The file may be not exist, or opened by another user.\r\n\r\n")},
      {{L"/showencryption", documents_},
       Line("Invalid Path. The file may be not exist, or opened by another user.\r\n\r\n")},
      {{L"/encrypt", documents_, L"/template", L"No Such Template"},
       Scanning(0) + Line("Cannot find the template name. Please make sure the template name is "
                          "correct.\r\n\r\n")},
      {{L"/encrypt", documents_, L"/template", L"Confidential", L"unknown.example"},
       Scanning(0) + Line("Cannot find the template name. Please make sure the template name is "
                          "correct.\r\n\r\n")},
  };
  for (const Case& test : cases) {
    const ProcessResult result = Run(test.arguments);
    EXPECT_EQ(result.exitCode, 1u);
    EXPECT_EQ(MaskTimes(result.output), test.output);
  }
}

TEST_F(DocsealOperations, LockedAndReadOnlyFilesAreLeftAlone) {
  const std::wstring locked = Place(L"plain1.pdf", L"locked.pdf");
  const std::wstring readOnly = Place(L"plain2.pdf", L"readonly.pdf");
  ASSERT_TRUE(SetFileAttributesW(readOnly.c_str(), FILE_ATTRIBUTE_READONLY));
  // Share mode 0 keeps the file exclusively open until CloseHandle, which runs after docseal
  // exits.
  HANDLE holder = CreateFileW(locked.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  const ProcessResult result = Run({L"/encrypt", documents_, L"/template", L"Confidential"});
  CloseHandle(holder);
  const std::string access =
      " ... Failed, an error occurred while accessing the file. Please make sure the user has "
      "write privileges and "
      "the file is not in use.\r\n";
  EXPECT_EQ(result.exitCode, 1u);
  EXPECT_EQ(MaskTimes(result.output),
            Scanning(2) + Line("Encrypting files 1 of 2 - " + Doc(L"locked.pdf") + access) +
                Line("Encrypting files 2 of 2 - " + Doc(L"readonly.pdf") + access) +
                Summary(0, 2, 2));
  // Neither the locked file nor the read-only file was changed.
  EXPECT_EQ(ReadFileBytes(locked), ReadFileBytes(SamplePath(L"plain1.pdf")));
  EXPECT_EQ(ReadFileBytes(readOnly), ReadFileBytes(SamplePath(L"plain2.pdf")));
}

TEST_F(DocsealOperations, FailureWhileReplacingLeavesTheOriginalIntact) {
  const std::wstring path = Place(L"plain1.pdf", L"a.pdf");
  // The injected code fails the replace step, which is reported as an unknown exception.
  ScopedEnvironment fault(L"SEALCORE_FAULT", L"Replace.swap=0x80050226");
  const ProcessResult result = Run({L"/encrypt", documents_, L"/template", L"Confidential"});
  EXPECT_EQ(result.exitCode, 1u);
  EXPECT_NE(MaskTimes(result.output)
                .find(Line("Encrypting files 1 of 1 - " + Doc(L"a.pdf") +
                           " ... Failed, an unknown exception occurred.\r\n")),
            std::string::npos);
  EXPECT_EQ(ReadFileBytes(path), ReadFileBytes(SamplePath(L"plain1.pdf")));
  // Counting names that do not start with '.' checks that a.pdf is the only entry left in the
  // folder.
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((documents_ + L"*").c_str(), &found);
  int entries = 0;
  do {
    if (found.cFileName[0] != L'.') ++entries;
  } while (FindNextFileW(search, &found));
  FindClose(search);
  EXPECT_EQ(entries, 1);
}

TEST_F(DocsealOperations, PreserveAttributesKeepsTimesAndAttributes) {
  const std::wstring path = Place(L"plain1.pdf", L"a.pdf");
  HANDLE file =
      CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  // A fixed time is set as creation, access and write time; only the write time is checked
  // afterwards.
  FILETIME old = {0x12345600u, 0x01C00000u};
  ASSERT_TRUE(SetFileTime(file, &old, &old, &old));
  CloseHandle(file);
  // Read-only is not set here, because the previous test shows a read-only file is refused.
  ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
  EXPECT_EQ(Run({L"/encrypt", documents_, L"/template", L"Confidential", L"/preserveattributes"})
                .exitCode,
            0u);
  WIN32_FILE_ATTRIBUTE_DATA data;
  ASSERT_TRUE(GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data));
  EXPECT_EQ(data.ftLastWriteTime.dwLowDateTime, old.dwLowDateTime);
  EXPECT_EQ(data.ftLastWriteTime.dwHighDateTime, old.dwHighDateTime);
  EXPECT_TRUE(data.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN);
  EXPECT_TRUE(IsProtectedPdf(ReadFileBytes(path)));
}

TEST_F(DocsealOperations, DecryptNeedsTheOwnerAndAnUnrevokedFile) {
  Place(L"plain1.pdf", L"a.pdf");
  Place(L"plain2.pdf", L"b.pdf");
  ASSERT_EQ(Run({L"/encrypt", documents_ + L"a.pdf", L"/template", L"Confidential"}).exitCode, 0u);

  {
    // The other user applies only inside this block; the owner returns after it.
    ScopedEnvironment stranger(L"SEALCORE_USER", L"stranger@corp.example");
    const ProcessResult result = Run({L"/decrypt", documents_ + L"a.pdf"});
    EXPECT_EQ(result.exitCode, 1u);
    EXPECT_EQ(MaskTimes(result.output),
              Scanning(1) +
                  Line("Decrypting files 1 of 1 - " + Doc(L"a.pdf") +
                       " ... Failed, You have not been granted the OWNER right to complete the "
                       "decryption.\r\n") +
                  Summary(0, 1, 1));
  }

  // The owner decrypts; the plain file beside it is skipped.
  const ProcessResult result = Run({L"/decrypt", documents_});
  // b.pdf is skipped as unprotected, so the run exits 1 even though a.pdf decrypts.
  EXPECT_EQ(result.exitCode, 1u);
  EXPECT_EQ(MaskTimes(result.output),
            Scanning(2) +
                Line("Decrypting files 1 of 2 - " + Doc(L"a.pdf") + " ... Succeeded\r\n") +
                Line("Decrypting files 2 of 2 - " + Doc(L"b.pdf") +
                     " ... Skipped, file was not protected by RMS.\r\n") +
                Summary(1, 1, 2));

  // Content the store lists as revoked stays protected.
  ASSERT_EQ(Run({L"/encrypt", documents_ + L"a.pdf", L"/template", L"Confidential"}).exitCode, 0u);
  const std::string bytes = ReadFileBytes(documents_ + L"a.pdf");
  const std::string store = ReadFileBytes(folder_ + L"store\\store.txt");
  // The content id is the field after the last "\nkey\t" line, up to the next tab; appending a
  // "revoked" line with it marks that content revoked.
  const size_t key = store.rfind("\nkey\t");
  ASSERT_NE(key, std::string::npos);
  const std::string contentId = store.substr(key + 5, store.find('\t', key + 5) - key - 5);
  ASSERT_TRUE(WriteBytes(folder_ + L"store\\store.txt", store + "revoked\t" + contentId + "\n"));
  const ProcessResult revoked = Run({L"/decrypt", documents_ + L"a.pdf"});
  EXPECT_EQ(revoked.exitCode, 1u);
  // The message already ends in CR LF, so text mode makes it "\r\r\n".
  EXPECT_NE(MaskTimes(revoked.output)
                .find(" ... Failed, you cannot decrypt this file. Because this file has been "
                      "revoked.\r\r\n"),
            std::string::npos);
  EXPECT_EQ(ReadFileBytes(documents_ + L"a.pdf"), bytes);
}

TEST_F(DocsealOperations, SimpleLogKeepsOnlyPerFileLines) {
  Place(L"plain1.pdf", L"a.pdf");
  const std::wstring log = folder_ + L"run.log";
  // /silent leaves the console empty, and the skipped file makes the exit code 1.
  const ProcessResult result = Run({L"/decrypt", documents_, L"/log", log, L"/simple", L"/silent"});
  EXPECT_EQ(result.exitCode, 1u);
  EXPECT_EQ(result.output, "");
  const std::string text = MaskTimes(ReadLog(log).text);
  EXPECT_EQ(text.find("Scanning"), std::string::npos);
  EXPECT_EQ(text.find("Summary"), std::string::npos);
  // The log ends with the echoed arguments, the logged-on-user line and one stamped per-file line,
  // with no scanning or summary text.
  const std::string tail =
      "/simple /silent \r\n\r\n"
      "Getting Current Log On User Failed.\r\n" +
      Stamped("Decrypting files 1 of 1 - " + Doc(L"a.pdf") +
              " ... Skipped, file was not protected by RMS.\r\n\r\n");
  // The size check keeps substr in range when the log is shorter than expected.
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

TEST_F(DocsealOperations, LogHoldsScanningLinesSummaryAndLibraryText) {
  Place(L"plain1.pdf", L"a.pdf");
  const std::wstring log = folder_ + L"run.log";
  // A result without a line of its own: under /silent the console still gets the library's text.
  ScopedEnvironment fault(L"SEALCORE_FAULT", L"QRMSSealer_Protect=0x80050203");
  const ProcessResult result =
      Run({L"/encrypt", documents_, L"/template", L"Confidential", L"/log", log, L"/silent"});
  EXPECT_EQ(result.exitCode, 1u);
  // Even under /silent the console gets the library's text; the test expects only that line.
  EXPECT_EQ(MaskTimes(result.output), Line("The handle is not valid.\r\n"));
  const std::string text = MaskTimes(ReadLog(log).text);
  // In the log the scanning lines and the summary are unstamped, while the per-file line and the
  // library text are stamped and followed by a blank line.
  const std::string tail =
      "Scanning for files... Done\r\n1 files detected and will be processed.\r\n\r\n" +
      Stamped("Encrypting files 1 of 1 - " + Doc(L"a.pdf") + " ... failed.\r\n\r\n") +
      Stamped("The handle is not valid.\r\n\r\n") + SummaryText(0, 1, 1);
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

TEST_F(DocsealOperations, AdHocPolicyGrantsTheListedUsersAndLeavesNoTemplate) {
  Place(L"plain1.pdf", L"a.pdf");
  ProcessResult result = Run({L"/encrypt", documents_, L"/user",
                              L"ann@corp.example,bob@corp.example", L"/rights", L"VIEW,PRINTLOW"});
  EXPECT_EQ(result.exitCode, 0u);
  // One DeleteFile call is traced, and its line shows a zero return code.
  const std::vector<std::string> deleted = Calls({"QRMSCusTemplate_DeleteFile"});
  ASSERT_EQ(deleted.size(), 1u);
  EXPECT_NE(deleted[0].find(") -> 0x00000000 file="), std::string::npos);
  const std::string save = Calls({"QRMSCusTemplate_Save"}).at(0);
  const size_t file = save.find("file=\"");
  ASSERT_NE(file, std::string::npos);
  // The saved path sits between file=" and the closing quote at the end of the trace line.
  const std::string savedPath = save.substr(file + 6, save.size() - file - 7);
  // The template saved for the ad hoc policy is gone after the run.
  EXPECT_EQ(GetFileAttributesW(Widen(savedPath).c_str()), INVALID_FILE_ATTRIBUTES) << savedPath;
  EXPECT_EQ(Calls({"unload"}), std::vector<std::string>{"unload live=0"});

  result = Run({L"/showencryption", documents_ + L"a.pdf"});
  EXPECT_EQ(result.exitCode, 0u);
  const std::string rights = AsWritten(
      "                       View document\r\n"
      "                       Print with low resolution\r\n");
  // The customized-policy line has two spaces before "with"; each user's rights follow in table
  // order.
  EXPECT_EQ(MaskTimes(result.output),
            Line(Doc(L"a.pdf") + " encrypted  with a customized Rights Policy\r\n") +
                Line("Rights for ann@corp.example\r\n") + rights +
                Line("Rights for bob@corp.example\r\n") + rights);

  // A user holding ALL may decrypt like the owner.
  Run({L"/decrypt", documents_});
  Run({L"/encrypt", documents_, L"/user", L"ann@corp.example", L"/rights", L"ALL"});
  ScopedEnvironment ann(L"SEALCORE_USER", L"ANN@corp.example");
  EXPECT_EQ(Run({L"/decrypt", documents_}).exitCode, 0u);
  EXPECT_EQ(ReadFileBytes(documents_ + L"a.pdf"), ReadFileBytes(SamplePath(L"plain1.pdf")));
}

TEST_F(DocsealOperations, FullControlIsShownAlone) {
  const std::wstring path = Place(L"plain1.pdf", L"a.pdf");
  ASSERT_EQ(
      Run({L"/encrypt", path, L"/user", L"ann@corp.example", L"/rights", L"ALL,VIEW,PRINTLOW"})
          .exitCode,
      0u);
  const std::wstring log = folder_ + L"show.log";
  const ProcessResult result = Run({L"/showencryption", path, L"/log", log});
  EXPECT_EQ(result.exitCode, 0u);
  EXPECT_EQ(MaskTimes(result.output),
            Line(Narrow(path) + " encrypted  with a customized Rights Policy\r\n") +
                Line("Rights for ann@corp.example\r\n") +
                AsWritten("                       Full control\r\n"));
  const std::string text = MaskTimes(ReadLog(log).text);
  // In the log the policy line is stamped, while the rights header and the tab-indented "Full
  // control" are not.
  const std::string tail =
      Stamped(Narrow(path) + " encrypted  with a customized Rights Policy\r\n\r\n") +
      "Rights for ann@corp.example\r\n\tFull control\r\n";
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

TEST_F(DocsealOperations, TamperedProtectedFileIsCorruptedAndKept) {
  const std::wstring path = Place(L"plain1.pdf", L"a.pdf");
  ASSERT_EQ(Run({L"/encrypt", path, L"/template", L"Confidential"}).exitCode, 0u);
  std::string bytes = ReadFileBytes(path);
  const size_t payload = bytes.find("/QuvexRMSPayload true");
  ASSERT_NE(payload, std::string::npos);
  // Flips the lowest bit of one byte 20 bytes past the payload's "stream\n"; decryption must then
  // report corruption.
  bytes[bytes.find("stream\n", payload) + 20] ^= 0x01;
  ASSERT_TRUE(WriteBytes(path, bytes));
  const ProcessResult result = Run({L"/decrypt", path});
  EXPECT_EQ(result.exitCode, 1u);
  EXPECT_NE(MaskTimes(result.output).find(" ... Failed, file was corrupted.\r\r\n"),
            std::string::npos);
  // The damaged file is left exactly as it was.
  EXPECT_EQ(ReadFileBytes(path), bytes);
}

TEST_F(DocsealOperations, AdHocPolicyWithAnEmptyUserIsRefused) {
  Place(L"plain1.pdf", L"a.pdf");
  const ProcessResult result = Run({L"/encrypt", documents_, L"/user",
                                    L"ann@corp.example,,bob@corp.example", L"/rights", L"VIEW"});
  EXPECT_EQ(result.exitCode, 1u);
  // An empty name between commas gives the parameter message after scanning, leaves the file plain
  // and releases every handle.
  EXPECT_EQ(
      MaskTimes(result.output),
      Scanning(1) +
          Line(
              "Unexpected parameter. Please verify the arguments and run the tool again.\r\n\r\n"));
  EXPECT_EQ(ReadFileBytes(documents_ + L"a.pdf"), ReadFileBytes(SamplePath(L"plain1.pdf")));
  EXPECT_EQ(Calls({"unload"}), std::vector<std::string>{"unload live=0"});
}

TEST_F(DocsealOperations, ShowEncryptionOfPlainForeignAndUnreadableFiles) {
  const std::wstring plain = Place(L"plain1.pdf", L"plain.pdf");
  const std::wstring text = Place(L"notpdf.pdf", L"text.pdf");
  const std::wstring mine = Place(L"plain2.pdf", L"mine.pdf");
  ASSERT_EQ(Run({L"/encrypt", mine, L"/template", L"Confidential View Only"}).exitCode, 0u);

  ProcessResult result = Run({L"/showencryption", plain});
  EXPECT_EQ(result.exitCode, 1u);
  EXPECT_EQ(MaskTimes(result.output), Line(Narrow(plain) + " was not protected by RMS.\r\n\r\n"));

  // A code the display has no message for is reported with the library's text and fails the run.
  result = Run({L"/showencryption", text});
  EXPECT_EQ(result.exitCode, 1u);
  EXPECT_EQ(MaskTimes(result.output), Line("The file is not a PDF file or is corrupted.\r\n"));

  result = Run({L"/showencryption", mine});
  EXPECT_EQ(result.exitCode, 0u);
  // The template's own user and rights are shown, not those of the user who ran the encryption.
  EXPECT_EQ(
      MaskTimes(result.output),
      Line(Narrow(mine) +
           " encrypted with a Rights Policy Template named as \"Confidential View Only\"\r\n") +
          Line("Rights for staff@rms.quvex.example\r\n") +
          AsWritten("                       View document\r\n"));

  // Another user gets the not-owner message. The log's copy has no trailing blank line, unlike the
  // console's.
  ScopedEnvironment stranger(L"SEALCORE_USER", L"stranger@corp.example");
  const std::wstring log = folder_ + L"show.log";
  result = Run({L"/showencryption", mine, L"/log", log});
  EXPECT_EQ(result.exitCode, 1u);
  EXPECT_EQ(MaskTimes(result.output), Line("You are not the owner of this document.\r\n\r\n"));
  const std::string logged = MaskTimes(ReadLog(log).text);
  const std::string tail = Stamped("You are not the owner of this document.\r\n");
  // There is no size check before substr here, unlike the other log tests.
  EXPECT_EQ(logged.substr(logged.size() - tail.size()), tail);
}

TEST_F(DocsealOperations, UnlistedSourceFailuresAreReportedAndFail) {
  Place(L"plain1.pdf", L"a.pdf");
  struct Case {
    const wchar_t* fault;
    std::vector<std::wstring> arguments;
  };
  const Case cases[] = {
      {L"QRMSSealer_SetSource=0x80050226",
       {L"/encrypt", documents_, L"/template", L"Confidential"}},
      {L"QRMSDecryptor_SetSource=0x80050226", {L"/decrypt", documents_}},
      {L"QRMSEncryptInfo_GetIdentification=0x80050226",
       {L"/showencryption", documents_ + L"a.pdf"}},
  };
  // Each case sets its own fault, and the setting ends with the iteration; all three expect the
  // same generic message.
  for (const Case& test : cases) {
    ScopedEnvironment fault(L"SEALCORE_FAULT", test.fault);
    const ProcessResult result = Run(test.arguments);
    EXPECT_EQ(result.exitCode, 1u) << Narrow(test.fault);
    EXPECT_EQ(MaskTimes(result.output), Line("An unexpected exception occurred.\r\n"))
        << Narrow(test.fault);
  }
}

TEST_F(DocsealOperations, FileWhosePathCannotBeFetchedFailsTheRun) {
  Place(L"plain1.pdf", L"a.pdf");
  Place(L"plain2.pdf", L"b.pdf");
  // The first path's length cannot be read (first call of the first file).
  ScopedEnvironment fault(L"SEALCORE_FAULT", L"QRMSSealer_GetFile#1=0x80050226");
  const ProcessResult result = Run({L"/encrypt", documents_, L"/template", L"Confidential"});
  EXPECT_EQ(result.exitCode, 1u);
  // a.pdf prints no line yet counts as failed, so b.pdf is still numbered 2 of 2 and the summary
  // reads 1, 1, 2.
  EXPECT_EQ(MaskTimes(result.output),
            Scanning(2) +
                Line("Encrypting files 2 of 2 - " + Doc(L"b.pdf") + " ... succeeded\r\n") +
                Summary(1, 1, 2));
}

}  // namespace
