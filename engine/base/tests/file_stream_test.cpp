/*
 * Tests the file stream layer: readable, writable and read-write streams opened by narrow or wide
 * paths, their byte ranges, bounds-checked and chunked reads, reference counting, and the raw file
 * access object beneath them. A fixture gives each test an empty folder under the system temporary
 * folder. It also supplies helpers that build narrow, wide and std::filesystem paths to names in
 * that folder. Files are written and read back with standard streams, so results are checked
 * independently of the code under test. A stream is used through IQX_FileRead and IQX_FileWrite
 * pointers to the same object, and each reference is given back with Release.
 */
#include "base/file_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "counting_allocator.h"

namespace {

namespace fs = std::filesystem;
using WidePath = std::basic_string<QX_WCHAR>;

// Each test works in a folder of its own under the system's temporary folder.
class FileStreamTest : public ::testing::Test {
 protected:
  // The folder name joins suite and test names so that tests do not share files.
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    folder_ = fs::temp_directory_path() /
              (std::string("qx_stream_") + info->test_suite_name() + "_" + info->name());
    // Removing the folder first clears leftovers from a run that stopped before TearDown.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override {
    // The error_code overload keeps a failed removal from throwing during TearDown.
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  // u8path reads the name as UTF-8, so a non-ASCII name means the same characters whatever the
  // system's narrow encoding.
  fs::path PathOf(const std::string& name) const { return folder_ / fs::u8path(name); }
  std::string Narrow(const std::string& name) const { return PathOf(name).string(); }
  // Converts the path to UTF-16 and copies each code unit into a QX_WCHAR string for the wide
  // entry points.
  WidePath Wide(const std::string& name) const {
    const std::u16string units = PathOf(name).u16string();
    return WidePath(units.begin(), units.end());
  }

