// The stand-in protection library through its exports: start-up, error texts, handles, the store,
// the trace with its unload report, and the fault setting.
#include "sealcore.h"

#include "process_runner.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testing_support::ReadFileBytes;
using testing_support::RunProcess;
using testing_support::ScopedEnvironment;

// Builds a folder under the temp path, named with the process id and the given name, and returns
// it with a trailing backslash. A failure of CreateDirectoryW because the folder already exists is
// ignored, so repeated calls reuse the folder.
std::wstring TempFolder(const wchar_t* name) {
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  std::wstring folder =
      std::wstring(temp) + L"sealcore_test_" + std::to_wstring(GetCurrentProcessId()) + L"_" + name;
  CreateDirectoryW(folder.c_str(), nullptr);
  return folder + L"\\";
}

// The library is started once for this program, with a store of its own.
class SealcoreLibrary : public ::testing::Test {
 protected:
  // Runs once before the suite's first test. The store path must be in SEALCORE_STORE before
  // QRMS_Initialize, and every test in the suite relies on that single start.
  static void SetUpTestSuite() {
    // TempFolder ends with a backslash, so the store path is a subfolder named store. Its
    // store.txt is what FirstUseWritesTheEmbeddedStore reads.
    static std::wstring store = TempFolder(L"store") + L"store";
    SetEnvironmentVariableW(L"SEALCORE_STORE", store.c_str());
    ASSERT_EQ(QRMS_Initialize(QRMS_MODE_USER), QRMS_S_OK);
    // Recorded only after the start succeeded. If the assertion fails, SetUpTestSuite returns
    // early and storeFolder stays empty.
    storeFolder() = store;
  }
  // A function-local static gives the whole suite one shared store path without a definition
  // outside the class.
  static std::wstring& storeFolder() {
    static std::wstring folder;
    return folder;
  }
};

TEST_F(SealcoreLibrary, SecondStartIsReportedAsAlreadyInitialised) {
  // A second start, in either mode, is refused and does not restart the library.
  EXPECT_EQ(QRMS_Initialize(QRMS_MODE_USER), QRMS_E_ALREADY_INITIALIZED);
  EXPECT_EQ(QRMS_Initialize(QRMS_MODE_MACHINE), QRMS_E_ALREADY_INITIALIZED);
}

TEST_F(SealcoreLibrary, EveryCodeTheCallersNameHasAnEnglishText) {
  const QRMS_RESULT codes[] = {
      QRMS_E_ALREADY_INITIALIZED,
      QRMS_E_UNKNOWN,
      QRMS_E_INVALID_PATH,
      QRMS_E_TEMPLATE_NOT_FOUND,
      QRMS_E_PASSWORD_PROTECTED,
      QRMS_E_NOT_PDF,
      QRMS_E_CANNOT_OPEN,
      QRMS_E_UNSUPPORTED_SECURITY,
      QRMS_E_CERTIFICATE_ENCRYPTED,
      QRMS_E_ALREADY_PROTECTED,
      QRMS_E_SIGNED,
      QRMS_E_FILE_ACCESS,
      QRMS_E_EXCEPTION,
      QRMS_E_GET_ATTRIBUTES,
      QRMS_E_PRESERVE_ATTRIBUTES,
      QRMS_E_NOT_PROTECTED,
      QRMS_E_NO_OWNER_RIGHT,
      QRMS_E_XFA,
      QRMS_E_OPEN_INFO,
      QRMS_E_NOT_OWNER,
      QRMS_E_SHARED_REVIEW,
      QRMS_E_FILE_REVOKED,
      QRMS_E_CERTIFICATE_REVOKED,
      QRMS_E_ATTACHMENT_ONLY,
      QRMS_E_NOT_INITIALIZED,
      QRMS_E_INVALID_ARGUMENT,
      QRMS_E_INVALID_HANDLE,
      QRMS_E_OUT_OF_MEMORY,
      QRMS_E_BUFFER_TOO_SMALL,
      QRMS_E_INDEX_OUT_OF_RANGE,
      QRMS_E_STORE_UNAVAILABLE,
      QRMS_E_NO_MESSAGE,
      QRMS_E_TEMPLATE_FILE,
      QRMS_E_NO_SOURCE,
  };
  // Uses the two-call pattern: a null buffer asks for the length including the terminator, then a
  // buffer of exactly that length is filled.
  for (QRMS_RESULT code : codes) {
    uint32_t length = 0;
    ASSERT_EQ(QRMS_GetErrorMessage(code, QRMS_LANGUAGE_ENGLISH_US, nullptr, &length), QRMS_S_OK)
        << std::hex << code;
    // A length above 1 means the text has at least one character before its terminating zero.
    ASSERT_GT(length, 1u);
    std::vector<wchar_t> text(length, L'\0');
    uint32_t filled = length;
    ASSERT_EQ(QRMS_GetErrorMessage(code, QRMS_LANGUAGE_ENGLISH_US, text.data(), &filled),
              QRMS_S_OK);
    EXPECT_EQ(text[length - 1], L'\0');
    // The text's own length plus its terminator must equal the reported length, so no zero appears
    // before the end.
    EXPECT_EQ(wcslen(text.data()) + 1, length);
  }
}

