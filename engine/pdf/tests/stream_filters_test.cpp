/*
 * Tests the stream decoding path. It runs the ASCIIHex, ASCII85 and run-length decoders on literal
 * cases and checks the parameter checks of the Flate/LZW and fax decoders. It then loads streams
 * through CPDF_StreamContents, covering independent encoders' fixtures, image filters that end a
 * chain, failing filters, decrypted file-backed data, lent memory data and cut data. The second
 * namespace swaps the memory manager's system allocator for one that refuses large requests and
 * runs PDF_DecodeFilters under it.
 */
#include "pdf/stream_filters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/memory_stream.h"
#include "pdf/codec_access.h"
#include "pdf/stream_contents.h"
#include "test_support.h"

namespace {

using Decoder = uint32_t (*)(const uint8_t*, uint32_t, uint8_t**, uint32_t*);

struct Decoded {
  uint32_t consumed;
  std::string data;
};

// The decoder's return value is the count of input bytes consumed, or kPdfDecodeFailed; any output
// is copied into a string and the buffer freed with QX_Free.
Decoded RunDecoder(Decoder decoder, const std::string& input) {
  uint8_t* out = nullptr;
  uint32_t size = 0;
  Decoded result;
  result.consumed = decoder(reinterpret_cast<const uint8_t*>(input.data()),
                            static_cast<uint32_t>(input.size()), &out, &size);
  if (out) result.data.assign(reinterpret_cast<char*>(out), size);
  QX_Free(out, 0);
  return result;
}

class CodecFixture : public CodecManagerTest {};

TEST(StreamDecoders, TableOfCases) {
  const struct {
    const char* label;
    Decoder decoder;
    std::string input;
    uint32_t consumed;
    std::string output;
  } cases[] = {
      {"hex ten digits", PDF_AsciiHexDecode, "48656C6c6F>rest", 11, "Hello"},
      {"hex lone digit", PDF_AsciiHexDecode, "4>", 2, "\x40"},
      {"hex junk and space", PDF_AsciiHexDecode, "4 1\nx4\t2", 8, "AB"},
      {"hex no end", PDF_AsciiHexDecode, "414", 3, std::string("A\x40", 2)},
      {"hex empty", PDF_AsciiHexDecode, ">", 1, ""},
      {"a85 z", PDF_Ascii85Decode, "z~>", 3, std::string(4, '\0')},
      {"a85 two digits", PDF_Ascii85Decode, "5l~>", 4, "A"},
      {"a85 full group", PDF_Ascii85Decode, "87cURD]j7BEbo80~>", 17, "Hello world!"},
      {"a85 partial before z", PDF_Ascii85Decode, "87z", 3, std::string(4, '\0')},
      {"a85 no data", PDF_Ascii85Decode, "~>", 0, ""},
      {"a85 empty", PDF_Ascii85Decode, "", 0, ""},
      {"rl literal and repeat", PDF_RunLengthDecode,
       std::string("\x02"
                   "abc"
                   "\xFE"
                   "v"
                   "\x80",
                   7),
       7, "abcvvv"},
      {"rl cut literal", PDF_RunLengthDecode,
       std::string("\x04"
                   "ab",
                   3),
       3, std::string("ab\0\0\0", 5)},
      {"rl missing value", PDF_RunLengthDecode, std::string("\xFD", 1), 1, std::string(4, '\0')},
      {"rl data after end", PDF_RunLengthDecode,
       std::string("\x00"
                   "a"
                   "\x80"
                   "zz",
                   5),
       3, "a"},
  };
  for (const auto& c : cases) {
    const Decoded result = RunDecoder(c.decoder, c.input);
    EXPECT_EQ(result.consumed, c.consumed) << c.label;
    EXPECT_EQ(result.data, c.output) << c.label;
  }
  // Empty input is a failure for run-length, not an empty result.
  EXPECT_EQ(RunDecoder(PDF_RunLengthDecode, "").consumed, kPdfDecodeFailed);
}

TEST(StreamDecoders, RunLengthRefusesHugeOutput) {
  // 0x1400000 / 128 repeats of 128 bytes reach the limit exactly.
  std::string input;
  // Each "\x81x" pair repeats x 257 - 129 = 128 times, and 163840 pairs make 0x1400000 bytes.
  for (int i = 0; i < 0x1400000 / 128; ++i) input += "\x81x";
  EXPECT_EQ(RunDecoder(PDF_RunLengthDecode, input).consumed, kPdfDecodeFailed);
  // Dropping one pair leaves the output 128 bytes short of the limit, and it decodes in full.
  input.resize(input.size() - 2);
  EXPECT_EQ(RunDecoder(PDF_RunLengthDecode, input).data.size(), 0x1400000u - 128);
}

TEST_F(CodecFixture, FlateParametersAreChecked) {
  const struct {
    const char* params;
    bool rejected;
  } cases[] = {
      {"<< /Colors 3 /Columns 268435456 /BitsPerComponent 8 >>", true},
      {"<< /Colors -1 >>", true},
      {"<< /Columns -1 >>", true},
      {"<< /BitsPerComponent -8 >>", true},
      {"<< /Colors 65536 /Columns 65536 /BitsPerComponent 65536 >>", true},
      {"<< /Colors 3 /Columns 100 >>", false},
  };
  const std::string compressed = ReadFixture("filters/flate.raw");
  for (const auto& c : cases) {
    CPDF_Object* params = ParseObject(c.params);
    uint8_t* out = nullptr;
    uint32_t size = 0;
    const uint32_t result = PDF_FlateOrLzwDecode(
        false, reinterpret_cast<const uint8_t*>(compressed.data()),
        static_cast<uint32_t>(compressed.size()), CPDF_Object::GetDict(params), 0, &out, &size);
    EXPECT_EQ(result == kPdfDecodeFailed, c.rejected) << c.params;
    QX_Free(out, 0);
    CPDF_Object::Release(params);
  }
}

TEST_F(CodecFixture, FaxParametersAreChecked) {
  const uint8_t data[4] = {0, 0, 0, 0};
  const struct {
    const char* params;
    bool made;
  } cases[] = {
      {"<< /Columns 0 >>", false},
      {"<< /Columns 65536 >>", false},
      {"<< /Rows -1 >>", false},
      {"<< /K -1 /Columns 16 /Rows 70000 >>", true},  // rows above 0xFFFF become 0
      {nullptr, true},
  };
  for (const auto& c : cases) {
    CPDF_Object* params = c.params ? ParseObject(c.params) : nullptr;
    ICodec_ScanlineDecoder* decoder =
        PDF_CreateFaxDecoder(data, sizeof data, 16, 4, CPDF_Object::GetDict(params));
    EXPECT_EQ(decoder != nullptr, c.made) << (c.params ? c.params : "none");
    if (decoder && !c.params) {
      EXPECT_EQ(decoder->GetWidth(), 1728);
    }
    delete decoder;
    CPDF_Object::Release(params);
  }
}

// Each fixture is data written by zlib, binascii, base64, ghostscript or qpdf with the stream
// dictionary that describes it.
TEST_F(CodecFixture, DecodesWhatIndependentEncodersWrite) {
  // Each manifest name has .dict, .raw and .expected fixtures; at least ten are required.
  const auto names = FixtureLines("filters/manifest.txt");
  ASSERT_GE(names.size(), 10u);
  for (const std::string& name : names) {
    CPDF_Object* dict = ParseObject(ReadFixture("filters/" + name + ".dict"));
    ASSERT_NE(CPDF_Object::GetDict(dict), nullptr) << name;
    const std::string raw = ReadFixture("filters/" + name + ".raw");
    const std::string expected = ReadFixture("filters/" + name + ".expected");
    auto* data = static_cast<uint8_t*>(QX_Allocate(raw.size(), 0));
    std::memcpy(data, raw.data(), raw.size());
    CPDF_StreamObject* stream = CPDF_StreamObject::Create(data, static_cast<uint32_t>(raw.size()),
                                                          static_cast<CPDF_DictObject*>(dict));
    CPDF_StreamContents contents;
    // A full load decodes every filter, so no image encoding is left over.
    contents.Load(stream, false, 0, false);
    ASSERT_EQ(contents.GetSize(), expected.size()) << name;
    EXPECT_EQ(std::memcmp(contents.GetData(), expected.data(), expected.size()), 0) << name;
    EXPECT_TRUE(contents.GetImageEncoding().IsEmpty()) << name;
    CPDF_StreamContents raw_contents;
    // A raw load lends the stream's own bytes rather than copying them.
    raw_contents.Load(stream, true, 0, false);
    EXPECT_EQ(raw_contents.GetData(), stream->GetInMemoryData()) << name;
    CPDF_Object::Release(stream);
  }
}

// Builds a memory stream from dictionary text; at least one byte is allocated so empty data still
// gets a buffer.
CPDF_StreamObject* MakeStream(const std::string& dict_text, const std::string& bytes) {
  auto* data = static_cast<uint8_t*>(QX_Allocate(bytes.size() ? bytes.size() : 1, 0));
  std::memcpy(data, bytes.data(), bytes.size());
  return CPDF_StreamObject::Create(data, static_cast<uint32_t>(bytes.size()),
                                   CPDF_Object::GetDict(ParseObject(dict_text)));
}

TEST_F(CodecFixture, ImageFiltersEndTheChain) {
  // The hex step runs, but DCTDecode stops the chain and is reported with its parameters instead
  // of being applied.
  CPDF_StreamObject* stream = MakeStream(
      "<< /Filter [/ASCIIHexDecode /DCTDecode] /DecodeParms [null << /ColorTransform 0 >>] >>",
      "FFD8FFE0>");
  CPDF_StreamContents contents;
  contents.Load(stream, false, 0, false);
  EXPECT_EQ(contents.GetImageEncoding(), "DCTDecode");
  ASSERT_EQ(contents.GetSize(), 4u);
  EXPECT_EQ(Hex(contents.GetData(), 4), "ffd8ffe0");
  ASSERT_NE(contents.GetImageParams(), nullptr);
  EXPECT_EQ(contents.GetImageParams()->GetInteger("ColorTransform"), 0);
  CPDF_Object::Release(stream);

  const std::string flate = ReadFixture("filters/flate.raw");
  const std::string text = ReadFixture("filters/flate.expected");
  stream = MakeStream("<< /Filter /FlateDecode >>", flate);
  CPDF_StreamContents image;
  // With the last argument true, a Flate stream is left encoded and reported as its image
  // encoding.
  image.Load(stream, false, 0, true);
  EXPECT_EQ(image.GetImageEncoding(), "FlateDecode");
  EXPECT_EQ(image.GetSize(), flate.size());
  CPDF_StreamContents inflated;
  inflated.Load(stream, false, 0, false);
  EXPECT_EQ(inflated.GetSize(), text.size());
  EXPECT_TRUE(inflated.GetImageEncoding().IsEmpty());
  // TakeData hands over the buffer, leaving the contents empty; the caller frees it.
  uint8_t* taken = inflated.TakeData();
  EXPECT_EQ(inflated.GetSize(), 0u);
  QX_Free(taken, 0);
  CPDF_Object::Release(stream);

  const struct {
    const char* filter;
    const char* encoding;
  } stops[] = {{"/DCT", "DCTDecode"},
               {"/CCF", "CCITTFaxDecode"},
               {"/JBIG2Decode", "JBIG2Decode"},
               {"/NoSuchFilter", "NoSuchFilter"},
               {"[/Crypt /JPXDecode]", "JPXDecode"}};
  for (const auto& s : stops) {
    stream = MakeStream(std::string("<< /Filter ") + s.filter + " >>", "data");
    CPDF_StreamContents stopped;
    stopped.Load(stream, false, 0, false);
    EXPECT_EQ(stopped.GetImageEncoding(), s.encoding) << s.filter;
    EXPECT_EQ(stopped.GetSize(), 4u) << s.filter;
    CPDF_Object::Release(stream);
  }
}

TEST_F(CodecFixture, FailingFiltersKeepTheUndecodedBytes) {
  const struct {
    const char* dict;
  } cases[] = {{"<< /Filter 5 >>"},
               {"<< /Filter /LZWDecode >>"},
               {"<< /Filter /RunLengthDecode /Length 0 >>"},
               {"<< /Filter [/AHx /Fl] /DecodeParms [null << /Colors -3 >>] >>"}};
  for (const auto& c : cases) {
    // 0xFF 0xFF is no valid LZW code stream; an empty run-length input fails too.
    const std::string bytes = std::string(c.dict).find("RunLength") != std::string::npos
                                  ? std::string()
                                  : std::string("\xFF\xFF\xFF\xFF", 4);
    CPDF_StreamObject* stream = MakeStream(c.dict, bytes);
    CPDF_StreamContents contents;
    contents.Load(stream, false, 0, false);
    // A failing chain keeps the stream's undecoded bytes rather than partial output.
    EXPECT_EQ(contents.GetSize(), bytes.size()) << c.dict;
    CPDF_Object::Release(stream);
  }
}

// XORs every byte with the low byte of the object number, and counts the contexts it opened.
class XorDecryptor : public CPDF_StreamDecryptor {
 public:
  // Count of Start and Finish calls, so each load can be checked to open and close one context.
  int started = 0;
  int finished = 0;
  uint32_t SizeHint(uint32_t source_size) override { return source_size; }
  // The key is the low byte of the object number, and the returned context points at it.
  void* Start(uint32_t objnum, int generation) override {
    ++started;
    key_ = static_cast<uint8_t>(objnum);
    EXPECT_EQ(generation, 3);
    return &key_;
  }
  bool DecryptBlock(void* context, const uint8_t* data, uint32_t size,
                    CQX_GrowBuffer& out) override {
    // XOR with the key undoes the encryption applied to the fixture bytes.
    for (uint32_t i = 0; i < size; ++i) out.AppendByte(data[i] ^ *static_cast<uint8_t*>(context));
    return true;
  }
  bool Finish(void*, CQX_GrowBuffer&) override {
    ++finished;
    return true;
  }

