// Protecting and opening large files: byte for byte across the chunk boundaries, memory that does
// not grow with the file, and a failure midway (a full disk, a killed process) that loses nothing.
#include "process_runner.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

using testing_support::ProcessResult;
using testing_support::ReadFileBytes;
using testing_support::RunProcess;
using testing_support::ScopedEnvironment;

constexpr size_t kLibraryChunk = 1u << 20;

std::wstring NewFolder(const std::wstring& name) {
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  const std::wstring folder = std::wstring(temp) + L"sealcore_large_" +
                              std::to_wstring(GetCurrentProcessId()) + L"_" + name + L"\\";
  CreateDirectoryW(folder.c_str(), nullptr);
  return folder;
}

// A PDF of the given size: a header, then bytes with no name in them that the inspection reads.
// Made and checked a piece at a time, so that even the largest is never held whole.
class SampleContent {
 public:
  explicit SampleContent(uint64_t size) : size_(size) {}

  bool Write(const std::wstring& path) const {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    bool ok = true;
    ForEachPiece([&](const std::string& piece) {
      DWORD written = 0;
      ok = ok &&
           WriteFile(file, piece.data(), static_cast<DWORD>(piece.size()), &written, nullptr) &&
           written == piece.size();
    });
    CloseHandle(file);
    return ok;
  }

  // True when the file holds exactly this content.
  bool Matches(const std::wstring& path) const {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size = {};
    bool same = GetFileSizeEx(file, &size) && static_cast<uint64_t>(size.QuadPart) == size_;
    std::string read;
    ForEachPiece([&](const std::string& piece) {
      read.resize(piece.size());
      DWORD got = 0;
      same = same && ReadFile(file, &read[0], static_cast<DWORD>(read.size()), &got, nullptr) &&
             got == piece.size() && read == piece;
    });
    CloseHandle(file);
    return same;
  }

 private:
  template <typename Visit>
  void ForEachPiece(Visit visit) const {
    std::mt19937 random(static_cast<unsigned>(size_));
    std::string piece;
    for (uint64_t done = 0; done < size_;) {
      piece.assign(static_cast<size_t>(std::min<uint64_t>(size_ - done, 1u << 22)), '\0');
      for (char& ch : piece) {
        ch = static_cast<char>(random());
        if (ch == '/') ch = '.';
      }
      if (done == 0)
        piece.replace(0, std::min<size_t>(9, piece.size()), "%PDF-1.7\n", 0,
                      std::min<size_t>(9, piece.size()));
      visit(piece);
      done += piece.size();
    }
  }

  uint64_t size_;
};

bool Exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool IsProtected(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  std::string head(2048, '\0');
  DWORD read = 0;
  ReadFile(file, &head[0], static_cast<DWORD>(head.size()), &read, nullptr);
  CloseHandle(file);
  return head.find("/Type /QuvexRMSPolicy") != std::string::npos;
}

class LargeFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    folder_ = NewFolder(std::wstring(name.begin(), name.end()));
    documents_ = folder_ + L"documents\\";
    CreateDirectoryW(documents_.c_str(), nullptr);
    store_ = std::make_unique<ScopedEnvironment>(L"SEALCORE_STORE", folder_ + L"store");
  }
  ProcessResult Docseal(const std::vector<std::wstring>& arguments) {
    return RunProcess(testing_support::ProgramFolder() + L"docseal.exe", arguments);
  }
  ProcessResult Encrypt() {
    return Docseal({L"/encrypt", documents_, L"/template", L"Confidential"});
  }
  ProcessResult Decrypt() { return Docseal({L"/decrypt", documents_}); }
  std::wstring Leftover(const std::wstring& path) const { return path + L".sealcore-new"; }

  std::wstring folder_;
  std::wstring documents_;
  std::unique_ptr<ScopedEnvironment> store_;
};

TEST_F(LargeFiles, RoundTripsAcrossChunkBoundariesByteForByte) {
  const uint64_t sizes[] = {
      5, 9, kLibraryChunk - 1, kLibraryChunk, kLibraryChunk + 1, 3 * kLibraryChunk + 7};
  for (uint64_t size : sizes)
    ASSERT_TRUE(SampleContent(size).Write(documents_ + std::to_wstring(size) + L".pdf"));
  const ProcessResult sealed = Encrypt();
  EXPECT_EQ(sealed.exitCode, 0u) << sealed.output;
  for (uint64_t size : sizes)
    EXPECT_TRUE(IsProtected(documents_ + std::to_wstring(size) + L".pdf"));
  const ProcessResult opened = Decrypt();
  EXPECT_EQ(opened.exitCode, 0u) << opened.output;
  for (uint64_t size : sizes) {
    EXPECT_TRUE(SampleContent(size).Matches(documents_ + std::to_wstring(size) + L".pdf")) << size;
    EXPECT_FALSE(Exists(Leftover(documents_ + std::to_wstring(size) + L".pdf")));
  }
}

