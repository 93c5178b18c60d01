// The machine's fonts through GDI, under Wine with the Liberation fonts installed.
#include "graphics/win/win32_font_info.h"

#include <windows.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "graphics/font_manager.h"
#include "graphics/font_mapper.h"
#include "graphics/graphics_module.h"

namespace {

constexpr char kLiberationSans[] =
    "Z:\\usr\\share\\fonts\\truetype\\liberation\\LiberationSans-Regular.ttf";

std::vector<uint8_t> ReadFile(const char* path) {
  std::vector<uint8_t> data;
  FILE* file = std::fopen(path, "rb");
  if (!file) return data;
  uint8_t chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof(chunk), file)) > 0)
    data.insert(data.end(), chunk, chunk + n);
  std::fclose(file);
  return data;
}

uint32_t Read32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

class Win32FontInfoTest : public testing::Test {
 protected:
  void SetUp() override {
    CQX_GraphicsModule::Create();
    ASSERT_NE(CQX_GraphicsModule::Get(), nullptr);
    mapper_ = CQX_GraphicsModule::Get()->GetFontManager()->GetMapper();
    ASSERT_NE(mapper_, nullptr);
    info_ = mapper_->GetSystemFontInfo();
    ASSERT_NE(info_, nullptr);  // the platform start-up installs the machine's fonts
  }
  void TearDown() override { CQX_GraphicsModule::Destroy(); }

  LOGFONTA Requested(void* font) {
    LOGFONTA logfont = {};
    GetObjectA(static_cast<HFONT>(font), sizeof(logfont), &logfont);
    return logfont;
  }

  CQX_FontMapper* mapper_ = nullptr;
  IQX_SystemFontInfo* info_ = nullptr;
};

// Under ctest every test is a process of its own, and the first font a process realises under Wine
// waits for the desktop: the GDI font checks stay in two tests.
TEST_F(Win32FontInfoTest, FontDataIsTheFileGdiServesAndRequestsUseWindowsFaces) {
  const std::vector<uint8_t> file = ReadFile(kLiberationSans);
  ASSERT_FALSE(file.empty()) << "fonts-liberation is part of the setup";
  int exact = 0;
  void* font = info_->MapFont(400, 0, 0, 0, "Liberation Sans", &exact);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(exact, 0);
  CQX_ByteStr name;
  ASSERT_EQ(info_->GetFaceName(font, &name), 1);
  EXPECT_EQ(name, "Liberation Sans");
  int charset = -1;
  EXPECT_EQ(info_->GetFontCharset(font, &charset), 1);
  EXPECT_EQ(charset, ANSI_CHARSET);
  const uint32_t size = info_->GetFontData(font, 0, nullptr, 0);
  ASSERT_EQ(size, file.size());
  std::vector<uint8_t> data(size);
  ASSERT_EQ(info_->GetFontData(font, 0, data.data(), size), size);
  EXPECT_EQ(data, file);
  EXPECT_EQ(info_->GetFontData(font, 0x74746366, nullptr, 0), 0u);  // 'ttcf': not a collection
  // A table by its big-endian tag: the 'head' table's bytes in the file.
  const uint32_t tables = static_cast<uint32_t>((file[4] << 8) | file[5]);
  for (uint32_t i = 0; i < tables; ++i) {
    const uint8_t* record = file.data() + 12 + 16 * i;
    if (Read32(record) != 0x68656164) continue;
    const uint32_t offset = Read32(record + 8), length = Read32(record + 12);
    std::vector<uint8_t> head(length);
    ASSERT_EQ(info_->GetFontData(font, 0x68656164, head.data(), length), length);
    EXPECT_EQ(0, std::memcmp(head.data(), file.data() + offset, length));
  }
  EXPECT_EQ(info_->GetFaceIndex(font), 0);
  EXPECT_EQ(info_->GetFontTag(font), 0u);
  EXPECT_EQ(info_->GetFont("Liberation Sans"), nullptr);
  info_->DeleteFont(font);

  // GDI here realises Arial as another face, so with the default charset there is no font; the
  // request itself must have been Arial, bold, italic.
  exact = 0;
  EXPECT_EQ(info_->MapFont(400, 0, 0, 0, "Helvetica-BoldOblique", &exact), nullptr);
  EXPECT_EQ(exact, 1);
  // A Japanese request is created again with the Japanese default face, unchecked.
  font = info_->MapFont(400, 0, SHIFTJIS_CHARSET, 0, "RyuminPro-Mincho", &exact);
  ASSERT_NE(font, nullptr);
  const LOGFONTA logfont = Requested(font);
  EXPECT_STREQ(logfont.lfFaceName, "MS Mincho");
  EXPECT_EQ(logfont.lfCharSet, SHIFTJIS_CHARSET);
  EXPECT_EQ(logfont.lfPitchAndFamily, 0x10);
  EXPECT_EQ(logfont.lfHeight, -10);
  info_->DeleteFont(font);
  font = info_->MapFont(700, 1, HANGUL_CHARSET, 0x10, "Batang", &exact);
  ASSERT_NE(font, nullptr);
  const LOGFONTA korean = Requested(font);
  EXPECT_STREQ(korean.lfFaceName, "Gulim");
  EXPECT_EQ(korean.lfWeight, 700);
  EXPECT_EQ(korean.lfItalic, 1);
  EXPECT_EQ(korean.lfPitchAndFamily, 0);
  info_->DeleteFont(font);
}

struct CountingObserver : IQX_FontEnumObserver {
  void OnFontReported() override { ++reported; }
  void OnEnumerationEnd() override { ++ends; }
  int reported = 0;
  int ends = 0;
};

TEST_F(Win32FontInfoTest, EnumerationRecordsFamiliesAndTheMapperUsesThem) {
  CountingObserver observer;
  mapper_->SetEnumObserver(&observer);
  EXPECT_EQ(mapper_->FindInstalledName("liberationsans"), "Liberation Sans");
  EXPECT_EQ(mapper_->FindInstalledName("liberationserif"), "Liberation Serif");
  const CQX_ByteStrArray& names = mapper_->GetInstalledNames();
  ASSERT_GT(names.GetSize(), 0);
  for (int i = 0; i < names.GetSize(); ++i) EXPECT_NE((*names.GetAt(i))[0], '@');
  EXPECT_EQ(mapper_->FindInstalledNamePrefix("Liberation Mo"), "Liberation Mono");
  EXPECT_EQ(observer.ends, 1);  // enumeration runs once
  EXPECT_GE(observer.reported, names.GetSize());
  mapper_->SetEnumObserver(nullptr);

  CQX_FontSubstitution subst;
  FT_Face face = mapper_->FindSubstituteFace("LiberationSerif-Bold", 1, 0, 0, 0, 0, &subst);
  ASSERT_NE(face, nullptr);
  EXPECT_EQ(subst.family, "Liberation Serif");
  EXPECT_TRUE(subst.subst_flags & QX_SUBST_EXACT);
  EXPECT_STREQ(face->family_name, "Liberation Serif");
}

}  // namespace