 private:
  uint8_t key_ = 0;
};

// Streams whose bytes lie in the document file, encrypted, then filtered.
TEST_F(CodecFixture, FileDataIsReadDecryptedAndDecoded) {
  const std::string hex = "48656c6c6f>";
  // The 17-byte prefix places the encrypted hex at offset 17, where SetFileData points.
  std::string file = "%PDF-junk-before|";
  for (char c : hex) file += static_cast<char>(c ^ 0x2A);
  file += "|after";
  auto* source = new CQX_MemoryStream(&file[0], static_cast<int>(file.size()), false, nullptr);
  XorDecryptor decryptor;
  for (bool raw : {false, true}) {
    CPDF_StreamObject* stream = MakeStream("<< /Filter /AHx >>", "");
    // The low byte of 0x12A is 0x2A, the key used to encrypt the file bytes.
    stream->SetObjNum(0x12A);
    stream->SetFileData(source, 17, static_cast<uint32_t>(hex.size()), 3);
    stream->SetDecryptor(&decryptor);
    CPDF_StreamContents contents;
    contents.Load(stream, raw, 0, false);
    const std::string data(reinterpret_cast<const char*>(contents.GetData()), contents.GetSize());
    // A raw load still decrypts but does not decode, giving back the hex text.
    EXPECT_EQ(data, raw ? hex : "Hello");
    EXPECT_TRUE(contents.OwnsData());
    stream->SetObjNum(0);
    CPDF_Object::Release(stream);
  }
  // One context per load, two loads in all.
  EXPECT_EQ(decryptor.started, 2);
  EXPECT_EQ(decryptor.finished, 2);

  // A range beyond the file gives no data rather than stale bytes.
  CPDF_StreamObject* cut = MakeStream("<< >>", "");
  // The file is 34 bytes, so 100 bytes from offset 20 run past its end.
  cut->SetFileData(source, 20, 100, 0);
  CPDF_StreamContents nothing;
  nothing.Load(cut, false, 0, false);
  EXPECT_EQ(nothing.GetData(), nullptr);
  EXPECT_EQ(nothing.GetSize(), 0u);
  CPDF_Object::Release(cut);
  source->Release();
}

TEST_F(CodecFixture, UnfilteredMemoryDataIsLentNotCopied) {
  CPDF_StreamObject* stream = MakeStream("<< /Length 3 >>", "abc");
  CPDF_StreamContents contents;
  contents.Load(stream, false, 0, false);
  EXPECT_FALSE(contents.OwnsData());
  EXPECT_EQ(contents.GetData(), stream->GetInMemoryData());
  // Lent data is copied by TakeData, and the contents keep lending the stream's bytes.
  uint8_t* copy = contents.TakeData();
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, stream->GetInMemoryData());
  EXPECT_EQ(std::memcmp(copy, "abc", 3), 0);
  EXPECT_EQ(contents.GetSize(), 3u);  // still lent
  QX_Free(copy, 0);
  CPDF_Object::Release(stream);
  CPDF_StreamContents empty;
  // A null stream loads as empty.
  empty.Load(nullptr, false, 0, false);
  EXPECT_EQ(empty.GetData(), nullptr);
  EXPECT_EQ(empty.GetSize(), 0u);
}