TEST_F(SealcoreLibrary, ErrorTextRefusals) {
  uint32_t length = 0;
  // A code outside the list above is refused, and so is a language other than
  // QRMS_LANGUAGE_ENGLISH_US for a listed code. A null length pointer is refused as an invalid
  // argument.
  EXPECT_NE(QRMS_GetErrorMessage(0x80051234u, QRMS_LANGUAGE_ENGLISH_US, nullptr, &length),
            QRMS_S_OK);
  EXPECT_NE(QRMS_GetErrorMessage(QRMS_E_NOT_PDF, 1031, nullptr, &length), QRMS_S_OK);
  EXPECT_EQ(QRMS_GetErrorMessage(QRMS_E_NOT_PDF, QRMS_LANGUAGE_ENGLISH_US, nullptr, nullptr),
            QRMS_E_INVALID_ARGUMENT);
  // Fetches the real length of the text so the refusal below can be checked against it.
  ASSERT_EQ(QRMS_GetErrorMessage(QRMS_E_NOT_PDF, QRMS_LANGUAGE_ENGLISH_US, nullptr, &length),
            QRMS_S_OK);
  // A buffer shorter than the text is never overrun.
  std::vector<wchar_t> small(4, L'#');
  // The stated size is 3 while the vector holds 4 units. The fourth '#' detects any write past the
  // stated size, and on refusal the needed length comes back in smallLength.
  uint32_t smallLength = 3;
  EXPECT_EQ(
      QRMS_GetErrorMessage(QRMS_E_NOT_PDF, QRMS_LANGUAGE_ENGLISH_US, small.data(), &smallLength),
      QRMS_E_BUFFER_TOO_SMALL);
  EXPECT_EQ(smallLength, length);
  EXPECT_EQ(small[3], L'#');
}

// Each handle family is checked on its own. A sealer passed as a decryptor is refused, a released
// handle is refused on its second release, and a null handle and a null out-pointer are refused
// with different codes.
TEST_F(SealcoreLibrary, HandlesAreCheckedByFamilyAndReleasedOnce) {
  QRMSSealerHandle sealer = nullptr;
  QRMSDecryptorHandle decryptor = nullptr;
  ASSERT_EQ(QRMSSealer_Create(&sealer), QRMS_S_OK);
  ASSERT_EQ(QRMSDecryptor_Create(&decryptor), QRMS_S_OK);
  ASSERT_NE(sealer, nullptr);
  // A sealer is no decryptor.
  EXPECT_EQ(QRMSDecryptor_Release(reinterpret_cast<QRMSDecryptorHandle>(sealer)),
            QRMS_E_INVALID_HANDLE);
  EXPECT_EQ(QRMSSealer_Release(sealer), QRMS_S_OK);
  EXPECT_EQ(QRMSSealer_Release(sealer), QRMS_E_INVALID_HANDLE);
  EXPECT_EQ(QRMSDecryptor_Release(decryptor), QRMS_S_OK);
  EXPECT_EQ(QRMSEncryptInfo_Release(nullptr), QRMS_E_INVALID_HANDLE);
  EXPECT_EQ(QRMSSealer_Create(nullptr), QRMS_E_INVALID_ARGUMENT);
  EXPECT_EQ(QRMS_ReleaseBuffer(nullptr), QRMS_E_INVALID_ARGUMENT);
}

