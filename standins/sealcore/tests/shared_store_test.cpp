// The store that docseal and the editor share: official templates found by issuer and name, and
// several processes updating the store at once without losing a record.
#include "sealcore.h"

#include "process_runner.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using testing_support::ProcessResult;
using testing_support::ReadFileBytes;
using testing_support::RunProcess;

// Issuer passed to every template lookup and count in this file.
constexpr wchar_t kIssuer[] = L"rms.quvex.example";

// Same per-process temp folder scheme as elsewhere, with a shared_ prefix; the folder is returned
// with its trailing backslash.
std::wstring NewFolder(const std::wstring& name) {
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  const std::wstring folder = std::wstring(temp) + L"sealcore_shared_" +
                              std::to_wstring(GetCurrentProcessId()) + L"_" + name + L"\\";
  CreateDirectoryW(folder.c_str(), nullptr);
  return folder;
}

// A small plain PDF whose bytes differ by label.
std::string PlainPdf(const std::string& label) {
  // The label sits in a PDF comment line, so each file has distinct bytes and the final byte
  // comparison can tell files apart.
  return "%PDF-1.4\n% " + label +
         "\n1 0 obj\n<< /Type /Catalog >>\nendobj\ntrailer\n<< /Root 1 0 R >>\n%%EOF\n";
}

// CREATE_ALWAYS replaces any earlier file. An ASSERT in a void helper ends only this helper, so
// the calling test carries on after a failed write.
void PutFile(const std::wstring& path, const std::string& bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
  ASSERT_EQ(written, bytes.size());
}

// Counts records by searching for '\n' + kind + '\t', one hit per line that starts with that kind
// and a tab. Because the search needs a newline before the kind, a record on the store's first
// line is not counted. Restarting at at + 1 finds each occurrence once.
size_t CountRecords(const std::string& store, const std::string& kind) {
  size_t count = 0;
  for (size_t at = store.find("\n" + kind + "\t"); at != std::string::npos;
       at = store.find("\n" + kind + "\t", at + 1))
    ++count;
  return count;
}

class SharedStore : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static const std::wstring folder = NewFolder(L"store") + L"store";
    SetEnvironmentVariableW(L"SEALCORE_STORE", folder.c_str());
    ASSERT_EQ(QRMS_Initialize(QRMS_MODE_USER), QRMS_S_OK);
    storeFolder() = folder;
  }
  static std::wstring& storeFolder() {
    static std::wstring folder;
    return folder;
  }
  static std::string StoreText() { return ReadFileBytes(storeFolder() + L"\\store.txt"); }
};

std::wstring ProtectedTemplateName(const std::wstring& path) {
  QRMSEncryptInfoHandle info = nullptr;
  EXPECT_EQ(QRMSEncryptInfo_Create(&info), QRMS_S_OK);
  EXPECT_EQ(QRMSEncryptInfo_SetSource(info, path.c_str()), QRMS_S_OK);
  uint32_t lcid = 0;
  wchar_t* name = nullptr;
  wchar_t* description = nullptr;
  std::wstring result = L"<none>";
  if (QRMSEncryptInfo_GetIdentification(info, &lcid, &name, &description) == QRMS_S_OK) {
    result = name;
    QRMS_ReleaseBuffer(name);
    QRMS_ReleaseBuffer(description);
  }
  QRMSEncryptInfo_Release(info);
  return result;
}

TEST_F(SharedStore, OfficialTemplateIsFoundByIssuerAndName) {
  const std::wstring path = NewFolder(L"lookup") + L"a.pdf";
  PutFile(path, PlainPdf("lookup"));
  QRMSSealerHandle sealer = nullptr;
  ASSERT_EQ(QRMSSealer_Create(&sealer), QRMS_S_OK);
  ASSERT_EQ(QRMSSealer_SetSource(sealer, path.c_str()), QRMS_S_OK);
  // Not the issuer's first template: taking any template of the issuer would seal "Confidential".
  ASSERT_EQ(QRMSSealer_SetTemplate(sealer, kIssuer, L"internal review", 0), QRMS_S_OK);
  ASSERT_EQ(QRMSSealer_Protect(sealer, 0, 0), QRMS_S_OK);
  // The template was asked for as "internal review" but comes back as "Internal Review", so the
  // lookup ignores case.
  EXPECT_EQ(ProtectedTemplateName(path), L"Internal Review");
  // A name that no template has is not found, with the issuer named or left empty.
  EXPECT_EQ(QRMSSealer_SetTemplate(sealer, kIssuer, L"No Such Template", 0),
            QRMS_E_TEMPLATE_NOT_FOUND);
  EXPECT_EQ(QRMSSealer_SetTemplate(sealer, L"", L"No Such Template", 0), QRMS_E_TEMPLATE_NOT_FOUND);
  EXPECT_EQ(QRMSSealer_Release(sealer), QRMS_S_OK);
}