TEST_F(LargeFiles, FullDiskMidwayLeavesTheFileAsItWas) {
  const SampleContent content(5 * kLibraryChunk + 3);
  const std::wstring path = documents_ + L"a.pdf";
  ASSERT_TRUE(content.Write(path));
  {
    // The third chunk cannot be written: protecting fails and the original stays.
    ScopedEnvironment fault(L"SEALCORE_FAULT", L"Stream.write#3=0x80050225");
    EXPECT_EQ(Encrypt().exitCode, 1u);
    EXPECT_TRUE(content.Matches(path));
    EXPECT_FALSE(Exists(Leftover(path)));
  }
  ASSERT_EQ(Encrypt().exitCode, 0u);
  std::string protectedBytes = ReadFileBytes(path);
  {
    ScopedEnvironment fault(L"SEALCORE_FAULT", L"Stream.write#3=0x80050225");
    EXPECT_EQ(Decrypt().exitCode, 1u);
    EXPECT_EQ(ReadFileBytes(path), protectedBytes);
    EXPECT_FALSE(Exists(Leftover(path)));
  }
  EXPECT_EQ(Decrypt().exitCode, 0u);
  EXPECT_TRUE(content.Matches(path));
}

constexpr uint64_t kLargeFile = 300ull << 20;

TEST_F(LargeFiles, MemoryDoesNotGrowWithTheFile) {
  const SampleContent content(kLargeFile);
  const std::wstring path = documents_ + L"large.pdf";
  ASSERT_TRUE(content.Write(path));
  const ProcessResult probe =
      RunProcess(testing_support::ProgramFolder() + L"sealcore_memory_probe.exe", {path});
  ASSERT_EQ(probe.exitCode, 0u) << probe.output;
  unsigned long long start = 0, sealing = 0, opening = 0;
  ASSERT_EQ(
      std::sscanf(probe.output.c_str(), "protect=%*x open=%*x start=%llu sealing=%llu opening=%llu",
                  &start, &sealing, &opening),
      3)
      << probe.output;
  EXPECT_GT(start, 0u);
  EXPECT_LT(sealing - start, 64ull << 20) << probe.output;
  EXPECT_LT(opening - start, 64ull << 20) << probe.output;
  std::printf("%s", probe.output.c_str());
  EXPECT_TRUE(content.Matches(path));
}

TEST_F(LargeFiles, KilledProcessLeavesTheFileAndTheNextRunCleansUp) {
  const SampleContent content(kLargeFile);
  const std::wstring path = documents_ + L"large.pdf";
  ASSERT_TRUE(content.Write(path));
  using testing_support::QuoteArgument;
  std::wstring line = QuoteArgument(testing_support::ProgramFolder() + L"docseal.exe") +
                      L" /encrypt " + QuoteArgument(documents_) + L" /template Confidential";
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  ASSERT_TRUE(CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                             nullptr, &startup, &process));
  // Stopped once the new file has grown beside the original, long before it is complete.
  WIN32_FILE_ATTRIBUTE_DATA data = {};
  for (int wait = 0; wait < 6000; ++wait) {
    if (GetFileAttributesExW(Leftover(path).c_str(), GetFileExInfoStandard, &data) &&
        data.nFileSizeLow >= (16u << 20))
      break;
    Sleep(5);
  }
  const bool stillRunning = WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT;
  TerminateProcess(process.hProcess, 9);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD exitCode = 0;
  GetExitCodeProcess(process.hProcess, &exitCode);
  std::printf("leftover size %lu exit %lu\n", data.nFileSizeLow, exitCode);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  ASSERT_TRUE(stillRunning) << "docseal finished before it could be stopped";
  EXPECT_TRUE(content.Matches(path));

  // The next run removes what the stopped one left, protects, and the file opens again.
  const ProcessResult sealed = Encrypt();
  EXPECT_EQ(sealed.exitCode, 0u) << sealed.output;
  EXPECT_FALSE(Exists(Leftover(path)));
  EXPECT_TRUE(IsProtected(path));
  const ProcessResult opened = Decrypt();
  EXPECT_EQ(opened.exitCode, 0u) << opened.output;
  EXPECT_TRUE(content.Matches(path));
}

}  // namespace
