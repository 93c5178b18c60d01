// The calls that the template and watermark editor makes: template fields beyond docseal's, rights
// normalisation, watermark profiles and nodes, and the preview renderer.
#include "sealcore.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::wstring TempFolder(const wchar_t* name) {
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  std::wstring folder = std::wstring(temp) + L"sealcore_editor_" +
                        std::to_wstring(GetCurrentProcessId()) + L"_" + name;
  CreateDirectoryW(folder.c_str(), nullptr);
  return folder;
}

std::vector<std::wstring> FilesIn(const std::wstring& folder, const wchar_t* pattern) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((folder + L"\\" + pattern).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do names.push_back(found.cFileName);
  while (FindNextFileW(search, &found));
  FindClose(search);
  return names;
}

// Takes a library string and frees it.
std::wstring Take(wchar_t* text) {
  if (!text) return L"<null>";
  std::wstring copy(text);
  EXPECT_EQ(QRMS_ReleaseBuffer(text), QRMS_S_OK);
  return copy;
}

class EditorCalls : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static std::wstring store = TempFolder(L"store") + L"\\store";
    SetEnvironmentVariableW(L"SEALCORE_STORE", store.c_str());
    ASSERT_EQ(QRMS_Initialize(QRMS_MODE_USER), QRMS_S_OK);
  }
  void SetUp() override { ASSERT_EQ(QRMSCusTemplate_Create(&scratch_), QRMS_S_OK); }
  void TearDown() override { EXPECT_EQ(QRMSCusTemplate_Release(scratch_), QRMS_S_OK); }

  // A profile with one node of the given name and text.
  static QRMSWatermarkHandle Profile(const wchar_t* name, const wchar_t* nodeName,
                                     const wchar_t* text) {
    QRMSWatermarkHandle profile = nullptr;
    EXPECT_EQ(QRMSWatermark_Create(&profile), QRMS_S_OK);
    EXPECT_EQ(QRMSWatermark_SetName(profile, name), QRMS_S_OK);
    QRMSWatermarkNodeHandle node = nullptr;
    EXPECT_EQ(QRMSWatermarkNode_Create(&node), QRMS_S_OK);
    EXPECT_EQ(QRMSWatermarkNode_SetName(node, nodeName), QRMS_S_OK);
    EXPECT_EQ(QRMSWatermarkNode_SetContent(node, text), QRMS_S_OK);
    EXPECT_EQ(QRMSWatermark_AddNode(profile, node), QRMS_S_OK);
    EXPECT_EQ(QRMSWatermarkNode_Release(node), QRMS_S_OK);
    return profile;
  }

  QRMSCusTemplateHandle scratch_ = nullptr;
};

TEST_F(EditorCalls, NewTemplateHasTheDefaultsTheEditorExpects) {
  int32_t mode = -1, never = -1, days = -1, uses = 0, accesses = 0, prints = 0, kind = -1;
  EXPECT_EQ(QRMSCusTemplate_GetFunctionMode(scratch_, &mode), QRMS_S_OK);
  EXPECT_EQ(mode, QRMS_FUNCTION_MODE_I);
  EXPECT_EQ(QRMSCusTemplate_GetExpirationI(scratch_, &never, &days), QRMS_S_OK);
  EXPECT_EQ(never, 1);
  EXPECT_EQ(QRMSCusTemplate_GetUseLicenseExpirationDays(scratch_, &uses), QRMS_S_OK);
  EXPECT_EQ(uses, -1);
  EXPECT_EQ(QRMSCusTemplate_GetAccessCount(scratch_, &accesses), QRMS_S_OK);
  EXPECT_EQ(accesses, -1);
  EXPECT_EQ(QRMSCusTemplate_GetPrintCount(scratch_, &prints), QRMS_S_OK);
  EXPECT_EQ(prints, -1);
  wchar_t* text = nullptr;
  wchar_t* other = nullptr;
  EXPECT_EQ(QRMSCusTemplate_GetRequestAdditionalPermission(scratch_, &text, &kind), QRMS_S_OK);
  EXPECT_EQ(text, nullptr);
  EXPECT_NE(QRMSCusTemplate_GetWatermark(scratch_, &text, &other), QRMS_S_OK);
  EXPECT_EQ(QRMSCusTemplate_GetIPRestrict(scratch_, &text, &other), QRMS_S_OK);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(QRMSCusTemplate_GetViewablePages(scratch_, &text), QRMS_S_OK);
  EXPECT_EQ(text, nullptr);
}