// The editor's calls that write the library's shared files, while docseal runs.
void EditorUpdates(int rounds, const std::wstring& templates) {
  QRMSSealerHandle sealer = nullptr;
  ASSERT_EQ(QRMSSealer_Create(&sealer), QRMS_S_OK);
  for (int round = 0; round < rounds; ++round) {
    int32_t count = 0;
    // Each round both counts the issuer's templates and saves a custom template. The test below
    // expects one new "synced" store record per round, so these writes overlap the batch runs.
    EXPECT_EQ(QRMSSealer_GetTemplateCount(sealer, kIssuer, 1, 0, &count), QRMS_S_OK);
    QRMSCusTemplateHandle custom = nullptr;
    ASSERT_EQ(QRMSCusTemplate_Create(&custom), QRMS_S_OK);
    EXPECT_EQ(QRMSCusTemplate_SetIdentification(custom, 0, 1033, L"Shared", L""), QRMS_S_OK);
    EXPECT_EQ(QRMSCusTemplate_Save(custom, templates.c_str()), QRMS_S_OK);
    EXPECT_EQ(QRMSCusTemplate_Release(custom), QRMS_S_OK);
  }
  EXPECT_EQ(QRMSSealer_Release(sealer), QRMS_S_OK);
}

// Six batch runs each protect 40 files in their own folder while this process does 40 editor
// rounds. Afterwards the store must hold exactly 240 new key records and 40 new synced records, so
// no concurrent update overwrote another.
TEST_F(SharedStore, ProcessesUpdatingAtOnceLoseNoRecord) {
  constexpr int kProcesses = 6;
  constexpr int kFilesEach = 40;
  constexpr int kEditorRounds = 40;
  const std::wstring root = NewFolder(L"batch");
  std::vector<std::wstring> folders;
  std::vector<std::pair<std::wstring, std::string>> originals;
  for (int p = 0; p < kProcesses; ++p) {
    folders.push_back(root + L"p" + std::to_wstring(p) + L"\\");
    CreateDirectoryW(folders.back().c_str(), nullptr);
    for (int f = 0; f < kFilesEach; ++f) {
      const std::wstring path = folders.back() + L"f" + std::to_wstring(f) + L".pdf";
      originals.push_back({path, PlainPdf(std::to_string(p) + "/" + std::to_string(f))});
      PutFile(path, originals.back().second);
    }
  }
  // The counts are taken before the runs, so records left by the earlier test in the suite fall
  // out of the difference.
  const size_t keysBefore = CountRecords(StoreText(), "key");
  const size_t syncsBefore = CountRecords(StoreText(), "synced");

  const std::wstring docseal = testing_support::ProgramFolder() + L"docseal.exe";
  std::vector<ProcessResult> results(kProcesses);
  std::vector<std::thread> runs;
  for (int p = 0; p < kProcesses; ++p) {
    // Each thread writes only its own slot in results, and the vector is sized beforehand, so no
    // lock is needed.
    runs.emplace_back([&, p] {
      results[p] = RunProcess(docseal, {L"/encrypt", folders[p], L"/template", L"Confidential"});
    });
  }
  // Runs on the test thread while the child processes work, so the editor's writes overlap theirs.
  EditorUpdates(kEditorRounds, NewFolder(L"templates"));
  for (std::thread& run : runs) run.join();
  for (const ProcessResult& result : results) {
    EXPECT_TRUE(result.started);
    EXPECT_EQ(result.exitCode, 0u) << result.output;
  }

  const std::string store = StoreText();
  EXPECT_EQ(CountRecords(store, "key") - keysBefore, size_t{kProcesses * kFilesEach});
  EXPECT_EQ(CountRecords(store, "synced") - syncsBefore, size_t{kEditorRounds});
  // Every protected file opens again with the keys the store kept.
  const ProcessResult opened = RunProcess(docseal, {L"/decrypt", root});
  EXPECT_EQ(opened.exitCode, 0u) << opened.output;
  for (const auto& [path, bytes] : originals) EXPECT_EQ(ReadFileBytes(path), bytes);
}

}  // namespace