// The store file was written when the suite started the library. rfind at position 0 checks only
// that the file begins with the header and issuer lines.
TEST_F(SealcoreLibrary, FirstUseWritesTheEmbeddedStore) {
  const std::string store = ReadFileBytes(storeFolder() + L"\\store.txt");
  EXPECT_EQ(store.rfind("sealcore-store 1\nissuer\trms.quvex.example\n", 0), 0u);
}

// Identification entries are filled by index, so index 1 before index 0 exists is out of range.
// The names contain a tab and a newline so the test can show such characters survive the template
// file.
TEST_F(SealcoreLibrary, CustomTemplateFilesRoundTrip) {
  const std::wstring folder = TempFolder(L"templates");
  QRMSCusTemplateHandle created = nullptr;
  ASSERT_EQ(QRMSCusTemplate_Create(&created), QRMS_S_OK);
  EXPECT_EQ(QRMSCusTemplate_SetIdentification(created, 1, 1033, L"gap", L""),
            QRMS_E_INDEX_OUT_OF_RANGE);
  ASSERT_EQ(QRMSCusTemplate_SetIdentification(created, 0, 1031, L"Vertraulich\tneu",
                                              L"Nur f\u00fcr Partner"),
            QRMS_S_OK);
  ASSERT_EQ(
      QRMSCusTemplate_SetIdentification(created, 1, 1033, L"Confidential\nnew", L"Partners only"),
      QRMS_S_OK);
  ASSERT_EQ(QRMSCusTemplate_SetUserAndRights(created, L"ann@corp.example", QRMS_RIGHT_VIEW),
            QRMS_S_OK);
  EXPECT_EQ(QRMSCusTemplate_SetUserAndRights(created, nullptr, QRMS_RIGHT_VIEW),
            QRMS_E_INVALID_ARGUMENT);
  // A handle that has never been saved has no file to delete.
  EXPECT_EQ(QRMSCusTemplate_DeleteFile(created), QRMS_E_TEMPLATE_FILE);  // nothing stored yet
  ASSERT_EQ(QRMSCusTemplate_Save(created, folder.c_str()), QRMS_S_OK);

  int32_t count = 0;
  ASSERT_EQ(QRMSCusTemplate_GetCount(folder.c_str(), &count), QRMS_S_OK);
  ASSERT_EQ(count, 1);
  QRMSCusTemplateHandle loaded = nullptr;
  // A refused load must leave the out-handle null.
  EXPECT_EQ(QRMSCusTemplate_Load(1, &loaded, 0), QRMS_E_INDEX_OUT_OF_RANGE);
  EXPECT_EQ(loaded, nullptr);
  ASSERT_EQ(QRMSCusTemplate_Load(0, &loaded, 0), QRMS_S_OK);
  int32_t entries = 0;
  ASSERT_EQ(QRMSCusTemplate_GetIdentificationCount(loaded, &entries), QRMS_S_OK);
  ASSERT_EQ(entries, 2);
  // Entries must come back in the order they were set, with their LCIDs and names unchanged.
  const std::pair<uint32_t, std::wstring> expected[] = {{1031, L"Vertraulich\tneu"},
                                                        {1033, L"Confidential\nnew"}};
  for (int32_t i = 0; i < 2; ++i) {
    uint32_t lcid = 0;
    wchar_t* name = nullptr;
    wchar_t* description = nullptr;
    ASSERT_EQ(QRMSCusTemplate_GetIdentification(loaded, i, &lcid, &name, &description), QRMS_S_OK);
    EXPECT_EQ(lcid, expected[i].first);
    EXPECT_EQ(std::wstring(name), expected[i].second);
    EXPECT_EQ(QRMS_ReleaseBuffer(name), QRMS_S_OK);
    EXPECT_EQ(QRMS_ReleaseBuffer(description), QRMS_S_OK);
    // A buffer that has already been given back is no longer accepted.
    EXPECT_EQ(QRMS_ReleaseBuffer(name), QRMS_E_INVALID_ARGUMENT);  // once only
  }
  // Releasing a handle leaves its file; deleting the file leaves the handle.
  ASSERT_EQ(QRMSCusTemplate_Release(created), QRMS_S_OK);
  ASSERT_EQ(QRMSCusTemplate_GetCount(folder.c_str(), &count), QRMS_S_OK);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(QRMSCusTemplate_DeleteFile(loaded), QRMS_S_OK);
  ASSERT_EQ(QRMSCusTemplate_GetCount(folder.c_str(), &count), QRMS_S_OK);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(QRMSCusTemplate_Release(loaded), QRMS_S_OK);
  // RemoveDirectoryW succeeds only on an empty folder. Its result is not checked.
  RemoveDirectoryW(folder.c_str());
}

