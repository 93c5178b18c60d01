// The font mapper choosing among font files of a source before the system's fonts.
#include "graphics/font_file_source.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/file_stream.h"
#include "base/stream_interfaces.h"
#include "font_file_expected.h"
#include "graphics/font_manager.h"
#include "graphics/font_mapper.h"
#include "graphics/graphics_module.h"

namespace {

// Files opened from disk; the count can grow between requests.
class DiskFontSource : public IQX_FontFileSource {
 public:
  ~DiskFontSource() {
    for (IQX_FileRead* file : files_) file->Release();
  }
  // Returns false and stores nothing when the path cannot be opened, so callers can assert on each
  // file. Opening the same path twice stores two separate entries.
  bool Add(const char* path) {
    IQX_FileRead* file = QX_OpenReadableFile(path);
    if (!file) return false;
    files_.push_back(file);
    return true;
  }
  int GetCount() override { return static_cast<int>(files_.size()); }
  // Callers must keep the index within 0 to GetCount() - 1.
  IQX_FileRead* GetFile(int index) override { return files_[static_cast<size_t>(index)]; }

 private:
  std::vector<IQX_FileRead*> files_;
};

TEST(FontFileSource, CharsetBitsAndScores) {
  EXPECT_EQ(QX_CharsetToCharsetBit(128), 0x20000u);
  EXPECT_EQ(QX_CharsetToCharsetBit(2), 0x80000000u);
  EXPECT_EQ(QX_CharsetToCharsetBit(0), 0x200000u);
  EXPECT_EQ(QX_CodePageRangeToCharsetBits(0x1), 0x200000u);  // Latin 1 alone: the catch-all bit
  // Code-page bits 4 and 19 come back as the same bits, 0x10 and 0x80000.
  EXPECT_EQ(QX_CodePageRangeToCharsetBits((1u << 19) | (1u << 4)), 0x80010u);
  EXPECT_EQ(QX_CodePageRangeToCharsetBits(1u << 31), 0x80000000u);

  QX_FontFileFace face;
  face.face_name = "Foo Sans Bold";
  face.charsets = 0x20000;
  face.weight = 700;
  // The four cases are scored against this face (charsets 0x20000, weight 700, not fixed, not
  // italic). The matching charset bit alone gives 90 and a family matching "foosans" gives 45.
  // Matching pitch and italic together give 35 and the matching weight 5, so the first case sums
  // to 175.
  struct Case {
    uint32_t bit;
    const char* family;
    bool fixed, italic;
    int weight;
    int score;
  } cases[] = {
      {0x20000, "foosans", false, false, 700, 90 + 45 + 25 + 10 + 5},
      {0x200000, "foosans", true, true, 400, 45},
      {0x200000, "bar", false, false, 400, 35},
      {0x20000, "", true, true, 400, 90},
  };
  for (const Case& c : cases)
    EXPECT_EQ(QX_ScoreFontFileFace(face, c.bit, c.family, c.fixed, c.italic, c.weight), c.score);
}

class FontFileMapperTest : public testing::Test {
 protected:
  void SetUp() override {
    CQX_GraphicsModule::Create();
    mapper_ = CQX_GraphicsModule::Get()->GetFontManager()->GetMapper();
    mapper_->SetFontFileSource(&source_);
  }
  void TearDown() override { CQX_GraphicsModule::Destroy(); }

  DiskFontSource source_;
  CQX_FontMapper* mapper_ = nullptr;
};

TEST_F(FontFileMapperTest, ScansFacesAndChoosesByNameStyleAndPitch) {
  for (const auto& font : font_file_expected::kFonts) ASSERT_TRUE(source_.Add(font.path));
  // The duplicate must not change any of the choices made below.
  ASSERT_TRUE(source_.Add(font_file_expected::kFonts[0].path));  // the same face twice
  CQX_FontSubstitution subst;
  // The third argument is the flags, and 0 asks for proportional pitch.
  FT_Face face = mapper_->FindSubstituteFace("DejaVuSans,Bold", 0, 0, 0, 0, 0, &subst);
  ASSERT_NE(face, nullptr);
  EXPECT_EQ(subst.family, "DejaVu Sans Bold");
  // A face from the file source is reported as a system face, with no other substitution flag set.
  EXPECT_EQ(subst.subst_flags, QX_SUBST_SYSTEM_FACE);
  EXPECT_EQ(subst.weight, 700);
  EXPECT_EQ(subst.charset, 0);
  EXPECT_STREQ(face->style_name, "Bold");

  // A fixed-pitch request goes to the monospaced face.
  CQX_FontSubstitution mono;
  face = mapper_->FindSubstituteFace("DejaVuSans", 0, 1, 0, 0, 0, &mono);
  ASSERT_NE(face, nullptr);
  EXPECT_EQ(mono.family, "DejaVu Sans Mono Book");

  // Nothing alike: the score stays below 45 and the built-in fallback answers (where the platform
  // installs no system fonts of its own).
  if (mapper_->GetSystemFontInfo()) return;
  CQX_FontSubstitution none;
  // With flags 2 and code page 936, the fallback family is the serif built-in.
  face = mapper_->FindSubstituteFace("Zzyzx", 0, 2, 0, 0, 936, &none);
  EXPECT_NE(face, nullptr);
  EXPECT_EQ(none.family, "Quvex Serif");
}

TEST_F(FontFileMapperTest, FacesCarryTheirNamesCharsetsAndStyles) {
  for (const auto& font : font_file_expected::kFonts) {
    ASSERT_TRUE(source_.Add(font.path));
    // Each request is written so that only the newly added face can win on its name and style.
    CQX_FontSubstitution subst;
    CQX_ByteStr request = QX_NormalizeFontName(font.name);
    // Flag value 1 asks for fixed pitch, as in the monospaced request of the previous test.
    FT_Face face =
        mapper_->FindSubstituteFace(request, 0, font.fixed_pitch ? 1u : 0u, 0, 0, 0, &subst);
    ASSERT_NE(face, nullptr) << font.path;
    EXPECT_EQ(subst.family, font.name);
  }
  CQX_FontFileFaces faces;
  DiskFontSource source;
  for (const auto& font : font_file_expected::kFonts) ASSERT_TRUE(source.Add(font.path));
  // The FreeType library stays null until InitFreeType, so it must run before the library is
  // handed to Update.
  CQX_GraphicsModule::Get()->GetFontManager()->InitFreeType();
  FT_Library library = CQX_GraphicsModule::Get()->GetFontManager()->GetFTLibrary();
  // Update scans this separate source directly; the mapper's own source_ plays no part.
  faces.Update(&source, library);
  ASSERT_EQ(faces.GetCount(), 4);
  for (const auto& font : font_file_expected::kFonts) {
    // A face whose charsets are only the catch-all bit is chosen under charset 0, which maps to
    // that bit. Every other face is chosen under charset 161.
    QX_FontFileFace* chosen = faces.Choose(font.charsets == 0x200000 ? 0 : 161, font.name,
                                           font.fixed_pitch, font.italic, font.weight, library);
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->face_name, font.name);
    EXPECT_EQ(chosen->charsets, font.charsets) << font.name;
    EXPECT_EQ(chosen->weight, font.weight);
    EXPECT_EQ(chosen->italic, font.italic);
    EXPECT_EQ(chosen->fixed_pitch, font.fixed_pitch);
    // Each chosen face keeps more than the 12-byte header of its table directory.
    EXPECT_GT(chosen->table_directory.GetLength(), 12);
  }
}

}  // namespace
