// Sealed content in chunks: the streamed cipher against Windows' one-call AES-GCM, and the stored
// form both ways: files sealed in one call (as earlier versions did) open, and streamed files open
// in one call.
#include "content_cipher.h"
#include "gcm_stream.h"
#include "process_runner.h"
#include "protected_document.h"
#include "protection_policy.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using testing_support::ProcessResult;
using testing_support::ReadFileBytes;
using testing_support::RunProcess;
using testing_support::ScopedEnvironment;

std::string RandomText(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string text(size, '\0');
  for (char& ch : text) ch = static_cast<char>(random());
  return text;
}

unsigned char* Bytes(std::string& text) { return reinterpret_cast<unsigned char*>(&text[0]); }

// Runs the whole text through a stream in chunks of the given size.
bool Stream(sealcore::GcmStream& stream, std::string& text, size_t chunk) {
  size_t done = 0;
  do {
    const size_t piece = std::min(chunk, text.size() - done);
    if (!stream.Update(Bytes(text) + done, piece, Bytes(text) + done, done + piece == text.size()))
      return false;
    done += piece;
  } while (done < text.size());
  return true;
}

TEST(GcmStream, ChunkedCallsGiveWhatOneCallGives) {
  const std::string key = RandomText(sealcore::kContentKeyBytes, 1);
  const std::string associated = "policy text that binds the content";
  constexpr size_t kChunk = 4096;
  for (size_t size : {size_t{0}, size_t{1}, size_t{15}, size_t{16}, size_t{17}, kChunk - 1, kChunk,
                      kChunk + 1, 3 * kChunk + 5}) {
    SCOPED_TRACE(size);
    const std::string plain = RandomText(size, static_cast<unsigned>(size) + 7);
    std::string sealed;
    ASSERT_TRUE(sealcore::SealContent(key, plain, associated, sealed));
    const std::string nonce = sealed.substr(0, sealcore::kNonceBytes);
    const std::string tag = sealed.substr(sealed.size() - sealcore::kTagBytes);
    const std::string cipher = sealed.substr(nonce.size(), size);

    auto encrypt = sealcore::GcmStream::Start(key, nonce, associated, true);
    ASSERT_NE(encrypt, nullptr);
    std::string text = plain;
    std::string streamedTag;
    ASSERT_TRUE(Stream(*encrypt, text, kChunk));
    ASSERT_TRUE(encrypt->Finish(streamedTag));
    EXPECT_EQ(text, cipher);
    EXPECT_EQ(streamedTag, tag);

    // What the stream seals opens in one call, and the other way round.
    std::string opened;
    ASSERT_TRUE(sealcore::OpenContent(key, nonce + text + streamedTag, associated, opened));
    EXPECT_EQ(opened, plain);
    auto decrypt = sealcore::GcmStream::Start(key, nonce, associated, false, tag);
    text = cipher;
    std::string unused;
    ASSERT_TRUE(Stream(*decrypt, text, kChunk));
    EXPECT_TRUE(decrypt->Finish(unused));
    EXPECT_EQ(text, plain);

    // A changed byte anywhere, or another policy, fails the tag.
    std::string tampered = cipher + tag;
    tampered[size / 2] ^= 1;
    auto check = sealcore::GcmStream::Start(key, nonce, associated, false, tampered.substr(size));
    text = tampered.substr(0, size);
    ASSERT_TRUE(Stream(*check, text, kChunk));
    EXPECT_FALSE(check->Finish(unused));
    auto otherPolicy = sealcore::GcmStream::Start(key, nonce, associated + " ", false, tag);
    text = cipher;
    ASSERT_TRUE(Stream(*otherPolicy, text, kChunk));
    EXPECT_FALSE(otherPolicy->Finish(unused));

    // Where CNG's chained calls chain, they agree too.
    if (auto cng = sealcore::StartCngGcmStream(key, nonce, associated, true, {})) {
      text = plain;
      ASSERT_TRUE(Stream(*cng, text, kChunk));
      ASSERT_TRUE(cng->Finish(streamedTag));
      EXPECT_EQ(text + streamedTag, cipher + tag);
    }
  }
}

TEST(GcmStream, RefusesAChunkThatIsNotWholeBlocksBeforeTheLast) {
  auto stream = sealcore::GcmStream::Start(RandomText(32, 3), RandomText(12, 4), "", true);
  ASSERT_NE(stream, nullptr);
  std::string text(40, 'x');
  EXPECT_FALSE(stream->Update(Bytes(text), 20, Bytes(text), false));
}