TEST_F(EditorCalls, RightsAreNormalisedAndComeBackAtIndexZero) {
  struct Case {
    uint32_t set;
    uint32_t expected;
  };
  const Case cases[] = {
      {QRMS_RIGHT_ALL, 0x7FF},
      {QRMS_RIGHT_PRINTLOW, QRMS_RIGHT_PRINTLOW | QRMS_RIGHT_VIEW},
      {QRMS_RIGHT_VIEW, QRMS_RIGHT_VIEW},
      {QRMS_RIGHT_ALL | QRMS_RIGHT_EXTRACT, 0x7FF},
      {QRMS_RIGHT_FILLFORM | QRMS_RIGHT_ANNOTATE,
       QRMS_RIGHT_FILLFORM | QRMS_RIGHT_ANNOTATE | QRMS_RIGHT_VIEW},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(QRMSCusTemplate_SetUserAndRights(scratch_, L"ann@corp.example", c.set), QRMS_S_OK);
    int32_t count = 0;
    ASSERT_EQ(QRMSCusTemplate_GetUserAndRightsCount(scratch_, &count), QRMS_S_OK);
    ASSERT_EQ(count, 1);
    wchar_t* user = nullptr;
    uint32_t rights = 0;
    ASSERT_EQ(QRMSCusTemplate_GetUserAndRights(scratch_, 0, &user, &rights), QRMS_S_OK);
    EXPECT_EQ(Take(user), L"ann@corp.example");
    EXPECT_EQ(rights, c.expected) << std::hex << c.set;
  }
  // Taking one right away ends full control; taking VIEW away removes the user.
  ASSERT_EQ(QRMSCusTemplate_SetUserAndRights(scratch_, L"ann@corp.example", QRMS_RIGHT_ALL),
            QRMS_S_OK);
  ASSERT_EQ(QRMSCusTemplate_RemoveSpecifyRights(scratch_, L"ANN@corp.example", QRMS_RIGHT_FILLFORM),
            QRMS_S_OK);
  wchar_t* user = nullptr;
  uint32_t rights = 0;
  ASSERT_EQ(QRMSCusTemplate_GetUserAndRights(scratch_, 0, &user, &rights), QRMS_S_OK);
  Take(user);
  EXPECT_EQ(rights, 0x7FFu & ~(QRMS_RIGHT_ALL | QRMS_RIGHT_FILLFORM));
  ASSERT_EQ(QRMSCusTemplate_RemoveSpecifyRights(scratch_, L"ann@corp.example", QRMS_RIGHT_VIEW),
            QRMS_S_OK);
  int32_t count = -1;
  ASSERT_EQ(QRMSCusTemplate_GetUserAndRightsCount(scratch_, &count), QRMS_S_OK);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(QRMSCusTemplate_RemoveUserAndRights(scratch_, L"nobody@corp.example"),
            QRMS_E_INVALID_ARGUMENT);
}