// Truncating encoded data anywhere must never crash a decoder or the chain.
TEST_F(CodecFixture, TruncatedDataNeverCrashes) {
  for (const std::string& name : FixtureLines("filters/manifest.txt")) {
    const std::string dict_text = ReadFixture("filters/" + name + ".dict");
    const std::string raw = ReadFixture("filters/" + name + ".raw");
    // Steps of 1 + size / 40 give about forty cuts per fixture, starting with no data at all.
    for (size_t cut = 0; cut < raw.size(); cut += 1 + raw.size() / 40) {
      CPDF_StreamObject* stream = MakeStream(dict_text, raw.substr(0, cut));
      CPDF_StreamContents contents;
      contents.Load(stream, false, 0, false);
      CPDF_Object::Release(stream);
    }
  }
}

}  // namespace

namespace {

// Refuses every request above a megabyte, as a heap that has run out would.
QX_SystemAllocator g_refusing;
// Forwards requests up to 1 MiB to the default system allocator and refuses larger ones.
void* RefuseLarge(QX_SystemAllocator*, QX_SIZE size, QX_DWORD flags) {
  if (size > (1u << 20)) return nullptr;
  return QX_GetDefaultSystemAllocator()->Allocate(QX_GetDefaultSystemAllocator(), size, flags);
}
// Same limit for tagged requests; the tag arguments are dropped.
void* RefuseLargeTagged(QX_SystemAllocator* table, QX_SIZE size, QX_DWORD flags, const char*, int) {
  return RefuseLarge(table, size, flags);
}

// Runs PDF_DecodeFilters and copies the output into out only when it returns nonzero with data.
int DecodeChain(const std::string& filters, const std::string& data, uint32_t estimate,
                std::string* out) {
  CPDF_Object* dict = ParseObject(filters);
  uint8_t* decoded = nullptr;
  uint32_t size = 0;
  CQX_ByteStr encoding;
  CPDF_DictObject* params = nullptr;
  const auto* source = reinterpret_cast<const uint8_t*>(data.data());
  const int result = PDF_DecodeFilters(source, static_cast<uint32_t>(data.size()),
                                       static_cast<CPDF_DictObject*>(dict), &decoded, &size,
                                       &encoding, &params, estimate, false);
  if (result && decoded) out->assign(reinterpret_cast<char*>(decoded), size);
  // When nothing is decoded the output may be the input itself, which must not be freed.
  if (decoded != source) QX_Free(decoded, 0);
  CPDF_Object::Destroy(dict);
  return result;
}

}  // namespace

