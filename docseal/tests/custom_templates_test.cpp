// Custom templates stored in the shared template folder (written here through the library, as the
// editor writes them) and the template listing. All of it runs in this one test, since the folder
// is the user's own and shared by every run.
#include "docseal_fixture.h"

#include "sealcore.h"

#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace docseal_test;
using testing_support::ReadFileBytes;

std::wstring TemplateFolder() {
  wchar_t base[MAX_PATH] = {};
  SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, base);
  std::wstring folder = base;
  for (const wchar_t* level : {L"\\Quvex Software", L"\\RMS", L"\\UnofficialTemplates"}) {
    folder += level;
    CreateDirectoryW(folder.c_str(), nullptr);
  }
  return folder;
}

// Saves a template through the library and answers its file.
std::wstring SaveTemplate(const std::vector<std::pair<uint32_t, std::wstring>>& names,
                          const wchar_t* user, uint32_t rights) {
  QRMSCusTemplateHandle handle = nullptr;
  EXPECT_EQ(QRMSCusTemplate_Create(&handle), QRMS_S_OK);
  for (size_t i = 0; i < names.size(); ++i)
    EXPECT_EQ(QRMSCusTemplate_SetIdentification(handle, static_cast<int32_t>(i), names[i].first,
                                                names[i].second.c_str(), L"test template"),
              QRMS_S_OK);
  EXPECT_EQ(QRMSCusTemplate_SetUserAndRights(handle, user, rights), QRMS_S_OK);
  // An empty user name and an empty rights mask are refused.
  EXPECT_EQ(QRMSCusTemplate_SetUserAndRights(handle, L"", rights), QRMS_E_INVALID_ARGUMENT);
  EXPECT_EQ(QRMSCusTemplate_SetUserAndRights(handle, user, 0), QRMS_E_INVALID_ARGUMENT);
  EXPECT_EQ(QRMSCusTemplate_Save(handle, nullptr), QRMS_S_OK);
  // The file is the newest one in the folder that the default (NULL) folder names.
  std::wstring newest;
  FILETIME newestTime = {};
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((TemplateFolder() + L"\\*.rmtemplate").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      if (newest.empty() || CompareFileTime(&found.ftLastWriteTime, &newestTime) > 0) {
        newest = TemplateFolder() + L"\\" + found.cFileName;
        newestTime = found.ftLastWriteTime;
      }
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  EXPECT_EQ(QRMSCusTemplate_Release(handle), QRMS_S_OK);
  return newest;
}

// The names listed after each "unofficial templates" header.
std::vector<std::vector<std::string>> UnofficialLists(const std::string& output) {
  std::vector<std::vector<std::string>> lists;
  bool inList = false;
  for (const std::string& line : Lines(output)) {
    if (line == "Names of rights policy unofficial templates:\r\r") {
      lists.emplace_back();
      inList = true;
    } else if (inList && line.rfind("\t----", 0) == 0) {
      lists.back().push_back(line.substr(5, line.size() - 7));
    } else {
      inList = false;
    }
  }
  return lists;
}

TEST_F(DocsealProgram, CustomTemplatesAreListedFoundAndReleased) {
  const std::string store =
      "sealcore-store 1\n"
      "issuer\tfirst.example\n"
      "issuer\tsecond.example\n"
      "template\tfirst.example\tid-b\tbeta\tB\n"
      "template\tfirst.example\tid-a\tAlpha\tA\n"
      "template\tfirst.example\tid-a2\talpha2\tA2\n";
  CreateDirectoryW((folder_ + L"store").c_str(), nullptr);
  ASSERT_TRUE(WriteBytes(folder_ + L"store\\store.txt", store));
  ASSERT_EQ(QRMS_Initialize(QRMS_MODE_USER), QRMS_S_OK);

  const std::wstring suffix = std::to_wstring(GetCurrentProcessId());
  const std::wstring external = L"External Partners " + suffix;
  const std::wstring german = L"Vertraulich Extern " + suffix;
  const std::wstring alpha = L"alpha custom " + suffix;
  const std::wstring first =
      SaveTemplate({{1031, german}, {1033, external}}, L"partner@corp.example",
                   QRMS_RIGHT_VIEW | QRMS_RIGHT_ANNOTATE);
  const std::wstring second =
      SaveTemplate({{1033, alpha}}, L"partner@corp.example", QRMS_RIGHT_VIEW);
  // A damaged file that sorts first is skipped by every reader.
  const std::wstring broken = TemplateFolder() + L"\\0000-broken-" + suffix + L".rmtemplate";
  ASSERT_TRUE(WriteBytes(broken, "not a template\n"));

  ProcessResult result = Run({L"/showtemplates", L"/sync"});
  EXPECT_EQ(result.exitCode, 0u);
  const std::string official = AsWritten(
      "Issuer of rights policy templates:first.example\r\n"
      "Names of rights policy official templates:\r\n"
      "\t----Alpha\r\n\t----alpha2\r\n\t----beta\r\n"
      "Names of rights policy unofficial templates:\r\n");
  EXPECT_EQ(result.output.rfind(official, 0), 0u) << result.output;
  EXPECT_NE(result.output.find(AsWritten("Issuer of rights policy templates:second.example\r\n"
                                         "Names of rights policy unofficial templates:\r\n")),
            std::string::npos);
  const auto lists = UnofficialLists(result.output);
  ASSERT_EQ(lists.size(), 2u);
  EXPECT_EQ(lists[0], lists[1]);
  EXPECT_NE(std::find(lists[0].begin(), lists[0].end(), Narrow(external)), lists[0].end());
  EXPECT_NE(std::find(lists[0].begin(), lists[0].end(), Narrow(alpha)), lists[0].end());
  // On an English system the English entry names the template, not the first one.
  EXPECT_EQ(std::find(lists[0].begin(), lists[0].end(), Narrow(german)), lists[0].end());
  EXPECT_TRUE(std::is_sorted(lists[0].begin(), lists[0].end(),
                             [](const std::string& a, const std::string& b) {
                               return _stricmp(a.c_str(), b.c_str()) < 0;
                             }));
  EXPECT_NE(ReadFileBytes(folder_ + L"store\\store.txt").find("\nsynced\tfirst.example\t"),
            std::string::npos);
  EXPECT_EQ(Calls({"unload"}), std::vector<std::string>{"unload live=0"});

  // /template finds the stored template by a name in any language, without regard to case.
  DeleteFileW((folder_ + L"trace.txt").c_str());
  const std::wstring document = folder_ + L"doc.pdf";
  ASSERT_TRUE(CopyFileW((testing_support::ProgramFolder() + L"docseal_pdfs\\plain1.pdf").c_str(),
                        document.c_str(), FALSE));
  std::wstring upper = external;
  std::transform(upper.begin(), upper.end(), upper.begin(), ::towupper);
  result = Run({L"/encrypt", document, L"/template", upper});
  EXPECT_EQ(result.exitCode, 0u) << result.output;
  EXPECT_EQ(Calls({"QRMSSealer_SetTemplate"}).size(), 0u);
  ASSERT_EQ(Calls({"QRMSSealer_SetTemplateII"}).size(), 1u);
  for (const std::string& line : Trace()) {
    EXPECT_EQ(line.find("0x80050203"), std::string::npos) << line;  // no stale or foreign handle
    EXPECT_EQ(line.rfind("QRMSCusTemplate_DeleteFile", 0), std::string::npos) << line;
  }
  size_t loaded = 0;
  for (const std::string& line : Calls({"QRMSCusTemplate_Load"}))
    if (line.find("-> 0x00000000") != std::string::npos) ++loaded;
  EXPECT_EQ(Calls({"QRMSCusTemplate_Release"}).size(), loaded);
  EXPECT_EQ(Calls({"unload"}), std::vector<std::string>{"unload live=0"});
  EXPECT_NE(GetFileAttributesW(first.c_str()), INVALID_FILE_ATTRIBUTES);

  result = Run({L"/showencryption", document});
  EXPECT_EQ(result.exitCode, 0u);
  EXPECT_EQ(MaskTimes(result.output),
            AsWritten("[T]: " + Narrow(document) +
                      " encrypted with a Rights Policy Template named as \"" + Narrow(german) +
                      "\"\r\n[T]: Rights for partner@corp.example\r\n" +
                      "                       View document\r\n                       Comment in "
                      "the document\r\n"));

  // No issuer: nothing at all is listed, not even the custom templates.
  ASSERT_TRUE(WriteBytes(folder_ + L"store\\store.txt", "sealcore-store 1\n"));
  result = Run({L"/showtemplates"});
  EXPECT_EQ(result.exitCode, 0u);
  EXPECT_EQ(result.output, "");

  DeleteFileW(first.c_str());
  DeleteFileW(second.c_str());
  DeleteFileW(broken.c_str());
}

}  // namespace