TEST_F(EditorCalls, SettersRefuseWhatCannotBeStored) {
  EXPECT_EQ(QRMSCusTemplate_SetContentExpirationII(scratch_, 2025, 2, 29, 0, 0, 0),
            QRMS_E_INVALID_ARGUMENT);
  EXPECT_EQ(QRMSCusTemplate_SetContentExpirationII(scratch_, 2024, 13, 1, 0, 0, 0),
            QRMS_E_INVALID_ARGUMENT);
  EXPECT_EQ(QRMSCusTemplate_SetContentExpirationII(scratch_, 2024, 2, 29, 24, 0, 0),
            QRMS_E_INVALID_ARGUMENT);
  EXPECT_EQ(QRMSCusTemplate_SetIPRestrict(scratch_, L"10.0.0.256", L"10.0.0.1"),
            QRMS_E_INVALID_ARGUMENT);
  EXPECT_EQ(QRMSCusTemplate_SetIPRestrict(scratch_, L"10.0.0.1", nullptr), QRMS_E_INVALID_ARGUMENT);
  EXPECT_EQ(QRMSCusTemplate_SetIPRestrict(scratch_, L"10.0.0", L"10.0.0.1"),
            QRMS_E_INVALID_ARGUMENT);
  EXPECT_EQ(QRMSCusTemplate_SetViewablePages(scratch_, L"3-1"), QRMS_E_INVALID_ARGUMENT);
  EXPECT_EQ(QRMSCusTemplate_SetAccessCount(scratch_, -2), QRMS_E_INVALID_ARGUMENT);
  EXPECT_EQ(QRMSCusTemplate_SetRequestAdditionalPermission(scratch_, 3, L"x"),
            QRMS_E_INVALID_ARGUMENT);
  EXPECT_EQ(QRMSCusTemplate_SetWatermarkIII(scratch_, nullptr), QRMS_E_INVALID_HANDLE);
  EXPECT_EQ(QRMSCusTemplate_SetWatermarkI(scratch_, L"name", L"not a value"),
            QRMS_E_INVALID_ARGUMENT);
  // Nothing of the refused calls reached the template.
  int32_t mode = 0;
  ASSERT_EQ(QRMSCusTemplate_GetFunctionMode(scratch_, &mode), QRMS_S_OK);
  EXPECT_EQ(mode, QRMS_FUNCTION_MODE_I);
  wchar_t* first = nullptr;
  wchar_t* last = nullptr;
  ASSERT_EQ(QRMSCusTemplate_GetIPRestrict(scratch_, &first, &last), QRMS_S_OK);
  EXPECT_EQ(first, nullptr);
}