  void WriteFile(const std::string& name, const std::string& bytes) const {
    std::ofstream out(PathOf(name), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  std::string ReadFile(const std::string& name) const {
    std::ifstream in(PathOf(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // Cycles a to z, so each byte's value tells its offset modulo 26 and a read from the wrong place
  // shows up.
  static std::string Digits(size_t n) {
    std::string text;
    for (size_t i = 0; i < n; ++i) text += static_cast<char>('a' + i % 26);
    return text;
  }

  fs::path folder_;
};

TEST_F(FileStreamTest, MissingFileIsNotReadable) {
  EXPECT_EQ(QX_OpenReadableFile(Narrow("missing.bin").c_str()), nullptr);
  EXPECT_EQ(QX_OpenReadableFile(Wide("missing.bin").c_str()), nullptr);
  // Opening for reading must not create the file as a side effect.
  EXPECT_FALSE(fs::exists(PathOf("missing.bin")));
}

TEST_F(FileStreamTest, WritableFileIsTruncated) {
  WriteFile("old.bin", "0123456789");
  IQX_FileWrite* out = QX_OpenWritableFile(Narrow("old.bin").c_str());
  ASSERT_NE(out, nullptr);
  // Size is 0 right after opening, which shows the ten old bytes were dropped at open and not on
  // the first write.
  EXPECT_EQ(out->Size(), 0);
  EXPECT_TRUE(out->Append("xy", 2));
  EXPECT_TRUE(out->Append("z", 1));
  EXPECT_TRUE(out->Flush());
  out->Release();
  EXPECT_EQ(ReadFile("old.bin"), "xyz");
}

// The same round trip through narrow and wide paths, with a name outside ASCII on the wide side.
TEST_F(FileStreamTest, RoundTripThroughBothPathKinds) {
  const std::string data = Digits(1000);
  for (bool wide : {false, true}) {
    const std::string name = wide ? u8"wide-\u00fc\u20ac.bin" : "narrow.bin";
    IQX_FileStream* stream = wide ? QX_OpenFileStream(Wide(name).c_str(), 0, nullptr)
                                  : QX_OpenFileStream(Narrow(name).c_str(), 0, nullptr);
    ASSERT_NE(stream, nullptr) << name;
    EXPECT_TRUE(stream->WriteAt(data.data(), 0, 1000));
    // Overwrites three bytes in the middle without moving the end, so the size stays 1000.
    EXPECT_TRUE(stream->WriteAt("XYZ", 500, 3));
    EXPECT_EQ(stream->Size(), 1000);
    std::string back(1000, '\0');
    EXPECT_TRUE(stream->ReadAt(&back[0], 0, 1000));
    std::string expected = data;
    expected.replace(500, 3, "XYZ");
    EXPECT_EQ(back, expected);
    stream->Release();
    // The file is read back with a separate standard stream, so Release must already have written
    // everything out.
    EXPECT_EQ(ReadFile(name), expected);
    // Mode 0 opens the existing file without emptying it.
    IQX_FileStream* again = wide ? QX_OpenFileStream(Wide(name).c_str(), 0, nullptr)
                                 : QX_OpenFileStream(Narrow(name).c_str(), 0, nullptr);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->Size(), 1000);
    again->Release();
  }
}

TEST_F(FileStreamTest, RangeRestrictsReading) {
  const std::string data = Digits(25);
  WriteFile("range.bin", data);
  IQX_FileRead* in = QX_OpenReadableFile(Narrow("range.bin").c_str());
  ASSERT_NE(in, nullptr);
  // Ranges are offset and length and must lie inside the 25 bytes. 10 plus 20 ends at 30, negative
  // values are refused, and INT32_MAX plus 1 must not wrap into an accepted range.
  EXPECT_FALSE(in->SetRange(10, 20));
  EXPECT_FALSE(in->SetRange(-1, 5));
  EXPECT_FALSE(in->SetRange(5, -1));
  EXPECT_FALSE(in->SetRange(INT32_MAX, 1));
  // Bytes 5 to 24 of the file become the whole stream. Range offsets count from file byte 5, and
  // the position starts at 0.
  ASSERT_TRUE(in->SetRange(5, 20));
  EXPECT_EQ(in->Size(), 20);
  EXPECT_EQ(in->Position(), 0);
  char buffer[64] = {};
  // Range offset 15 is file byte 20. Six bytes would end at 26 and are refused, while five end
  // exactly at 25.
  EXPECT_FALSE(in->ReadAt(buffer, 15, 6));
  EXPECT_TRUE(in->ReadAt(buffer, 15, 5));
  EXPECT_EQ(std::string(buffer, 5), data.substr(20, 5));
  // Setting the range again puts the position back at its start, so ReadNext returns all 20 bytes.
  ASSERT_TRUE(in->SetRange(5, 20));
  EXPECT_EQ(in->ReadNext(buffer, 64), 20);
  EXPECT_EQ(std::string(buffer, 20), data.substr(5, 20));
  EXPECT_TRUE(in->AtEnd());
  // At the end of the range, ReadNext gives 0 rather than failing.
  EXPECT_EQ(in->ReadNext(buffer, 64), 0);
  in->ClearRange();
  EXPECT_EQ(in->Size(), 25);
  in->Release();
}

// A read that starts inside the file but would run past its end fails as a whole.
TEST_F(FileStreamTest, ReadPastTheEndFails) {
  WriteFile("short.bin", Digits(100));
  IQX_FileRead* in = QX_OpenReadableFile(Wide("short.bin").c_str());
  ASSERT_NE(in, nullptr);
  std::vector<char> buffer(200);
  const struct {
    int offset, n;
    bool ok;
  } cases[] = {{90, 10, true}, {90, 11, false},       {0, 100, true},       {0, 101, false},
               {99, 1, true},  {100, 1, false},       {-1, 5, false},       {5, 0, false},
               {5, -3, false}, {INT32_MAX, 1, false}, {1, INT32_MAX, false}};
  // Zero and negative counts fail as well as overruns. Both INT32_MAX cases check that offset plus
  // count does not wrap.
  for (const auto& c : cases)
    EXPECT_EQ(in->ReadAt(buffer.data(), c.offset, c.n), c.ok) << c.offset << "+" << c.n;
  // Reading on from the current position returns what is left.
  ASSERT_TRUE(in->ReadAt(buffer.data(), 90, 5));
  EXPECT_EQ(in->ReadNext(buffer.data(), 50), 5);
  EXPECT_TRUE(in->AtEnd());
  in->Release();
}

TEST_F(FileStreamTest, AppendWithRangeWritesAfterTheRange) {
  WriteFile("append.bin", "0123456789");
  IQX_FileStream* stream = QX_OpenFileStream(Narrow("append.bin").c_str(), 0, nullptr);
  ASSERT_NE(stream, nullptr);
  ASSERT_TRUE(stream->SetRange(2, 3));
  // Append belongs to the writing interface, reached by converting the stream pointer.
  IQX_FileWrite* out = stream;
  // The range covers bytes 2 to 4, so the append lands at file offset 5. It overwrites 5 and 6
  // instead of growing the file.
  EXPECT_TRUE(out->Append("ab", 2));
  stream->Release();
  EXPECT_EQ(ReadFile("append.bin"), "01234ab789");
}

// Reads above 32 MiB go to the system in pieces; a sparse file gives the size without the disk.
TEST_F(FileStreamTest, LargeReadsAcrossTheChunkSize) {
  // Two whole chunks plus 0x1234 bytes, so a full read crosses two chunk boundaries and ends in a
  // partial chunk.
  const int size = 2 * QX_FILE_READ_CHUNK + 0x1234;
  { std::ofstream create(PathOf("sparse.bin"), std::ios::binary); }
  // resize_file fills the new length with zeros.
  fs::resize_file(PathOf("sparse.bin"), size);
  // Marks sit on the first byte, on both sides of the first chunk boundary, just past the second
  // boundary, and on the last byte.
  const int marks[] = {0, QX_FILE_READ_CHUNK - 1, QX_FILE_READ_CHUNK, 2 * QX_FILE_READ_CHUNK + 7,
                       size - 1};
  {
    std::fstream out(PathOf("sparse.bin"), std::ios::binary | std::ios::in | std::ios::out);
    for (int mark : marks) {
      out.seekp(mark);
      // Each mark is 0x40 plus the low six bits of its offset, so neighbouring marks differ and a
      // shifted read does not match.
      out.put(static_cast<char>(0x40 + (mark & 0x3F)));
    }
  }
  IQX_FileRead* in = QX_OpenReadableFile(Narrow("sparse.bin").c_str());
  ASSERT_NE(in, nullptr);
  ASSERT_EQ(in->Size(), size);
  // Sixteen spare bytes prefilled with 0xEE catch any write beyond the requested length.
  std::vector<unsigned char> buffer(static_cast<size_t>(size) + 16, 0xEE);
  ASSERT_TRUE(in->ReadAt(buffer.data(), 0, size));
  for (int mark : marks) EXPECT_EQ(buffer[mark], 0x40 + (mark & 0x3F)) << mark;
  // Byte 1 was never written and must read as zero.
  EXPECT_EQ(buffer[1], 0);
  EXPECT_EQ(buffer[size], 0xEE) << "nothing beyond the request is written";
  EXPECT_FALSE(in->ReadAt(buffer.data(), 1, size)) << "one byte too many";

  // ReadNext asking for more than is left gets the rest, also through the chunked path.
  ASSERT_TRUE(in->SetRange(3, size - 3));
  std::fill(buffer.begin(), buffer.end(), 0xEE);
  EXPECT_EQ(in->ReadNext(buffer.data(), size), size - 3);
  EXPECT_EQ(buffer[QX_FILE_READ_CHUNK - 4], 0x40 + ((QX_FILE_READ_CHUNK - 1) & 0x3F));
  in->ClearRange();
  // After this two-byte read the position is QX_FILE_READ_CHUNK + 1. The rest is size -
  // QX_FILE_READ_CHUNK - 1 bytes, and the mark at 2 * QX_FILE_READ_CHUNK + 7 lands at index
  // QX_FILE_READ_CHUNK + 6.
  ASSERT_TRUE(in->ReadAt(buffer.data(), QX_FILE_READ_CHUNK - 1, 2));
  EXPECT_EQ(buffer[0], 0x40 + ((QX_FILE_READ_CHUNK - 1) & 0x3F));
  EXPECT_EQ(in->ReadNext(buffer.data(), size), size - QX_FILE_READ_CHUNK - 1);
  EXPECT_EQ(buffer[QX_FILE_READ_CHUNK + 6], 0x40 + ((2 * QX_FILE_READ_CHUNK + 7) & 0x3F));
  in->Release();
}

// Every stream and access object comes from the allocator and goes back to it at the last Release.
TEST_F(FileStreamTest, ReferenceCountingAndRelease) {
  CountingAllocator allocator;
  IQX_FileStream* stream =
      QX_OpenFileStream(Narrow("counted.bin").c_str(), QX_FILEMODE_TRUNCATE, &allocator);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(allocator.outstanding, 2) << "the access object and the stream";
  // AddRef returns the same object and adds a reference. The writer's Release then leaves both
  // blocks alive, and only the reader's Release frees them.
  EXPECT_EQ(stream->AddRef(), stream);
  IQX_FileRead* reader = stream;
  IQX_FileWrite* writer = stream;
  EXPECT_TRUE(writer->Append("abc", 3));
  writer->Release();
  EXPECT_EQ(allocator.outstanding, 2);
  char back[3];
  EXPECT_TRUE(reader->ReadAt(back, 0, 3));
  reader->Release();
  EXPECT_EQ(allocator.outstanding, 0);
  // The file was closed: it can be removed and written again.
  EXPECT_TRUE(fs::remove(PathOf("counted.bin")));
  // One request is granted, for the access object, and the stream's own request is refused.
  allocator.fail_after = 1;
  EXPECT_EQ(QX_OpenFileStream(Narrow("counted.bin").c_str(), QX_FILEMODE_TRUNCATE, &allocator),
            nullptr);
  EXPECT_EQ(allocator.outstanding, 0) << "a stream that cannot be made releases its access object";
}

TEST_F(FileStreamTest, FileAccessContract) {
  // The access object is used directly here, with no stream. While closed it reports 0 for sizes
  // and counts and -1 for positions.
  IQXCRT_FileAccess* access = QX_NewFileAccess(nullptr);
  ASSERT_NE(access, nullptr);
  char byte;
  EXPECT_EQ(access->Size(), 0);
  EXPECT_EQ(access->Tell(), -1);
  EXPECT_EQ(access->Seek(0), -1);
  EXPECT_EQ(access->Read(&byte, 1), 0);
  EXPECT_EQ(access->Write("x", 1), 0);
  EXPECT_FALSE(access->Flush());
  const std::string path = Narrow("access.bin");
  // A zero byte inside the given length makes the path fail rather than being cut short there. A
  // length of 0 fails too.
  const std::string with_zero = path + std::string(1, '\0') + "x";
  EXPECT_FALSE(access->OpenNarrow(with_zero.data(), with_zero.size(), QX_FILEMODE_TRUNCATE));
  EXPECT_FALSE(access->OpenNarrow(path.data(), 0, QX_FILEMODE_TRUNCATE));
  ASSERT_TRUE(access->OpenNarrow(path.data(), path.size(), QX_FILEMODE_TRUNCATE));
  EXPECT_FALSE(access->OpenNarrow(path.data(), path.size(), QX_FILEMODE_TRUNCATE))
      << "already open";
  EXPECT_EQ(access->Write("hello world", 11), 11);
  EXPECT_EQ(access->Tell(), 11);
  EXPECT_EQ(access->Seek(6), 6);
  char buffer[8] = {};
  EXPECT_EQ(access->Read(buffer, 8), 5);
  EXPECT_EQ(std::string(buffer, 5), "world");
  // ReadAt takes buffer, count and offset. Four bytes at offset 11 of an 11-byte file give 0,
  // while four at offset 2 give all 4.
  EXPECT_EQ(access->ReadAt(buffer, 4, 11), 0) << "offset at the end";
  EXPECT_EQ(access->ReadAt(buffer, 4, 2), 4);
  EXPECT_EQ(access->WriteAt("J", 1, 0), 1);
  // Truncating to 5 keeps hello with its first letter replaced, so the file ends as Jello.
  EXPECT_TRUE(access->Truncate(5));
  EXPECT_EQ(access->Size(), 5);
  EXPECT_TRUE(access->Flush());
  access->Close();
  EXPECT_EQ(access->Size(), 0);
  // Release is passed nullptr, the same allocator argument QX_NewFileAccess was given.
  access->Release(nullptr);
  EXPECT_EQ(ReadFile("access.bin"), "Jello");
}

}  // namespace