std::wstring NewFolder(const std::wstring& name) {
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  const std::wstring folder = std::wstring(temp) + L"sealcore_format_" +
                              std::to_wstring(GetCurrentProcessId()) + L"_" + name + L"\\";
  CreateDirectoryW(folder.c_str(), nullptr);
  return folder;
}

void PutFile(const std::wstring& path, const std::string& bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
  ASSERT_EQ(written, bytes.size());
}

// A PDF of more than two of the library's chunks, with no name in it that the inspection reads.
std::string SamplePdf(unsigned seed) {
  std::string text = "%PDF-1.7\n" + RandomText((5u << 19) + 3, seed);
  for (char& ch : text)
    if (ch == '/') ch = '.';
  return text;
}

class ProtectedFormat : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    folder_ = NewFolder(std::wstring(name.begin(), name.end()));
    store_ = std::make_unique<ScopedEnvironment>(L"SEALCORE_STORE", folder_ + L"store");
    user_ = std::make_unique<ScopedEnvironment>(L"SEALCORE_USER", L"owner@format.example");
  }
  ProcessResult Docseal(const std::vector<std::wstring>& arguments) {
    return RunProcess(testing_support::ProgramFolder() + L"docseal.exe", arguments);
  }

  std::wstring folder_;
  std::unique_ptr<ScopedEnvironment> store_;
  std::unique_ptr<ScopedEnvironment> user_;
};

TEST_F(ProtectedFormat, FileSealedInOneCallOpens) {
  ASSERT_EQ(Docseal({L"/showtemplates"}).exitCode, 0u);  // makes the store
  sealcore::ProtectionPolicy policy;
  policy.templateName = L"Confidential";
  policy.issuer = L"rms.quvex.example";
  policy.owner = L"owner@format.example";
  policy.contentId = L"0123456789abcdef0123456789abcdef";
  const std::string policyText = sealcore::SerializePolicy(policy);
  std::string key;
  std::string blob;
  std::string sealed;
  const std::string plain = SamplePdf(11);
  ASSERT_TRUE(sealcore::RandomBytes(key, sealcore::kContentKeyBytes));
  ASSERT_TRUE(sealcore::ProtectKey(key, blob));
  ASSERT_TRUE(sealcore::SealContent(key, plain, policyText, sealed));
  const std::wstring documents = folder_ + L"documents\\";
  CreateDirectoryW(documents.c_str(), nullptr);
  PutFile(documents + L"old.pdf", sealcore::BuildProtectedPdf(policyText, sealed));
  std::string store = ReadFileBytes(folder_ + L"store\\store.txt");
  PutFile(folder_ + L"store\\store.txt",
          store + "key\t0123456789abcdef0123456789abcdef\t" + sealcore::ToHex(blob) + "\n");

  const ProcessResult opened = Docseal({L"/decrypt", documents});
  EXPECT_EQ(opened.exitCode, 0u) << opened.output;
  EXPECT_EQ(ReadFileBytes(documents + L"old.pdf"), plain);
}

TEST_F(ProtectedFormat, StreamedFileOpensInOneCall) {
  const std::wstring documents = folder_ + L"documents\\";
  CreateDirectoryW(documents.c_str(), nullptr);
  const std::string plain = SamplePdf(12);
  PutFile(documents + L"new.pdf", plain);
  const ProcessResult sealed = Docseal({L"/encrypt", documents, L"/template", L"Confidential"});
  ASSERT_EQ(sealed.exitCode, 0u) << sealed.output;

  const std::string file = ReadFileBytes(documents + L"new.pdf");
  std::string policyText;
  std::string content;
  sealcore::ProtectionPolicy policy;
  ASSERT_TRUE(sealcore::ReadProtectedPdf(file, policyText, content));
  ASSERT_TRUE(sealcore::ParsePolicy(policyText, policy));
  EXPECT_EQ(file, sealcore::BuildProtectedPdf(policyText, content));
  const std::string store = ReadFileBytes(folder_ + L"store\\store.txt");
  const std::string record =
      "key\t" + std::string(policy.contentId.begin(), policy.contentId.end()) + "\t";
  const size_t at = store.find(record);
  ASSERT_NE(at, std::string::npos);
  const size_t begin = at + record.size();
  std::string blob;
  std::string key;
  std::string opened;
  ASSERT_TRUE(sealcore::FromHex(store.substr(begin, store.find('\n', begin) - begin), blob));
  ASSERT_TRUE(sealcore::UnprotectKey(blob, key));
  ASSERT_TRUE(sealcore::OpenContent(key, content, policyText, opened));
  EXPECT_EQ(opened, plain);
}

}  // namespace