TEST_F(EditorCalls, EveryTemplatePartSurvivesSaveAndLoad) {
  const std::wstring folder = TempFolder(L"templates");
  QRMSWatermarkHandle profile = Profile(L"Stamp", L"Top", L"DRAFT");
  ASSERT_EQ(QRMSCusTemplate_SetIdentification(scratch_, 0, 1033, L"Board", L"Board members"),
            QRMS_S_OK);
  ASSERT_EQ(QRMSCusTemplate_SetUserAndRights(scratch_, L"board@corp.example", QRMS_RIGHT_PRINTHIGH),
            QRMS_S_OK);
  ASSERT_EQ(QRMSCusTemplate_SetRequestAdditionalPermission(scratch_, QRMS_REQUEST_MAIL_ADDRESS,
                                                           L"owner@corp.example"),
            QRMS_S_OK);
  ASSERT_EQ(QRMSCusTemplate_SetContentExpirationII(scratch_, 2031, 12, 31, 23, 59, 58), QRMS_S_OK);
  ASSERT_EQ(QRMSCusTemplate_SetUseLicenseExpirationDays(scratch_, 7), QRMS_S_OK);
  ASSERT_EQ(QRMSCusTemplate_SetWatermarkIII(scratch_, profile), QRMS_S_OK);
  ASSERT_EQ(QRMSCusTemplate_SetAccessCount(scratch_, 5), QRMS_S_OK);
  ASSERT_EQ(QRMSCusTemplate_SetPrintCount(scratch_, 0), QRMS_S_OK);
  ASSERT_EQ(QRMSCusTemplate_SetIPRestrict(scratch_, L"10.1.0.1", L"10.1.0.254"), QRMS_S_OK);
  ASSERT_EQ(QRMSCusTemplate_SetViewablePages(scratch_, L"1-3,5,9-*"), QRMS_S_OK);
  ASSERT_EQ(QRMSCusTemplate_Save(scratch_, folder.c_str()), QRMS_S_OK);

  int32_t count = 0;
  ASSERT_EQ(QRMSCusTemplate_GetCount(folder.c_str(), &count), QRMS_S_OK);
  ASSERT_EQ(count, 1);
  QRMSCusTemplateHandle loaded = nullptr;
  ASSERT_EQ(QRMSCusTemplate_Load(0, &loaded, 0), QRMS_S_OK);
  wchar_t* text = nullptr;
  wchar_t* other = nullptr;
  int32_t kind = 0, mode = 0, y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, value = 0;
  ASSERT_EQ(QRMSCusTemplate_GetRequestAdditionalPermission(loaded, &text, &kind), QRMS_S_OK);
  EXPECT_EQ(Take(text), L"owner@corp.example");
  EXPECT_EQ(kind, QRMS_REQUEST_MAIL_ADDRESS);
  ASSERT_EQ(QRMSCusTemplate_GetFunctionMode(loaded, &mode), QRMS_S_OK);
  EXPECT_EQ(mode, QRMS_FUNCTION_MODE_II);
  ASSERT_EQ(QRMSCusTemplate_GetExpirationII(loaded, &y, &mo, &d, &h, &mi, &s), QRMS_S_OK);
  EXPECT_EQ(std::vector<int32_t>({y, mo, d, h, mi, s}),
            std::vector<int32_t>({2031, 12, 31, 23, 59, 58}));
  ASSERT_EQ(QRMSCusTemplate_GetUseLicenseExpirationDays(loaded, &value), QRMS_S_OK);
  EXPECT_EQ(value, 7);
  ASSERT_EQ(QRMSCusTemplate_GetAccessCount(loaded, &value), QRMS_S_OK);
  EXPECT_EQ(value, 5);
  ASSERT_EQ(QRMSCusTemplate_GetPrintCount(loaded, &value), QRMS_S_OK);
  EXPECT_EQ(value, 0);
  ASSERT_EQ(QRMSCusTemplate_GetIPRestrict(loaded, &text, &other), QRMS_S_OK);
  EXPECT_EQ(Take(text), L"10.1.0.1");
  EXPECT_EQ(Take(other), L"10.1.0.254");
  ASSERT_EQ(QRMSCusTemplate_GetViewablePages(loaded, &text), QRMS_S_OK);
  EXPECT_EQ(Take(text), L"1-3,5,9-*");
  // The watermark comes back as the profile it was: its name and its nodes.
  ASSERT_EQ(QRMSCusTemplate_GetWatermark(loaded, &text, &other), QRMS_S_OK);
  const std::wstring name = Take(text);
  const std::wstring encoded = Take(other);
  EXPECT_EQ(name, L"Stamp");
  QRMSWatermarkHandle again = nullptr;
  ASSERT_EQ(QRMSWatermark_LoadIII(name.c_str(), encoded.c_str(), &again), QRMS_S_OK);
  QRMSWatermarkNodeHandle node = nullptr;
  ASSERT_EQ(QRMSWatermark_GetNodeII(again, L"top", &node), QRMS_S_OK);
  ASSERT_EQ(QRMSWatermarkNode_GetContent(node, &text), QRMS_S_OK);
  EXPECT_EQ(Take(text), L"DRAFT");
  EXPECT_EQ(QRMSWatermarkNode_Release(node), QRMS_S_OK);
  EXPECT_EQ(QRMSWatermark_Release(again), QRMS_S_OK);
  // The same stored template is the one docseal protects with.
  QRMSSealerHandle sealer = nullptr;
  ASSERT_EQ(QRMSSealer_Create(&sealer), QRMS_S_OK);
  EXPECT_EQ(QRMSSealer_SetTemplateII(sealer, nullptr, loaded, 0), QRMS_S_OK);
  EXPECT_EQ(QRMSSealer_Release(sealer), QRMS_S_OK);

  // Saving the loaded template again rewrites its own file, also under another file name.
  const std::vector<std::wstring> files = FilesIn(folder, L"*.rmtemplate");
  ASSERT_EQ(files.size(), 1u);
  QRMSCusTemplateHandle renamedLoad = nullptr;
  ASSERT_TRUE(
      MoveFileW((folder + L"\\" + files[0]).c_str(), (folder + L"\\renamed.rmtemplate").c_str()));
  ASSERT_EQ(QRMSCusTemplate_GetCount(folder.c_str(), &count), QRMS_S_OK);
  ASSERT_EQ(QRMSCusTemplate_Load(0, &renamedLoad, 0), QRMS_S_OK);
  ASSERT_EQ(QRMSCusTemplate_SetAccessCount(renamedLoad, -1), QRMS_S_OK);
  ASSERT_EQ(QRMSCusTemplate_Save(renamedLoad, folder.c_str()), QRMS_S_OK);
  EXPECT_EQ(FilesIn(folder, L"*.rmtemplate"), std::vector<std::wstring>({L"renamed.rmtemplate"}));
  EXPECT_EQ(QRMSCusTemplate_DeleteFile(renamedLoad), QRMS_S_OK);
  EXPECT_EQ(QRMSCusTemplate_Release(renamedLoad), QRMS_S_OK);
  EXPECT_EQ(QRMSCusTemplate_Release(loaded), QRMS_S_OK);
  EXPECT_EQ(QRMSWatermark_Release(profile), QRMS_S_OK);
  RemoveDirectoryW(folder.c_str());
}