TEST_F(CodecFixture, FlateStepWithoutMemoryFailsTheChain) {
  const std::string flate = ReadFixture("filters/flate.raw");
  const std::string text = ReadFixture("filters/flate.expected");
  std::string out;
  // With normal memory the chain decodes fully and returns 1.
  ASSERT_EQ(DecodeChain("<< /Filter [/FlateDecode] >>", flate, 5000000, &out), 1);
  EXPECT_EQ(out, text);

  QX_MemoryManager* manager = QX_GetDefaultMemoryManager();
  QX_SystemAllocator* saved = manager->system;
  g_refusing = *saved;
  g_refusing.Allocate = &RefuseLarge;
  g_refusing.AllocateTagged = &RefuseLargeTagged;
  CPDF_Object* dict = ParseObject("<< /Filter /FlateDecode >>");
  // The stream's bytes are allocated before the swap, so they come from the normal allocator.
  auto* bytes = static_cast<uint8_t*>(QX_Allocate(flate.size(), 0));
  std::memcpy(bytes, flate.data(), flate.size());
  CPDF_StreamObject* stream = CPDF_StreamObject::Create(bytes, static_cast<uint32_t>(flate.size()),
                                                        static_cast<CPDF_DictObject*>(dict));
  // From here every request over 1 MiB is refused.
  manager->system = &g_refusing;
  out = "unchanged";
  const int result = DecodeChain("<< /Filter [/FlateDecode] >>", flate, 5000000, &out);
  // The stream keeps its undecoded bytes.
  CPDF_StreamContents contents;
  contents.Load(stream, false, 5000000, false);
  // The allocator is restored before any ASSERT can return early and leave it in place.
  manager->system = saved;
  EXPECT_EQ(result, 0);
  // The failed chain returns 0 and leaves out untouched.
  EXPECT_EQ(out, "unchanged");
  ASSERT_EQ(contents.GetSize(), flate.size());
  EXPECT_EQ(std::memcmp(contents.GetData(), flate.data(), flate.size()), 0);
  CPDF_Object::Destroy(stream);
}
