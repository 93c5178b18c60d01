/*
 * Tests the font mapper and font manager against a recorded system font source. Covered are the
 * MapFont requests a substitution makes and the family, flags, weight, angle and charset that
 * result, and how installed names are enumerated and normalised. Also covered are how faces from
 * the source are cached and reference counted, collection members included, and what the built-in
 * faces carry. Each fixture test creates the graphics module in SetUp and destroys it in TearDown,
 * so the mapper, its installed names, its face cache and any source set on it last for one test
 * only. The TrueType bytes are read once per suite and shared by pointer with every source, and a
 * test skips when they are missing. The FreeType stream and memory hooks, and the lock order
 * between mapping and outline loading, are checked through the same module.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/file_stream.h"
#include "base/stream_interfaces.h"
#include "font_expected.h"
#include "graphics/font_manager.h"
#include "graphics/font_mapper.h"
#include "graphics/ft_system.h"
#include "graphics/graphics_module.h"
#include "graphics/loaded_font.h"
#include "graphics/path_points.h"
#include "graphics/system_font_info.h"
#include "mutex_probe.h"

#include FT_MULTIPLE_MASTERS_H

namespace {

// Returns an empty vector for a missing file, an empty file or a failed read, and the suite's
// callers take empty as absent fonts and skip.
std::vector<uint8_t> ReadWhole(const char* path) {
  std::vector<uint8_t> bytes;
  IQX_FileRead* file = QX_OpenReadableFile(path);
  if (!file) return bytes;
  bytes.resize(file->Size());
  if (bytes.empty() || !file->ReadAt(bytes.data(), 0, static_cast<int>(bytes.size())))
    bytes.clear();
  file->Release();
  return bytes;
}

// A system font source of the tests' own: a few installed families backed by free font files, and
// the standard-name mapping a real source carries.
class TestFontSource : public IQX_SystemFontInfo {
 public:
  // Per-family data; the same bytes can be listed under several names, as InstallSource does.
  struct Installed {
    const char* name;
    int charset;
    const std::vector<uint8_t>* data;
    // A collection member reports the collection under 'ttcf' and its own size as the whole file.
    const std::vector<uint8_t>* collection = nullptr;
    uint32_t member_size = 0;
    const std::vector<uint8_t>* name_table = nullptr;
  };
  // The handle that GetFont and MapFont return; each one is freshly allocated and is freed only
  // through DeleteFont.
  struct Font {
    const Installed* installed;
  };

  explicit TestFontSource(std::vector<Installed> fonts) : fonts_(std::move(fonts)) {}

  // The object deletes itself on Release. Once it is given to SetSystemFontInfo, the test only
  // reads its fields and never deletes it.
  void Release() override { delete this; }
  // Counts each call so a test can prove the mapper enumerates once. Every family is reported in
  // list order.
  int EnumFonts(CQX_FontMapper* mapper) override {
    ++enumerations;
    for (const Installed& f : fonts_) mapper->AddInstalledFont(f.name, f.charset);
    return 1;
  }
  void* MapFont(int weight, int italic, int charset, int pitch_family, const char* face,
                int*) override {
    // Each call appends a "face:weight:italic:charset:pitch;" record, which is compared whole
    // against MappingCase::calls. A face name that fills the 200-byte buffer is truncated by
    // snprintf.
    char line[200];
    std::snprintf(line, sizeof(line), "%s:%d:%d:%d:%d;", face, weight, italic, charset,
                  pitch_family);
    calls += line;
    CQX_GraphicsModule* module = CQX_GraphicsModule::Get();
    // HeldElsewhere's answer for the manager lock, and its negation for the engine mutex, are
    // AND-ed in, so each flag stays true only if every call agreed.
    manager_lock_held &= HeldElsewhere(module->GetFontManager()->GetLock());
    engine_mutex_free &= !HeldElsewhere(module->GetEngineMutex());
    std::string name = face;
    // Standard names resolve by prefix to installed families. For example, "Helvetica-Bold"
    // becomes "Arial", "Times-BoldItalic" becomes "Times New Roman" and "Courier" becomes "Courier
    // New". Other names are looked up as given.
    if (name.rfind("Helvetica", 0) == 0) name = "Arial";
    if (name.rfind("Times", 0) == 0) name = "Times New Roman";
    if (name.rfind("Courier", 0) == 0) name = "Courier New";
    return GetFont(name.c_str());
  }
  // Uses an exact, case-sensitive match on the installed name. An unknown name gives nullptr, and
  // each hit allocates a new Font.
  void* GetFont(const char* face) override {
    for (const Installed& f : fonts_) {
      if (std::strcmp(f.name, face) == 0) return new Font{&f};
    }
    return nullptr;
  }
  uint32_t GetFontData(void* font, uint32_t table, uint8_t* buffer, uint32_t size) override {
    const Installed* installed = static_cast<Font*>(font)->installed;
    const std::vector<uint8_t>* source = installed->data;
    // Table 0 is the whole font, one recognised tag selects the collection and the other selects
    // the name table. Any other tag, or a tag whose data is absent, yields 0.
    if (table == 0x74746366) source = installed->collection;
    else if (table == 0x6E616D65) source = installed->name_table;
    else if (table != 0) source = nullptr;
    if (!source) return 0;
    const std::vector<uint8_t>& data = *source;
    // A null buffer asks for the size. A collection member reports member_size for the whole font
    // rather than the size of its own bytes.
    if (!buffer)
      return table == 0 && installed->collection ? installed->member_size
                                                 : static_cast<uint32_t>(data.size());
    // Copies at most size bytes from the start of the chosen data and returns how many were
    // copied.
    const uint32_t n = size < data.size() ? size : static_cast<uint32_t>(data.size());
    std::memcpy(buffer, data.data(), n);
    return n;
  }
  int GetFaceName(void* font, CQX_ByteStr* name) override {
    *name = static_cast<Font*>(font)->installed->name;
    return 1;
  }
  int GetFontCharset(void* font, int* charset) override {
    *charset = static_cast<Font*>(font)->installed->charset;
    return 1;
  }
  // Always 0, so a nonzero face index seen in a result cannot come from this method.
  int GetFaceIndex(void*) override { return 0; }
  void DeleteFont(void* font) override {
    // Counted so tests can check that each handle taken was returned.
    ++deleted;
    delete static_cast<Font*>(font);
  }
  uint32_t GetFontTag(void*) override { return 0; }

  std::string calls;
  int enumerations = 0;
  int deleted = 0;
  // Both flags start true and can only drop to false, in MapFont.
  bool manager_lock_held = true;
  bool engine_mutex_free = true;

 private:
  std::vector<Installed> fonts_;
};

class FontMapperTest : public testing::Test {
 protected:
  // Read once for the whole suite. An empty vector means the file was not found, and the
  // source-based tests then skip.
  static void SetUpTestSuite() {
    sans_ = new std::vector<uint8_t>(ReadWhole(kTrueTypeRegularPath));
    bold_ = new std::vector<uint8_t>(ReadWhole(kTrueTypeBoldPath));
  }
  static void TearDownTestSuite() {
    delete sans_;
    delete bold_;
  }
  void SetUp() override {
    CQX_GraphicsModule::Create();
    manager_ = CQX_GraphicsModule::Get()->GetFontManager();
    ASSERT_NE(manager_, nullptr);
    // Where the platform installs the machine's fonts, the tests see none of them, so that their
    // results do not depend on the machine.
    if (manager_->GetMapper()->GetSystemFontInfo())
      manager_->SetSystemFontInfo(new TestFontSource({}));
  }
  void TearDown() override { CQX_GraphicsModule::Destroy(); }

  // Returns nullptr and installs nothing when either font is missing. Verdana is backed by the
  // bold bytes and TestSong by charset 134; the rest share the regular bytes.
  TestFontSource* InstallSource() {
    if (sans_->empty() || bold_->empty()) return nullptr;
    TestFontSource* source = new TestFontSource({{"Arial", 0, sans_},
                                                 {"Times New Roman", 0, sans_},
                                                 {"Courier New", 0, sans_},
                                                 {"Verdana", 0, bold_},
                                                 {"TestSong", 134, sans_}});
    manager_->SetSystemFontInfo(source);
    return source;
  }

  static std::vector<uint8_t>* sans_;
  static std::vector<uint8_t>* bold_;
  CQX_FontManager* manager_ = nullptr;
};

std::vector<uint8_t>* FontMapperTest::sans_ = nullptr;
std::vector<uint8_t>* FontMapperTest::bold_ = nullptr;

// One FindSubstituteFace call: its inputs in argument order, then the expected MapFont trace and
// the substitution's fields.
struct MappingCase {
  const char* name;
  int truetype;
  uint32_t flags;
  int weight;
  int italic_angle;
  int code_page;
  bool with_source;
  const char* calls;  // the system source's MapFont requests: face:weight:italic:charset:pitch;
  const char* family;
  int subst_flags;
  int subst_weight;
  int subst_angle;
  int charset;
  int cjk;
};

// As an example, "Arial,Bold" with the source sends one request, for Helvetica-Bold at weight 700,
// which MapFont renames to the installed Arial. Rows without the source expect the built-in Quvex
// families, or an empty family for standard names and their aliases.
const MappingCase kMappingCases[] = {
    {"Arial,Bold", 0, 0, 0, 0, 0, true, "Helvetica-Bold:700:0:0:0;", "Arial", 0x1C0, 700, 0, 0, 0},
    {"TimesNewRoman,BoldItalic", 0, 0, 0, 0, 0, true, "Times-BoldItalic:700:1:0:16;",
     "Times New Roman", 0x1C0, 700, -12, 0, 0},
    {"Arial", 0, 0, 0, 0, 0, true, "Helvetica:400:0:0:0;", "Arial", 0x1C0, 0, 0, 0, 0},
    {"Courier", 0, 0x40000 | 0x40, 0, 0, 0, true, "Courier:400:0:0:1;", "Courier New", 0xC0, 0, 0,
     0, 0},
    {"Verdana", 0, 0, 0, 0, 0, true, "Verdana:400:0:0:0;", "Verdana", 0x40, 400, 0, 0, 0},
    {"Foo-BoldItalic", 0, 0, 0, 0, 0, true, "Foo:400:0:0:0;", "Quvex Sans", 0x81, 400, 0, 0, 0},
    {"Foo,Condensed", 0, 2, 0, 0, 0, true, "Foo,Condensed:400:0:0:16;", "Quvex Serif", 0x81, 320, 0,
     0, 0},
    {"Foo", 0, 0x80040, 700, -10, 0, true, "Foo:700:1:0:0;", "Quvex Sans", 0x81, 700, -10, 0, 0},
    {"Wingdings", 0, 4, 0, 0, 0, true, "Wingdings:400:0:2:0;Wingdings:400:0:0:0;", "Quvex Sans",
     0xA1, 400, 0, 0, 0},
    {"SimSun", 0, 0, 0, 0, 936, true, "SimSun:400:0:134:0;", "TestSong", 0, 0, 0, 134, 1},
    {"Symbol", 0, 0, 0, 0, 0, true, "", "Quvex Symbol", 0x80, 0, 0, 2, 0},
    {"ZapfDingbats", 1, 0, 0, 0, 0, true, "", "Quvex Dingbats", 0x80, 0, 0, 2, 0},
    {"Foo", 0, 0x80002, 700, 0, 0, false, "", "Quvex Serif", 0x81, 560, 0, 0, 0},
    {"Foo", 0, 0, 0, 0, 0, false, "", "Quvex Sans", 0x81, 400, 0, 0, 0},
    {"Helvetica", 0, 0, 0, 0, 0, false, "", "", 0x80, 0, 0, 0, 0},
    {"Arial,Bold", 0, 0, 0, 0, 0, false, "", "", 0x180, 0, 0, 0, 0},
};

TEST_F(FontMapperTest, MappingDecisions) {
  for (const MappingCase& c : kMappingCases) {
    SCOPED_TRACE(std::string(c.name) + (c.with_source ? " with source" : " without source"));
    // TearDown followed by SetUp gives every case a fresh module, so names enumerated and faces
    // cached for one case cannot affect the next.
    TearDown();
    SetUp();
    TestFontSource* source = nullptr;
    // Windows installs the machine's own fonts at start-up: there is no mapping without a source.
    if (!c.with_source && manager_->GetMapper()->GetSystemFontInfo()) continue;
    if (c.with_source) {
      source = InstallSource();
      // GTEST_SKIP returns from the whole test, so the remaining cases are not run either.
      if (!source) GTEST_SKIP() << "no TrueType test fonts";
    }
    CQX_FontSubstitution subst;
    FT_Face face = manager_->FindSubstituteFace(c.name, c.truetype, c.flags, c.weight,
                                                c.italic_angle, c.code_page, &subst);
    EXPECT_NE(face, nullptr);
    // The MapFont trace and lock flags are checked only when a source was installed.
    if (source) {
      EXPECT_EQ(source->calls, c.calls);
      EXPECT_TRUE(source->manager_lock_held);
      EXPECT_TRUE(source->engine_mutex_free);
    }
    EXPECT_EQ(subst.family, c.family);
    EXPECT_EQ(subst.subst_flags, c.subst_flags);
    EXPECT_EQ(subst.weight, c.subst_weight);
    EXPECT_EQ(subst.italic_angle, c.subst_angle);
    EXPECT_EQ(subst.charset, c.charset);
    EXPECT_EQ(subst.cjk_substitute, c.cjk);
  }
}

TEST_F(FontMapperTest, BuiltinFacesCarryTheirRoles) {
  const char* families[16] = {
      "Nimbus Mono PS",      "Nimbus Mono PS", "Nimbus Mono PS", "Nimbus Mono PS",
      "Nimbus Sans",         "Nimbus Sans",    "Nimbus Sans",    "Nimbus Sans",
      "Nimbus Roman",        "Nimbus Roman",   "Nimbus Roman",   "Nimbus Roman",
      "Standard Symbols PS", "D050000L",       "Nimbus Roman",   "Nimbus Sans"};
  // Indices 0 to 11 are four families of four, each with style i % 4: 0 regular, 1 bold, 2 bold
  // italic, 3 italic. For example, index 6 is bold italic Nimbus Sans. Indices 12 to 15 carry no
  // style bits.
  for (int i = 0; i < 16; ++i) {
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(manager_->GetBuiltinFaceData(&data, &size, i), 1);
    FT_Face face = manager_->NewMemoryFace(data, size, 0);
    ASSERT_NE(face, nullptr) << i;
    EXPECT_STREQ(face->family_name, families[i]) << i;
    const int style = i < 12 ? i % 4 : 0;
    EXPECT_EQ((face->style_flags & FT_STYLE_FLAG_BOLD) != 0, style == 1 || style == 2) << i;
    EXPECT_EQ((face->style_flags & FT_STYLE_FLAG_ITALIC) != 0, style == 2 || style == 3) << i;
    // NewMemoryFace leaves the face sized at 64 pixels per em.
    EXPECT_EQ(face->size->metrics.x_ppem, 64);
    FT_Done_Face(face);
  }
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  // The synthesis faces: a weight axis whose default is the regular weight as the mapper hands it
  // on (the serif's scaled by 4/5), then a width axis.
  for (int i : {14, 15}) {
    ASSERT_EQ(manager_->GetBuiltinFaceData(&data, &size, i), 1);
    FT_Face face = manager_->NewMemoryFace(data, size, 0);
    ASSERT_NE(face, nullptr);
    FT_MM_Var* mm = nullptr;
    ASSERT_EQ(FT_Get_MM_Var(face, &mm), 0) << i;
    ASSERT_EQ(mm->num_axis, 2u);
    EXPECT_EQ(mm->axis[0].tag, FT_MAKE_TAG('w', 'g', 'h', 't'));
    // Axis values are 16.16 fixed point, so 320 is stored as 320 * 65536.
    EXPECT_EQ(mm->axis[0].def, (i == 14 ? 320 : 400) * 65536);
    EXPECT_EQ(mm->axis[1].tag, FT_MAKE_TAG('w', 'd', 't', 'h'));
    EXPECT_LT(mm->axis[1].minimum, mm->axis[1].def);
    EXPECT_GT(mm->axis[1].maximum, mm->axis[1].def);
    FT_Done_MM_Var(manager_->GetFTLibrary(), mm);
    FT_Done_Face(face);
  }
  // Index 16 and negative indices are out of range and return 0.
  EXPECT_EQ(manager_->GetBuiltinFaceData(&data, &size, 16), 0);
  EXPECT_EQ(manager_->GetBuiltinFaceData(&data, &size, -1), 0);
}

TEST_F(FontMapperTest, StandardAliasesAndNames) {
  struct {
    const char* alias;
    int index;
    const char* standard;
  } rows[] = {{"arialmt,bold", 5, "Helvetica-Bold"},
              {"TimesNewRomanPS-BoldItalicMT", 10, "Times-BoldItalic"},
              {"CourierStd", 0, "Courier"},
              {"SymbolMT", 12, "Symbol"},
              {"ZapfDingbats", 13, "ZapfDingbats"},
              {"ArialNarrow", -1, "ArialNarrow"},
              {"", -1, ""}};
  // GetStandardFontIndex rewrites the name in place to the standard one and returns its index. A
  // name with no standard match, such as "ArialNarrow", comes back unchanged with -1.
  for (const auto& r : rows) {
    CQX_ByteStr name(r.alias);
    EXPECT_EQ(QX_GetStandardFontIndex(name), r.index) << r.alias;
    EXPECT_EQ(name, r.standard);
  }
  // Normalising lowercases the name and drops spaces, hyphens and commas. A '+' preceded by text
  // cuts the name there, giving "abcdef", while a leading '+' is kept as text.
  EXPECT_EQ(QX_NormalizeFontName("Arial Bold-Italic,X"), "arialbolditalicx");
  EXPECT_EQ(QX_NormalizeFontName("ABCDEF+Foo Bar"), "abcdef");
  EXPECT_EQ(QX_NormalizeFontName("ABCDEF+Foo"), "abcdef");
  EXPECT_EQ(QX_NormalizeFontName("+Foo"), "+foo");
  // Known code pages map to charsets (932 to 128, 1252 to 0); an unknown one gives 1.
  EXPECT_EQ(QX_GetCharsetFromCodePage(932), 128);
  EXPECT_EQ(QX_GetCharsetFromCodePage(1252), 0);
  EXPECT_EQ(QX_GetCharsetFromCodePage(12345), 1);
}

TEST_F(FontMapperTest, InstalledNamesAreEnumeratedOnce) {
  TestFontSource* source = InstallSource();
  if (!source) GTEST_SKIP() << "no TrueType test fonts";
  CQX_FontMapper* mapper = manager_->GetMapper();
  // Lookups go by the normalised installed name. "helvetica" is not found, since the standard-name
  // renaming exists only in the test's MapFont.
  EXPECT_EQ(mapper->FindInstalledName("timesnewroman"), "Times New Roman");
  EXPECT_EQ(mapper->FindInstalledName("helvetica"), "");
  // Two lookups and one enumeration show that the installed names are gathered once per mapper.
  EXPECT_EQ(source->enumerations, 1);
  EXPECT_EQ(mapper->FindInstalledNamePrefix("Cour"), "Courier New");
  EXPECT_EQ(mapper->FindInstalledNamePrefix("Zz"), "");
  // Reporting the last name again adds no entry, so the five installed families stay five.
  mapper->AddInstalledFont("TestSong", 134);  // the last one reported is not repeated
  EXPECT_EQ(mapper->GetInstalledNames().GetSize(), 5);
}

TEST_F(FontMapperTest, CachedSystemFaceIsSharedAndCounted) {
  TestFontSource* source = InstallSource();
  if (!source) GTEST_SKIP() << "no TrueType test fonts";
  CQX_FontSubstitution first;
  CQX_FontSubstitution second;
  // Both lookups return the same FT_Face, and each adds one reference.
  FT_Face a = manager_->FindSubstituteFace("Arial,Bold", 0, 0, 0, 0, 0, &first);
  FT_Face b = manager_->FindSubstituteFace("Arial,Bold", 0, 0, 0, 0, 0, &second);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  EXPECT_EQ(manager_->GetCachedFaceRefCount(a), 2);
  manager_->ReleaseFace(a);
  EXPECT_EQ(manager_->GetCachedFaceRefCount(a), 1);
  EXPECT_STREQ(a->family_name, "DejaVu Sans");  // still alive
  // The second release drops the count to 0. A null release is accepted and leaves the counts
  // alone.
  manager_->ReleaseFace(a);
  EXPECT_EQ(manager_->GetCachedFaceRefCount(a), 0);
  manager_->ReleaseFace(nullptr);
  // Each lookup returned its Font handle through DeleteFont, even though the second reused the
  // cached face.
  EXPECT_EQ(source->deleted, 2);
}

TEST_F(FontMapperTest, LoadedSubstituteReleasesThroughManager) {
  TestFontSource* source = InstallSource();
  if (!source) GTEST_SKIP() << "no TrueType test fonts";
  FT_Face face = nullptr;
  {
    CQX_LoadedFont font;
    // LoadSubstitute goes through the manager, so the face is counted in its cache and
    // face_from_mapper is set. The data size is that of the regular font, which backs Arial.
    ASSERT_EQ(font.LoadSubstitute("Arial,Bold", 0, 0, 0, 0, 0, 0), 1);
    face = font.face;
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(font.face_from_mapper, 1);
    EXPECT_EQ(font.font_data_size, sans_->size());
    EXPECT_EQ(manager_->GetCachedFaceRefCount(face), 1);
    // Synthetic bold reaches the outline: the regular face is widened.
    const uint32_t glyph = FT_Get_Char_Index(face, 'l');
    CQX_PathPoints* path = font.LoadGlyphPath(glyph, 0);
    ASSERT_NE(path, nullptr);
    CQX_LoadedFont plain;
    // The same bytes loaded directly carry no synthesis and give the plain width to compare
    // against.
    ASSERT_EQ(plain.LoadEmbedded(sans_->data(), static_cast<uint32_t>(sans_->size())), 1);
    CQX_PathPoints* plain_path = plain.LoadGlyphPath(glyph, 0);
    ASSERT_NE(plain_path, nullptr);
    EXPECT_GT(path->GetBoundingBox().right - path->GetBoundingBox().left,
              plain_path->GetBoundingBox().right - plain_path->GetBoundingBox().left);
    delete path;
    delete plain_path;
  }
  // Leaving the scope destroyed the font, which released its face through the manager and dropped
  // the count to 0.
  EXPECT_EQ(manager_->GetCachedFaceRefCount(face), 0);
}

TEST_F(FontMapperTest, CollectionFaceIndex) {
  uint8_t header[24] = {'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0, 3,
                        0,   0,   0,   24,  0, 0, 1, 0, 0, 0, 2, 0};
  // The header holds the offsets 24, 0x100 and 0x200 at positions 0, 1 and 2. The result is the
  // position whose offset equals the one given.
  EXPECT_EQ(QX_GetCollectionFaceIndex(header, sizeof(header), 0x100), 1);
  EXPECT_EQ(QX_GetCollectionFaceIndex(header, sizeof(header), 24), 0);
  EXPECT_EQ(QX_GetCollectionFaceIndex(header, sizeof(header), 0x200), 2);
  EXPECT_EQ(QX_GetCollectionFaceIndex(header, sizeof(header), 0x300), 0);  // no match: face 0
  // A count larger than the data holds reads only the offsets present.
  header[11] = 0xFF;
  // 20 bytes hold the 12-byte header and only two offsets, so 0x200 at position 2 is never read
  // and the result falls back to 0. 8 bytes hold no offsets at all.
  EXPECT_EQ(QX_GetCollectionFaceIndex(header, 20, 0x200), 0);
  EXPECT_EQ(QX_GetCollectionFaceIndex(header, 8, 0), 0);
}

// A TrueType collection of the given fonts, their table offsets moved to where they now stand.
std::vector<uint8_t> MakeCollection(const std::vector<const std::vector<uint8_t>*>& fonts,
                                    std::vector<uint32_t>* offsets) {
  // The 12-byte header ends with the font count in a single byte, so at most 255 fonts fit; one
  // 4-byte offset per font follows it.
  std::vector<uint8_t> out = {'t', 't', 'c', 'f', 0, 1,
                              0,   0,   0,   0,   0, static_cast<uint8_t>(fonts.size())};
  out.resize(12 + 4 * fonts.size());
  for (size_t k = 0; k < fonts.size(); ++k) {
    while (out.size() % 4) out.push_back(0);
    // The padding just added puts each member on a 4-byte boundary, and at is where the member
    // starts.
    const uint32_t at = static_cast<uint32_t>(out.size());
    offsets->push_back(at);
    // The member's offset is written big-endian into its slot in the header.
    for (int b = 0; b < 4; ++b) out[12 + 4 * k + b] = static_cast<uint8_t>(at >> (24 - 8 * b));
    out.insert(out.end(), fonts[k]->begin(), fonts[k]->end());
    // The table count sits at bytes 4 and 5 of the member's directory. Each 16-byte table record
    // keeps its offset at byte 8.
    const int tables = (out[at + 4] << 8) | out[at + 5];
    for (int t = 0; t < tables; ++t) {
      uint8_t* p = &out[at + 12 + 16 * t + 8];
      uint32_t v = (static_cast<uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
      // Table offsets in a collection count from the start of the file, so the member's own start
      // is added. For example, a table at 0x100 in a font placed at 0x20 moves to 0x120.
      v += at;
      for (int b = 0; b < 4; ++b) p[b] = static_cast<uint8_t>(v >> (24 - 8 * b));
    }
  }
  return out;
}

TEST_F(FontMapperTest, CollectionMembersShareOneRecord) {
  if (sans_->empty() || bold_->empty()) GTEST_SKIP() << "no TrueType test fonts";
  std::vector<uint32_t> offsets;
  const std::vector<uint8_t> collection = MakeCollection({sans_, bold_}, &offsets);
  const uint32_t size = static_cast<uint32_t>(collection.size());
  // Each member reports the bytes from its own start to the end of the collection as its whole
  // size; for the second member that is size - offsets[1].
  TestFontSource* source =
      new TestFontSource({{"Sans Collection", 0, sans_, &collection, size - offsets[0]},
                          {"Bold Collection", 0, bold_, &collection, size - offsets[1]}});
  manager_->SetSystemFontInfo(source);
  CQX_FontSubstitution bold_subst;
  FT_Face bold = manager_->FindSubstituteFace("Bold Collection", 0, 0, 0, 0, 0, &bold_subst);
  ASSERT_NE(bold, nullptr);
  EXPECT_STREQ(bold->style_name, "Bold");
  // The bold member is found as face 1 of the collection, even though GetFaceIndex always answers
  // 0.
  EXPECT_EQ(bold->face_index, 1);
  EXPECT_EQ(bold_subst.family, "Bold Collection");
  EXPECT_EQ(bold_subst.weight, 400);  // a bold face asked for weight 400
  CQX_FontSubstitution sans_subst;
  FT_Face sans = manager_->FindSubstituteFace("Sans Collection", 0, 0, 0, 0, 0, &sans_subst);
  ASSERT_NE(sans, nullptr);
  EXPECT_EQ(sans->face_index, 0);
  EXPECT_STREQ(sans->style_name, "Book");
  // Both faces share one cache record for the collection, so each reports the two references
  // taken.
  EXPECT_EQ(manager_->GetCachedFaceRefCount(sans), 2);  // one record for the whole collection
  EXPECT_EQ(manager_->GetCachedFaceRefCount(bold), 2);
  manager_->ReleaseFace(sans);
  manager_->ReleaseFace(bold);
  // Releasing both references frees the shared record.
  EXPECT_EQ(manager_->GetCachedFaceRefCount(bold), 0);
}

TEST_F(FontMapperTest, LocalisedNamesAreFoundByPostScriptName) {
  if (sans_->empty()) GTEST_SKIP() << "no TrueType test fonts";
  // A 'name' table with one Macintosh Roman record: name ID 6 = "LocalPS".
  const std::vector<uint8_t> name_table = {0, 0, 0, 1, 0, 18,  0,   1,   0,   0,   0,   0,  0,
                                           6, 0, 7, 0, 0, 'L', 'o', 'c', 'a', 'l', 'P', 'S'};
  static const char kLocal[] =
      "\xC3\xA9"
      "crit";
  TestFontSource* source =
      new TestFontSource({{"Arial", 0, sans_}, {kLocal, 0, sans_, nullptr, 0, &name_table}});
  manager_->SetSystemFontInfo(source);
  CQX_FontMapper* mapper = manager_->GetMapper();
  // The PostScript name read from the name table, once normalised, leads to the installed family
  // kLocal.
  EXPECT_EQ(mapper->FindInstalledName("localps"), kLocal);
  ASSERT_EQ(mapper->GetInstalledNames().GetSize(), 3);
  // The PostScript name is kept as an entry of its own, marked by a leading space, at index 1 of
  // the three.
  EXPECT_EQ(*mapper->GetInstalledNames().GetAt(1), " LocalPS");
  EXPECT_EQ(mapper->FindInstalledNamePrefix("Local"), kLocal);
  // Exactly one Font handle was taken and returned while the names were gathered.
  EXPECT_EQ(source->deleted, 1);
}

class FtSystemTest : public testing::Test {};

TEST_F(FtSystemTest, StreamOpenSizesAndSeeks) {
  const std::string empty = testing::TempDir() + "qx_empty_font.bin";
  const std::string small = testing::TempDir() + "qx_small_font.bin";
  std::FILE* f = std::fopen(empty.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  f = std::fopen(small.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite("0123456789", 1, 10, f);
  std::fclose(f);

  FT_StreamRec stream;
  // Filling the stream with 0xAB means the checks below see what the open calls wrote rather than
  // leftover zeros.
  std::memset(&stream, 0xAB, sizeof(stream));
  // Each failure has its own code: a null stream, an empty file, and a path that does not exist.
  EXPECT_EQ(QX_FTStreamOpen(nullptr, small.c_str()), FT_Err_Invalid_Stream_Handle);
  EXPECT_EQ(QX_FTStreamOpen(&stream, empty.c_str()), FT_Err_Cannot_Open_Stream);
  EXPECT_EQ(stream.descriptor.pointer, nullptr);  // the empty file was closed again
  EXPECT_EQ(QX_FTStreamOpen(&stream, (small + ".missing").c_str()), FT_Err_Cannot_Open_Resource);

  ASSERT_EQ(QX_FTStreamOpen(&stream, small.c_str()), 0);
  EXPECT_EQ(stream.size, 10u);
  unsigned char buffer[8] = {};
  // A read with a null buffer and count 0 is a seek that returns 0 on success. Offset 10, the file
  // size, is still allowed.
  EXPECT_EQ(stream.read(&stream, 10, nullptr, 0), 0u);  // seek to the end
  EXPECT_NE(stream.read(&stream, 11, nullptr, 0), 0u);  // one past fails
  // From offset 6 only four of the ten bytes remain, so asking for eight gives four.
  EXPECT_EQ(stream.read(&stream, 6, buffer, 8), 4u);    // short read
  EXPECT_EQ(std::memcmp(buffer, "6789", 4), 0);
  stream.close(&stream);
  // Closing clears both the descriptor and the size.
  EXPECT_EQ(stream.descriptor.pointer, nullptr);
  EXPECT_EQ(stream.size, 0u);
  std::remove(empty.c_str());
  std::remove(small.c_str());
}

TEST_F(FtSystemTest, LibraryAllocatesThroughEngine) {
  FT_Memory memory = nullptr;
  FT_Library library = QX_FTNewLibrary(&memory);
  ASSERT_NE(library, nullptr);
  ASSERT_NE(memory, nullptr);
  // The hooks must allocate a block, grow it from 100 to 5000 bytes and free it.
  void* block = memory->alloc(memory, 100);
  ASSERT_NE(block, nullptr);
  block = memory->realloc(memory, 100, 5000, block);
  ASSERT_NE(block, nullptr);
  memory->free(memory, block);
  FT_Face face = nullptr;
  std::vector<uint8_t> data(100, 0);
  // 100 zero bytes are not a font, so FreeType fails to open them through this library.
  EXPECT_NE(FT_New_Memory_Face(library, data.data(), static_cast<FT_Long>(data.size()), 0, &face),
            0);
  // The library and its memory are handed back together.
  QX_FTDoneLibrary(library, memory);
}

}  // namespace

namespace {

TEST_F(FontMapperTest, FreeTypeStartsOnceThroughTheModule) {
  // The module starts without a FreeType library. InitFreeType makes one, and a second call keeps
  // the same library.
  EXPECT_EQ(manager_->GetFTLibrary(), nullptr);
  manager_->InitFreeType();
  FT_Library library = manager_->GetFTLibrary();
  ASSERT_NE(library, nullptr);
  manager_->InitFreeType();
  EXPECT_EQ(manager_->GetFTLibrary(), library);
}

TEST_F(FontMapperTest, SynthesisFaceWidthsAtTheDefaultWidth) {
  // Widths are read at the axes' defaults, whatever width an outline left the face at.
  CQX_LoadedFont font;
  // With no installed match, "Foo" falls back to the sans synthesis face, which is flagged
  // multiple master.
  ASSERT_EQ(font.LoadSubstitute("Foo", 0, 0, 0, 0, 0, 0), 1);
  ASSERT_NE(font.face, nullptr);
  EXPECT_EQ(font.subst_font->family, "Quvex Sans");
  EXPECT_EQ(font.subst_font->subst_flags & QX_SUBST_MULTIPLE_MASTER, QX_SUBST_MULTIPLE_MASTER);
  const uint32_t glyph = FT_Get_Char_Index(font.face, 'H');
  // The width is 722 both before and after an outline at width 900 moved the design axes.
  EXPECT_EQ(font.GetGlyphWidth(glyph), 722);
  CQX_PathPoints* path = font.LoadGlyphPath(glyph, 900);
  ASSERT_NE(path, nullptr);
  delete path;
  EXPECT_EQ(font.GetGlyphWidth(glyph), 722);
  EXPECT_EQ(font.GetFamilyName(), "Nimbus Sans");
}

// Finds an expected case by name. On a miss it records a failure and returns the first case so the
// caller's loop can go on.
const ExpectedMultipleMaster& MultipleMasterCase(const char* name) {
  for (const ExpectedMultipleMaster& c : kExpectedMultipleMaster) {
    if (std::strcmp(c.name, name) == 0) return c;
  }
  ADD_FAILURE() << "no case " << name;
  return kExpectedMultipleMaster[0];
}

TEST_F(FontMapperTest, SynthesisWeightThickensStemsThroughTheWeightAxis) {
  // Nothing installed: a request falls back to the synthesis faces, whose weight axis (not
  // emboldening) makes the stems of a bold request as FreeType draws them at that weight.
  struct {
    uint32_t flags;
    int weight;
    const char* expected;
  } rows[] = {{0x80000, 400, "mm_sans_l_regular"},
              {0x80000, 700, "mm_sans_l_bold"},
              {0x80002, 400, "mm_serif_l_regular"},
              {0x80002, 700, "mm_serif_l_bold"}};
  float stems[4] = {};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(rows[i].expected);
    const ExpectedMultipleMaster& expected = MultipleMasterCase(rows[i].expected);
    CQX_LoadedFont font;
    // Flags 0x80000 select the sans synthesis face and 0x80002 the serif, as the rows' expected
    // names show. The weight reported can differ from the one asked for; in the mapping table, for
    // example, the serif reports 560 for 700.
    ASSERT_EQ(font.LoadSubstitute("Foo", 0, rows[i].flags, rows[i].weight, 0, 0, 0), 1);
    ASSERT_NE(font.face, nullptr);
    EXPECT_EQ(font.subst_font->weight, expected.weight);
    CQX_PathPoints* path = font.LoadGlyphPath(expected.glyph, 0);
    ASSERT_NE(path, nullptr);
    const CQX_RealRect box = path->GetBoundingBox();
    // Dividing by 4096 (64 × 64) turns 26.6 coordinates at 64 pixels per em into em units, so the
    // 0.045 below is 45 thousandths of an em.
    EXPECT_EQ(box.left, expected.cbox[0] / 4096.0f);
    EXPECT_EQ(box.right, expected.cbox[2] / 4096.0f);
    EXPECT_EQ(box.top, expected.cbox[3] / 4096.0f);
    stems[i] = box.right - box.left;
    delete path;
  }
  // Bold stems of the free faces are about 50 units of 1000 thicker than regular ones.
  EXPECT_GT(stems[1] - stems[0], 0.045f);
  EXPECT_GT(stems[3] - stems[2], 0.045f);
}

TEST_F(FontMapperTest, MappingAndOutlinesFromTwoThreadsKeepTheLockOrder) {
  if (!InstallSource()) GTEST_SKIP() << "no TrueType test fonts";
  CQX_LoadedFont outline_font;
  // This font is loaded before the second thread starts and is used afterwards only by the main
  // thread.
  ASSERT_EQ(outline_font.LoadSubstitute("TimesNewRoman,Bold", 0, 0, 0, 0, 0, 0), 1);
  ASSERT_NE(outline_font.face, nullptr);
  std::atomic<int> failures{0};
  // Alternates between a source family ("Arial,Bold" on odd passes) and a name that falls back to
  // a synthesis face, while the main thread loads outlines.
  std::thread mapper([&] {
    for (int i = 0; i < 40; ++i) {
      CQX_LoadedFont font;
      if (!font.LoadSubstitute(i % 2 ? "Arial,Bold" : "Foo,Italic", 0, 0, 0, 0, 0, 0) || !font.face)
        ++failures;
    }
  });
  for (int i = 0; i < 40; ++i) {
    CQX_PathPoints* path =
        outline_font.LoadGlyphPath(FT_Get_Char_Index(outline_font.face, 'a' + i % 26), 0);
    if (!path) ++failures;
    delete path;
  }
  mapper.join();
  // The test passes only if both loops finish and no load failed.
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