TEST_F(EditorCalls, EmptyRequestTextMeansNoRequest) {
  ASSERT_EQ(QRMSCusTemplate_SetRequestAdditionalPermission(scratch_, QRMS_REQUEST_OTHER, L""),
            QRMS_S_OK);
  wchar_t* text = reinterpret_cast<wchar_t*>(1);
  int32_t kind = -1;
  ASSERT_EQ(QRMSCusTemplate_GetRequestAdditionalPermission(scratch_, &text, &kind), QRMS_S_OK);
  EXPECT_EQ(text, nullptr);
}

TEST_F(EditorCalls, RenamedProfileMovesToItsNameAndNeverReplacesAnother) {
  const std::wstring folder = TempFolder(L"profiles");
  QRMSWatermarkHandle first = Profile(L"New Profile", L"A", L"alpha");
  ASSERT_EQ(QRMSWatermark_Save(first, folder.c_str()), QRMS_S_OK);
  // The editor finds a profile by folder, name and ".xml": a rename moves the file.
  ASSERT_EQ(QRMSWatermark_SetName(first, L"Renamed"), QRMS_S_OK);
  ASSERT_EQ(QRMSWatermark_Save(first, folder.c_str()), QRMS_S_OK);
  EXPECT_EQ(FilesIn(folder, L"*.xml"), std::vector<std::wstring>({L"Renamed.xml"}));
  // The freed name can be taken by a new profile; a profile of a taken name does not overwrite.
  QRMSWatermarkHandle second = Profile(L"New Profile", L"B", L"beta");
  ASSERT_EQ(QRMSWatermark_Save(second, folder.c_str()), QRMS_S_OK);
  QRMSWatermarkHandle third = Profile(L"RENAMED", L"C", L"gamma");
  EXPECT_EQ(QRMSWatermark_Save(third, folder.c_str()), QRMS_E_FILE_ACCESS);
  // Renaming onto another profile's file is refused, and both files stay as they were.
  ASSERT_EQ(QRMSWatermark_SetName(second, L"renamed"), QRMS_S_OK);
  EXPECT_EQ(QRMSWatermark_Save(second, folder.c_str()), QRMS_E_FILE_ACCESS);
  EXPECT_EQ(FilesIn(folder, L"*.xml"),
            std::vector<std::wstring>({L"New Profile.xml", L"Renamed.xml"}));
  EXPECT_EQ(QRMSWatermark_SetName(second, L"bad/name"), QRMS_E_INVALID_ARGUMENT);

  int32_t count = 0;
  ASSERT_EQ(QRMSWatermark_GetCount(folder.c_str(), &count), QRMS_S_OK);
  ASSERT_EQ(count, 2);
  QRMSWatermarkHandle loaded = nullptr;
  ASSERT_EQ(QRMSWatermark_LoadII((folder + L"\\Renamed.xml").c_str(), &loaded), QRMS_S_OK);
  wchar_t* text = nullptr;
  ASSERT_EQ(QRMSWatermark_GetName(loaded, &text), QRMS_S_OK);
  EXPECT_EQ(Take(text), L"Renamed");
  QRMSWatermarkNodeHandle node = nullptr;
  ASSERT_EQ(QRMSWatermark_GetNodeI(loaded, 0, &node), QRMS_S_OK);
  ASSERT_EQ(QRMSWatermarkNode_GetContent(node, &text), QRMS_S_OK);
  EXPECT_EQ(Take(text), L"alpha");
  EXPECT_EQ(QRMSWatermarkNode_Release(node), QRMS_S_OK);
  // A change of letter case alone keeps the one file.
  ASSERT_EQ(QRMSWatermark_SetName(loaded, L"RENAMED"), QRMS_S_OK);
  ASSERT_EQ(QRMSWatermark_Save(loaded, folder.c_str()), QRMS_S_OK);
  EXPECT_EQ(FilesIn(folder, L"*.xml").size(), 2u);
  EXPECT_EQ(QRMSWatermark_DeleteFile(loaded), QRMS_S_OK);
  EXPECT_EQ(QRMSWatermark_DeleteFile(second), QRMS_S_OK);
  EXPECT_TRUE(FilesIn(folder, L"*.xml").empty());
  for (QRMSWatermarkHandle handle : {first, second, third, loaded})
    EXPECT_EQ(QRMSWatermark_Release(handle), QRMS_S_OK);
  RemoveDirectoryW(folder.c_str());
}