// Runs the leak probe as a child process with its own store, trace file and fault setting, then
// returns the trace split into lines. The variables are set through ScopedEnvironment objects that
// live until this function returns, which covers the whole child run.
std::vector<std::string> TraceOf(const std::vector<std::string>& arguments,
                                 const std::wstring& fault = L"") {
  const std::wstring folder = TempFolder(L"trace");
  const std::wstring trace = folder + L"trace.txt";
  // Deleting the old trace first keeps lines from an earlier run out of the result.
  DeleteFileW(trace.c_str());
  ScopedEnvironment store(L"SEALCORE_STORE", folder + L"store");
  ScopedEnvironment traceSetting(L"SEALCORE_TRACE", trace);
  ScopedEnvironment faultSetting(L"SEALCORE_FAULT", fault);
  std::vector<std::wstring> wide;
  for (const std::string& argument : arguments) wide.emplace_back(argument.begin(), argument.end());
  const auto result =
      RunProcess(testing_support::ProgramFolder() + L"sealcore_leak_probe.exe", wide);
  EXPECT_TRUE(result.started);
  std::vector<std::string> lines;
  std::string text = ReadFileBytes(trace);
  size_t begin = 0;
  // Splits on '\n'. When the text ends in a newline, begin reaches the size and the loop stops
  // without adding an empty last line.
  while (begin < text.size()) {
    const size_t end = text.find('\n', begin);
    lines.push_back(text.substr(begin, end - begin));
    begin = end + 1;
  }
  return lines;
}

// With "leak" the probe keeps one sealer and one decryptor, so the trace must end with one line
// for each and then the live count of 2. Without the argument every handle goes back, and the
// count is 0.
TEST(SealcoreTrace, UnloadReportNamesWhatWasNotReleased) {
  const std::vector<std::string> leaked = TraceOf({"leak"});
  ASSERT_GE(leaked.size(), 3u);
  const std::vector<std::string> tail(leaked.end() - 3, leaked.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"live decryptor#1", "live sealer#1", "unload live=2"}));

  const std::vector<std::string> clean = TraceOf({});
  ASSERT_FALSE(clean.empty());
  EXPECT_EQ(clean.back(), "unload live=0");
}

TEST(SealcoreTrace, FaultSettingPicksTheCallAndTheOccurrence) {
  // The second Create fails (and hands out nothing); the first one still works.
  const std::vector<std::string> lines = TraceOf(
      {}, L"QRMSDecryptor_Create=0x80050226;QRMSEncryptInfo_Release#1:after=0xFFFFFFFF;bogus");
  // Entries are separated by ';'. A bare call name makes that call fail without handing out a
  // handle, so the later decryptor release gets 0 and is refused. "#1:after" lets the first
  // QRMSEncryptInfo_Release run and then reports the given code, which is why the unload line
  // still shows no live handle. The entry "bogus" changes none of these lines.
  const std::vector<std::string> expected = {
      "QRMS_Initialize(mode=1) -> 0x00000000",
      "QRMSSealer_Create() -> 0x00000000 sealer=sealer#1",
      "QRMSDecryptor_Create() -> 0x80050226 [fault]",
      "QRMSEncryptInfo_Create() -> 0x00000000 encryptinfo=encryptinfo#1",
      "QRMSEncryptInfo_Release(encryptinfo#1) -> 0xFFFFFFFF [fault]",
      "QRMSSealer_Release(sealer#1) -> 0x00000000",
      "QRMSDecryptor_Release(0) -> 0x80050203",
      "unload live=0",
  };
  EXPECT_EQ(lines, expected);
}

}  // namespace
