/*
 * Checks the loaded-font layer against FreeType, starting with glyph outlines and widths from the
 * built-in faces and the TrueType files. It also checks outlines of the synthesis faces at fitted
 * design coordinates, the skew and emboldening tables, face weight detection and the glyph path
 * key. Finally it checks the glyph cache registry's use counts, freeing and locking. The fixture
 * creates the graphics module and starts FreeType before each test. Files opened by Load stay in
 * files_ until TearDown releases them, which happens before the module is destroyed. The registry
 * tests share the one registry that QX_GetGlyphCacheRegistry returns, and each of them ends with a
 * forced FreeCaches.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "base/file_stream.h"
#include "base/stream_interfaces.h"
#include "font_expected.h"
#include "graphics/font_manager.h"
#include "graphics/font_mapper.h"
#include "graphics/graphics_module.h"
#include "graphics/loaded_font.h"
#include "graphics/path_points.h"
#include "mutex_probe.h"

#include FT_MULTIPLE_MASTERS_H

namespace {

class FontOutlineTest : public testing::Test {
 protected:
  void SetUp() override {
    CQX_GraphicsModule::Create();
    ASSERT_NE(CQX_GraphicsModule::Get(), nullptr);
    manager_ = CQX_GraphicsModule::Get()->GetFontManager();
    ASSERT_NE(manager_, nullptr);
    manager_->InitFreeType();
  }
  void TearDown() override {
    for (IQX_FileRead* file : files_) file->Release();
    CQX_GraphicsModule::Destroy();
  }

  // A loaded font for an expected case, with the case's synthesis applied through a substitution.
  bool Load(const ExpectedGlyph& c, CQX_LoadedFont* font) {
    // A source below 100 is a built-in face index; 100 opens the regular TrueType file and any
    // other value opens the bold one.
    if (c.source < 100) {
      const uint8_t* data = nullptr;
      uint32_t size = 0;
      if (!manager_->GetBuiltinFaceData(&data, &size, c.source)) return false;
      if (!font->LoadEmbedded(data, size)) return false;
    } else {
      IQX_FileRead* file =
          QX_OpenReadableFile(c.source == 100 ? kTrueTypeRegularPath : kTrueTypeBoldPath);
      if (!file) return false;
      // The file stays open until TearDown releases it.
      files_.push_back(file);
      if (!font->LoadFile(file)) return false;
    }
    font->vertical = c.vertical;
    // A substitution is attached only when some synthesis is asked for, so plain cases keep
    // subst_font null.
    if (c.italic_angle || c.weight || c.charset) {
      font->subst_font = new CQX_FontSubstitution;
      font->subst_font->italic_angle = c.italic_angle;
      font->subst_font->weight = c.weight;
      font->subst_font->charset = c.charset;
    }
    return true;
  }

  CQX_FontManager* manager_ = nullptr;
  std::vector<IQX_FileRead*> files_;
};

// The path's points are the expected 26.6 values at the 64-pixel size; with a control box, the
// path's box is FreeType's (cubic control points lie inside it and its extremes are path points).
void ExpectPath(const CQX_PathPoints* path, int count, const long* points, const long* cbox) {
  ASSERT_NE(path, nullptr);
  ASSERT_EQ(path->GetPointCount(), count);
  for (int i = 0; i < count; ++i) {
    // Points come in triples of x, y and flag. Coordinates are 26.6 at 64 pixels per em, so
    // dividing by 4096 gives em units.
    EXPECT_EQ(path->GetPointX(i), static_cast<float>(points[3 * i]) / 4096.0f) << i;
    EXPECT_EQ(path->GetPointY(i), static_cast<float>(points[3 * i + 1]) / 4096.0f) << i;
    EXPECT_EQ(path->GetFlag(i), points[3 * i + 2]) << i;
  }
  if (!cbox) return;
  const CQX_RealRect box = path->GetBoundingBox();
  EXPECT_EQ(box.left, cbox[0] / 4096.0f);
  EXPECT_EQ(box.bottom, cbox[1] / 4096.0f);
  EXPECT_EQ(box.right, cbox[2] / 4096.0f);
  EXPECT_EQ(box.top, cbox[3] / 4096.0f);
}

TEST_F(FontOutlineTest, OutlinesMatchFreeTypeDecomposition) {
  for (const ExpectedGlyph& c : kExpectedGlyphs) {
    SCOPED_TRACE(c.name);
    CQX_LoadedFont font;
    if (!Load(c, &font)) {
      ADD_FAILURE() << "cannot load the font of " << c.name;
      continue;
    }
    CQX_PathPoints* path = font.LoadGlyphPath(c.glyph, 0);
    // The control box is checked only for built-in faces.
    ExpectPath(path, c.count, c.points, c.source < 100 ? c.cbox : nullptr);
    EXPECT_EQ(font.GetGlyphWidth(c.glyph), c.width);
    delete path;
  }
}

// The synthesis faces reach a weight and a glyph width through their design axes: the outline is
// FreeType's own at the coordinates that fit the advance to the width the document asks for, and
// nothing is emboldened on top.
TEST_F(FontOutlineTest, MultipleMasterOutlinesMatchFreeTypeAtFittedCoordinates) {
  for (const ExpectedMultipleMaster& c : kExpectedMultipleMaster) {
    SCOPED_TRACE(c.name);
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(manager_->GetBuiltinFaceData(&data, &size, c.source), 1);
    CQX_LoadedFont font;
    ASSERT_EQ(font.LoadEmbedded(data, size), 1);
    ASSERT_TRUE(FT_HAS_MULTIPLE_MASTERS(font.face));
    font.subst_font = new CQX_FontSubstitution;
    font.subst_font->subst_flags = QX_SUBST_MULTIPLE_MASTER;
    font.subst_font->weight = c.weight;
    // target_width makes the outline fit its advance to that width through the width axis.
    CQX_PathPoints* path = font.LoadGlyphPath(c.glyph, c.target_width);
    ExpectPath(path, c.count, c.points, c.cbox);
    delete path;

    // The face stays at the coordinates the outline was made at; there the advance fits.
    FT_Fixed coords[2] = {0, 0};
    ASSERT_EQ(FT_Get_Var_Design_Coordinates(font.face, 2, coords), 0);
    // Design coordinates are 16.16 fixed point.
    EXPECT_EQ(coords[0], c.coords[0] * 65536);
    EXPECT_EQ(coords[1], c.coords[1] * 65536);
    ASSERT_EQ(
        FT_Load_Glyph(font.face, c.glyph, FT_LOAD_NO_SCALE | FT_LOAD_IGNORE_GLOBAL_ADVANCE_WIDTH),
        0);
    // This is the unscaled advance in thousandths of an em; for example, an advance of 1024 in a
    // 2048-unit em gives 500.
    const int advance =
        static_cast<int>(font.face->glyph->metrics.horiAdvance * 1000 / font.face->units_per_EM);
    EXPECT_EQ(advance, c.advance);
    FT_MM_Var* mm = nullptr;
    ASSERT_EQ(FT_Get_MM_Var(font.face, &mm), 0);
    const bool inside = coords[1] > mm->axis[1].minimum && coords[1] < mm->axis[1].maximum;
    FT_Done_MM_Var(manager_->GetFTLibrary(), mm);
    // At or beyond the limits of the width axis the target may be out of reach, so the fit is
    // checked only strictly inside them.
    if (c.target_width > 0 && inside) {
      EXPECT_NEAR(advance, c.target_width, 1);
    }
  }
}

TEST_F(FontOutlineTest, SkewAndEmboldenTables) {
  struct {
    int angle, skew;
  } skews[] = {{0, 0}, {-12, 21}, {-29, 55}, {-30, 58}, {-45, 58}};
  // -12 degrees gives 21, -29 gives 55, and both -30 and -45 give 58.
  for (const auto& s : skews) EXPECT_EQ(QX_GetSkewFromAngle(s.angle), s.skew) << s.angle;
  // 21 hundredths in 16.16 fixed point truncate to 13762.
  EXPECT_EQ(21 * 65536 / 100, 13762);
  struct {
    int weight, charset, strength;
  } bolds[] = {{400, 0, 0},
               {410, 0, 6},
               {630, 0, 58},
               {700, 0, 70},
               {700, 128, 48 * 131072 / 36655},
               {1399, 0, 106},
               {1399, 128, 60 * 131072 / 36655}};
  // Weight 400 gives no emboldening, 410 gives 6 and 700 gives 70. Charset 128 follows its own
  // scale, as the 700 and 1399 rows show.
  for (const auto& b : bolds)
    EXPECT_EQ(QX_GetEmboldenStrength(b.weight, b.charset), b.strength)
        << b.weight << " " << b.charset;
}

TEST_F(FontOutlineTest, FaceWeightFromOs2OrPostScriptInfo) {
  CQX_LoadedFont bold;
  ExpectedGlyph bold_case = kExpectedGlyphs[0];
  // This is the first expected case with its synthesis settings, loaded instead from the bold
  // TrueType file.
  bold_case.source = 101;
  if (!Load(bold_case, &bold)) GTEST_SKIP() << "no TrueType test font";
  EXPECT_EQ(QX_GetFaceWeight(bold.face), 700);
  EXPECT_TRUE(bold.IsBold());
  EXPECT_TRUE(bold.IsSfntFace());
  // Bare CFF programs carry no OS/2 table: the weight comes from their font info.
  for (int index : {4, 5}) {
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(manager_->GetBuiltinFaceData(&data, &size, index), 1);
    CQX_LoadedFont font;
    ASSERT_EQ(font.LoadEmbedded(data, size), 1);
    EXPECT_FALSE(font.IsSfntFace());
    // Built-in 4 is the regular and 5 the bold sans, so their font info gives 400 and 700.
    EXPECT_EQ(QX_GetFaceWeight(font.face), index == 4 ? 400 : 700);
  }
  EXPECT_EQ(QX_GetFaceWeight(nullptr), 0);
}

TEST_F(FontOutlineTest, NoFaceGivesNothing) {
  CQX_LoadedFont font;
  // Ten bytes of text are no font, so loading fails and leaves the face null. Every query below
  // then gives its empty answer.
  EXPECT_EQ(font.LoadEmbedded(reinterpret_cast<const uint8_t*>("not a font"), 10), 0);
  EXPECT_EQ(font.face, nullptr);
  EXPECT_EQ(font.GetGlyphWidth(3), 0);
  EXPECT_EQ(font.LoadGlyphPath(3, 0), nullptr);
  EXPECT_FALSE(font.IsBold());
  EXPECT_FALSE(font.IsItalic());
  EXPECT_EQ(font.GetFamilyName(), "");
}

TEST_F(FontOutlineTest, EmptyGlyphGivesNullPath) {
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  ASSERT_EQ(manager_->GetBuiltinFaceData(&data, &size, 4), 1);
  CQX_LoadedFont font;
  ASSERT_EQ(font.LoadEmbedded(data, size), 1);
  const uint32_t space = FT_Get_Char_Index(font.face, ' ');
  ASSERT_NE(space, 0u);
  // The space has a glyph and an advance but no outline, so its path is null.
  EXPECT_EQ(font.LoadGlyphPath(space, 0), nullptr);
  EXPECT_GT(font.GetGlyphWidth(space), 0);
  EXPECT_EQ(font.LoadGlyphPath(100000, 0), nullptr);  // no such glyph
}

TEST_F(FontOutlineTest, OutlineKeyFoldsSynthesis) {
  CQX_LoadedFont font;
  // Without a substitution the key is the glyph index itself.
  EXPECT_EQ(QX_GlyphPathKey(&font, 77, 500), 77u);
  font.subst_font = new CQX_FontSubstitution;
  font.subst_font->italic_angle = -12;
  font.subst_font->weight = 700;
  // ((500/16)*16 + (-12/2))*64 + 700/16 = (496 - 6)*64 + 43
  EXPECT_EQ(QX_GlyphPathKey(&font, 77, 500), 77u + (static_cast<uint32_t>(490 * 64 + 43) * 32768u));
  font.vertical = 1;
  // A vertical font subtracts 64 from the width term 500 / 16 = 31. The arithmetic is unsigned, so
  // the negative parts wrap modulo 2^32.
  const uint32_t vertical =
      (static_cast<uint32_t>(31 - 64) * 16u + static_cast<uint32_t>(-6)) * 64u + 43u;
  EXPECT_EQ(QX_GlyphPathKey(&font, 77, 500), 77u + vertical * 32768u);
}

TEST_F(FontOutlineTest, SharedFaceSharesCacheUntilReleased) {
  CQX_GlyphCacheRegistry* registry = QX_GetGlyphCacheRegistry();
  ASSERT_NE(registry, nullptr);
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  ASSERT_EQ(manager_->GetBuiltinFaceData(&data, &size, 8), 1);
  CQX_LoadedFont first;
  ASSERT_EQ(first.LoadEmbedded(data, size), 1);
  CQX_LoadedFont second;
  // second shares first's face without owning it, so the registry keys both fonts to one cache.
  second.face = first.face;
  second.face_not_owned = 1;

  CQX_FaceGlyphCache* cache = registry->GetGlyphCache(&first);
  ASSERT_NE(cache, nullptr);
  // The first GetGlyphCache leaves a use count of 2, and each further call adds 1.
  EXPECT_EQ(registry->GetUseCount(&first), 2);
  EXPECT_EQ(registry->GetGlyphCache(&second), cache);
  EXPECT_EQ(registry->GetUseCount(&first), 3);

  const uint32_t glyph = FT_Get_Char_Index(first.face, 'B');
  const CQX_PathPoints* path = cache->GetGlyphPath(&first, glyph, 0);
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(cache->GetGlyphPath(&second, glyph, 0), path);  // built once per face
  EXPECT_EQ(cache->GetGlyphPath(&first, static_cast<uint32_t>(-1), 0), nullptr);
  EXPECT_EQ(cache->GetGlyphPath(&first, 100000, 0), nullptr);  // cached as null
  // Three lookups leave two entries: glyph 'B' and the out-of-range 100000, which is cached as
  // null. Glyph -1 is not cached.
  EXPECT_EQ(cache->GetCachedPathCount(), 2);

  registry->ReleaseGlyphCache(&first);
  // FreeCaches returns 1 whenever it runs. An unforced pass frees only a cache whose count has
  // fallen to 1, which is why the count stays 2 here and reaches 0 below.
  EXPECT_EQ(registry->FreeCaches(false), 1);
  EXPECT_EQ(registry->GetUseCount(&first), 2);  // still used by the second font
  registry->ReleaseGlyphCache(&second);
  registry->ReleaseGlyphCache(&second);  // never below 1
  EXPECT_EQ(registry->GetUseCount(&first), 1);
  EXPECT_EQ(registry->FreeCaches(false), 1);
  EXPECT_EQ(registry->GetUseCount(&first), 0);

  // This is a new cache for the face, and it is freed below while still in use because that pass
  // is forced.
  EXPECT_NE(registry->GetGlyphCache(&first), nullptr);
  EXPECT_EQ(registry->FreeCaches(true), 1);  // forced: even caches in use go
  EXPECT_EQ(registry->GetUseCount(&first), 0);
}

TEST_F(FontOutlineTest, FreedFaceTakesItsCacheEntryAlong) {
  // A face made later at the same address must not find the freed face's outlines.
  CQX_GlyphCacheRegistry* registry = QX_GetGlyphCacheRegistry();
  ASSERT_NE(registry, nullptr);
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  ASSERT_EQ(manager_->GetBuiltinFaceData(&data, &size, 8), 1);
  FT_Face freed = nullptr;
  {
    CQX_LoadedFont font;
    ASSERT_EQ(font.LoadEmbedded(data, size), 1);
    CQX_FaceGlyphCache* cache = registry->GetGlyphCache(&font);
    ASSERT_NE(cache, nullptr);
    ASSERT_NE(cache->GetGlyphPath(&font, FT_Get_Char_Index(font.face, 'B'), 0), nullptr);
    registry->ReleaseGlyphCache(&font);
    freed = font.face;
  }
  // The address alone, as the key a new face there would give.
  CQX_LoadedFont probe;
  // Same address as the freed face, marked not owned just as second was above.
  probe.face = freed;
  probe.face_not_owned = 1;
  // A count of 0 shows that the entry went away with the freed face.
  EXPECT_EQ(registry->GetUseCount(&probe), 0);
  // Cleared so that probe holds no dangling face when it is destroyed.
  probe.face = nullptr;
  EXPECT_EQ(registry->FreeCaches(true), 1);

  // A face that outlives the registry's entry no longer calls back into it.
  CQX_LoadedFont kept;
  ASSERT_EQ(kept.LoadEmbedded(data, size), 1);
  ASSERT_NE(registry->GetGlyphCache(&kept), nullptr);
  EXPECT_EQ(registry->FreeCaches(true), 1);
  // Freeing the entry while the face still lives clears the face's finalizer.
  EXPECT_EQ(kept.face->generic.finalizer, nullptr);
}

TEST_F(FontOutlineTest, FreeCachesGivesUpWhenRegistryIsBusy) {
  CQX_GlyphCacheRegistry* registry = QX_GetGlyphCacheRegistry();
  ASSERT_NE(registry, nullptr);
  std::atomic<int> stage{0};
  std::thread holder([&] {
    // The holder keeps the registry lock until the main thread sets stage to 2.
    QX_MutexLock(registry->GetLock());
    stage = 1;
    while (stage != 2) std::this_thread::yield();
    QX_MutexUnlock(registry->GetLock());
  });
  while (stage != 1) std::this_thread::yield();
  // FreeCaches does not wait on a held lock: it returns 0 at once, and returns 1 once the lock is
  // free.
  EXPECT_EQ(registry->FreeCaches(true), 0);
  stage = 2;
  holder.join();
  EXPECT_EQ(registry->FreeCaches(true), 1);
}

TEST_F(FontOutlineTest, GlyphLoadingRunsUnderTheEngineMutex) {
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  ASSERT_EQ(manager_->GetBuiltinFaceData(&data, &size, 4), 1);
  CQX_LoadedFont font;
  ASSERT_EQ(font.LoadEmbedded(data, size), 1);
  QX_Mutex* engine = CQX_GraphicsModule::Get()->GetEngineMutex();
  std::atomic<int> stage{0};
  std::atomic<int> width{-1};
  // Locked before the reader starts, so GetGlyphWidth has to block on it.
  QX_MutexLock(engine);
  std::thread reader([&] {
    stage = 1;
    width = font.GetGlyphWidth(FT_Get_Char_Index(font.face, 'A'));
  });
  while (stage != 1) std::this_thread::yield();
  // 50 ms after the reader started, the width is still unset.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(width.load(), -1);  // waits for the engine mutex
  QX_MutexUnlock(engine);
  reader.join();
  // 667 is the width of 'A' in built-in sans 4, read once the lock is released.
  EXPECT_EQ(width.load(), 667);
  // The reader let go of the engine mutex when it finished.
  EXPECT_FALSE(HeldElsewhere(engine));
}

}  // namespace