TEST_F(EditorCalls, DeviceNamesAreRefusedAsProfileAndTemplateNames) {
  QRMSWatermarkHandle profile = nullptr;
  ASSERT_EQ(QRMSWatermark_Create(&profile), QRMS_S_OK);
  for (const wchar_t* name :
       {L"CON", L"nul", L"Prn.xml", L"AUX ", L"COM1", L"lpt9.txt", L"com5.old.xml"}) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(name)));
    EXPECT_EQ(QRMSWatermark_SetName(profile, name), QRMS_E_INVALID_ARGUMENT);
    EXPECT_EQ(QRMSCusTemplate_SetIdentification(scratch_, 0, 1033, name, L""),
              QRMS_E_INVALID_ARGUMENT);
  }
  // Names that only begin like a device are ordinary names.
  for (const wchar_t* name : {L"CONSOLE", L"COM10", L"COM0", L"NUL1", L"Con tract.xml"}) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(name)));
    EXPECT_EQ(QRMSWatermark_SetName(profile, name), QRMS_S_OK);
    EXPECT_EQ(QRMSCusTemplate_SetIdentification(scratch_, 0, 1033, name, L""), QRMS_S_OK);
  }
  EXPECT_EQ(QRMSWatermark_Release(profile), QRMS_S_OK);
}

TEST_F(EditorCalls, NodesAreCopiesWrittenBackByTheirOriginalName) {
  QRMSWatermarkHandle profile = Profile(L"P", L"First", L"one");
  QRMSWatermarkNodeHandle added = nullptr;
  ASSERT_EQ(QRMSWatermarkNode_Create(&added), QRMS_S_OK);
  ASSERT_EQ(QRMSWatermarkNode_SetName(added, L"FIRST"), QRMS_S_OK);
  EXPECT_EQ(QRMSWatermark_AddNode(profile, added),
            QRMS_E_INVALID_ARGUMENT);  // names are unique, any case
  ASSERT_EQ(QRMSWatermarkNode_SetName(added, L"Second"), QRMS_S_OK);
  ASSERT_EQ(QRMSWatermark_AddNode(profile, added), QRMS_S_OK);
  ASSERT_EQ(QRMSWatermarkNode_SetContent(added, L"changed later"),
            QRMS_S_OK);  // the profile holds a copy

  QRMSWatermarkNodeHandle copy = nullptr;
  ASSERT_EQ(QRMSWatermark_GetNodeII(profile, L"First", &copy), QRMS_S_OK);
  ASSERT_EQ(QRMSWatermarkNode_SetName(copy, L"Renamed"), QRMS_S_OK);
  ASSERT_EQ(QRMSWatermarkNode_SetContentOpacity(copy, 40), QRMS_S_OK);
  EXPECT_EQ(QRMSWatermarkNode_SetContentOpacity(copy, 101), QRMS_E_INVALID_ARGUMENT);
  ASSERT_EQ(QRMSWatermarkNode_UpdateNode(copy), QRMS_S_OK);

  int32_t count = 0;
  ASSERT_EQ(QRMSWatermark_GetNodeCount(profile, &count), QRMS_S_OK);
  EXPECT_EQ(count, 2);
  QRMSWatermarkNodeHandle check = nullptr;
  EXPECT_EQ(QRMSWatermark_GetNodeII(profile, L"First", &check), QRMS_E_INVALID_ARGUMENT);
  ASSERT_EQ(QRMSWatermark_GetNodeI(profile, 0, &check), QRMS_S_OK);
  wchar_t* text = nullptr;
  int32_t opacity = 0;
  ASSERT_EQ(QRMSWatermarkNode_GetName(check, &text), QRMS_S_OK);
  EXPECT_EQ(Take(text), L"Renamed");
  ASSERT_EQ(QRMSWatermarkNode_GetContentOpacity(check, &opacity), QRMS_S_OK);
  EXPECT_EQ(opacity, 40);
  QRMSWatermarkNodeHandle second = nullptr;
  ASSERT_EQ(QRMSWatermark_GetNodeI(profile, 1, &second), QRMS_S_OK);
  ASSERT_EQ(QRMSWatermarkNode_GetContent(second, &text), QRMS_S_OK);
  EXPECT_EQ(Take(text), L"");

  ASSERT_EQ(QRMSWatermark_RemoveNodeII(profile, L"renamed"), QRMS_S_OK);
  ASSERT_EQ(QRMSWatermark_GetNodeCount(profile, &count), QRMS_S_OK);
  EXPECT_EQ(count, 1);
  // A node whose profile is gone cannot be written back.
  ASSERT_EQ(QRMSWatermark_Release(profile), QRMS_S_OK);
  EXPECT_EQ(QRMSWatermarkNode_UpdateNode(second), QRMS_E_INVALID_HANDLE);
  for (QRMSWatermarkNodeHandle node : {added, copy, check, second})
    EXPECT_EQ(QRMSWatermarkNode_Release(node), QRMS_S_OK);
}

TEST_F(EditorCalls, PageRangesOfANode) {
  QRMSWatermarkNodeHandle node = nullptr;
  ASSERT_EQ(QRMSWatermarkNode_Create(&node), QRMS_S_OK);
  int32_t mode = 0, all = 0, first = 0, last = 0, subset = -1;
  ASSERT_EQ(QRMSWatermarkNode_SetImpactPageI(node, 0, 2, 4, 1), QRMS_S_OK);
  ASSERT_EQ(QRMSWatermarkNode_GetImpactMode(node, &mode), QRMS_S_OK);
  EXPECT_EQ(mode, 1);
  ASSERT_EQ(QRMSWatermarkNode_GetImpactPageI(node, &all, &first, &last, &subset), QRMS_S_OK);
  EXPECT_EQ(std::vector<int32_t>({all, first, last, subset}), std::vector<int32_t>({0, 2, 4, 1}));
  EXPECT_EQ(QRMSWatermarkNode_SetImpactPageI(node, 0, 5, 4, 0), QRMS_E_INVALID_ARGUMENT);
  ASSERT_EQ(QRMSWatermarkNode_SetImpactPageII(node, L"1-3,5,9-*", 2), QRMS_S_OK);
  ASSERT_EQ(QRMSWatermarkNode_GetImpactMode(node, &mode), QRMS_S_OK);
  EXPECT_EQ(mode, 2);
  wchar_t* pages = nullptr;
  ASSERT_EQ(QRMSWatermarkNode_GetImpactPageII(node, &pages, &subset), QRMS_S_OK);
  EXPECT_EQ(Take(pages), L"1-3,5,9-*");
  EXPECT_EQ(QRMSWatermarkNode_Release(node), QRMS_S_OK);
}

TEST_F(EditorCalls, RendererDrawsIntoItsOwnContextAndClears) {
  HWND window = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 200, 260, nullptr, nullptr,
                                nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  QRMSWatermarkRenderHandle renderer = nullptr;
  ASSERT_EQ(QRMSWatermarkRender_Create(window, &renderer), QRMS_S_OK);
  QRMSWatermarkHandle profile = Profile(L"P", L"Big", L"MMMM");
  QRMSWatermarkNodeHandle node = nullptr;
  ASSERT_EQ(QRMSWatermark_GetNodeI(profile, 0, &node), QRMS_S_OK);
  ASSERT_EQ(QRMSWatermarkNode_SetContentScale(node, 80), QRMS_S_OK);
  void* context = nullptr;
  ASSERT_EQ(QRMSWatermarkRender_GetDC(renderer, &context), QRMS_S_OK);
  HDC dc = static_cast<HDC>(context);
  // Reads the whole context at once (pixel by pixel is slow under Wine).
  auto darkPixels = [&] {
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = 200;
    info.bmiHeader.biHeight = -260;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    std::vector<unsigned char> pixels(200 * 260 * 4);
    HBITMAP bitmap = static_cast<HBITMAP>(GetCurrentObject(dc, OBJ_BITMAP));
    EXPECT_EQ(GetDIBits(dc, bitmap, 0, 260, pixels.data(), &info, DIB_RGB_COLORS), 260);
    int dark = 0;
    for (size_t i = 0; i < pixels.size(); i += 4)
      if (pixels[i + 2] < 128) ++dark;
    return dark;
  };
  ASSERT_EQ(QRMSWatermarkRender_Rendering(renderer, profile, node), QRMS_S_OK);
  EXPECT_GT(darkPixels(), 20);
  ASSERT_EQ(QRMSWatermarkRender_Rendering(renderer, nullptr, nullptr), QRMS_S_OK);
  EXPECT_EQ(darkPixels(), 0);
  EXPECT_EQ(QRMSWatermarkRender_Rendering(renderer, nullptr, node), QRMS_E_INVALID_ARGUMENT);
  EXPECT_EQ(QRMSWatermarkNode_Release(node), QRMS_S_OK);
  EXPECT_EQ(QRMSWatermark_Release(profile), QRMS_S_OK);
  EXPECT_EQ(QRMSWatermarkRender_Release(renderer), QRMS_S_OK);
  DestroyWindow(window);
}

}  // namespace
