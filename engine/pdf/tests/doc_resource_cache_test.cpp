/*
 * Tests the per-document resource cache for fonts, colour spaces, patterns, ICC profiles, font
 * file contents and per-object locks. A first Get leaves an entry counted at 2. Each further Get,
 * document Load or Find adds one, and each Release takes one away. Clear(false) deletes an object
 * whose count is back at 1 but keeps the entry with a null object, whereas forced releases and
 * profile entries leave no entry at all. The PageModelTest fixture supplies the document, an
 * object loader, parse helpers and counters of fonts made and deleted.
 */
#include "pdf/doc_resource_cache.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "lcms_profiles.h"
#include "object_text.h"
#include "page_model_env.h"
#include "pdf/color_space.h"
#include "pdf/icc_color_space.h"
#include "pdf/pdf_document.h"
#include "pdf/pdf_pattern.h"
#include "pdf/special_color_spaces.h"
#include "pdf/stream_contents.h"
#include "test_support.h"

namespace {

// Lets unique_ptr free an object through CPDF_Object::Destroy instead of delete.
struct ObjectDeleter {
  void operator()(CPDF_Object* object) const { CPDF_Object::Destroy(object); }
};
using ObjectPtr = std::unique_ptr<CPDF_Object, ObjectDeleter>;

// The angle brackets make the bytes parse as a PDF hex string inside Direct text.
std::string HexString(const std::vector<uint8_t>& bytes) {
  return "<" + Hex(bytes.data(), bytes.size()) + ">";
}

std::vector<uint8_t> SrgbProfileFromLcms() { return ProfileBytes(cmsCreate_sRGBProfile()); }

using DocCacheTest = PageModelTest;

// The count is 2 after GetFont and 3 after LoadFont, and two releases bring it to 1. Clear(false)
// then deletes the font but keeps the entry, and the next GetFont builds a second font at count 2.
TEST_F(DocCacheTest, FontIsSharedCountedAndClearedWhenOnlyTheCacheHoldsIt) {
  auto* dict = static_cast<CPDF_DictObject*>(Direct("<< /Type /Font /Subtype /Type1 >>"));
  CPDF_Font* font = cache()->GetFont(dict, false);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(cache()->FindFontEntry(dict)->count, 2);
  EXPECT_EQ(document_.LoadFont(dict), font);
  EXPECT_EQ(cache()->FindFontEntry(dict)->count, 3);
  cache()->ReleaseFont(dict, false);
  cache()->ReleaseFont(dict, false);
  EXPECT_EQ(cache()->FindFontEntry(dict)->count, 1);
  EXPECT_EQ(PageModelEnv::fonts_deleted, 0);
  cache()->Clear(false);
  EXPECT_EQ(PageModelEnv::fonts_deleted, 1);
  ASSERT_NE(cache()->FindFontEntry(dict), nullptr);
  EXPECT_EQ(cache()->FindFontEntry(dict)->object, nullptr);
  // A later request makes it again in the kept entry.
  ASSERT_NE(cache()->GetFont(dict, false), nullptr);
  EXPECT_EQ(PageModelEnv::fonts_made, 2);
  EXPECT_EQ(cache()->FindFontEntry(dict)->count, 2);
}

// With the find-only flag set, a font not yet cached is not built. A dictionary that fails to
// load, or a null one, leaves no entry.
TEST_F(DocCacheTest, FontFindOnlyAndFailuresLeaveNoEntry) {
  auto* dict = static_cast<CPDF_DictObject*>(Direct("<< /Type /Font >>"));
  EXPECT_EQ(cache()->GetFont(dict, true), nullptr);
  EXPECT_EQ(cache()->FindFontEntry(dict), nullptr);
  EXPECT_EQ(PageModelEnv::fonts_made, 0);
  auto* broken = static_cast<CPDF_DictObject*>(Direct("<< /Broken 1 >>"));
  EXPECT_EQ(cache()->GetFont(broken, false), nullptr);
  EXPECT_EQ(cache()->FindFontEntry(broken), nullptr);
  EXPECT_EQ(cache()->GetFont(nullptr, false), nullptr);
  EXPECT_EQ(document_.LoadFont(nullptr), nullptr);
}

// Forced release deletes the font despite its count of 2 and removes the entry.
TEST_F(DocCacheTest, ForcedFontReleaseFreesTheEntry) {
  auto* dict = static_cast<CPDF_DictObject*>(Direct("<< /Type /Font >>"));
  ASSERT_NE(cache()->GetFont(dict, false), nullptr);
  ASSERT_NE(cache()->GetFont(dict, false), nullptr);
  cache()->ReleaseFont(dict, true);
  EXPECT_EQ(PageModelEnv::fonts_deleted, 1);
  EXPECT_EQ(cache()->FindFontEntry(dict), nullptr);
}

// The names are case-sensitive, since "/rgb" fails. With a resources dictionary, "/RGB" follows
// DefaultRGB when present, "/G" falls back to the stock space without DefaultGray, and other names
// look in the ColorSpace entries.
TEST_F(DocCacheTest, NamesGiveStockSpacesOrTheResourcesEntries) {
  CPDF_ColorSpace* rgb = CPDF_ColorSpace::StockSpace(PDFCS_DEVICERGB);
  struct Case {
    const char* name;
    int family;
  } cases[] = {{"/RGB", PDFCS_DEVICERGB},   {"/DeviceRGB", PDFCS_DEVICERGB},
               {"/G", PDFCS_DEVICEGRAY},    {"/DeviceGray", PDFCS_DEVICEGRAY},
               {"/CMYK", PDFCS_DEVICECMYK}, {"/DeviceCMYK", PDFCS_DEVICECMYK},
               {"/Pattern", PDFCS_PATTERN}};
  for (const Case& c : cases) {
    CPDF_ColorSpace* space = cache()->GetColorSpace(Direct(c.name), nullptr);
    ASSERT_NE(space, nullptr) << c.name;
    EXPECT_EQ(space, CPDF_ColorSpace::StockSpace(c.family)) << c.name;
  }
  EXPECT_EQ(cache()->GetColorSpace(Direct("/rgb"), nullptr), nullptr);
  EXPECT_EQ(cache()->GetColorSpace(Direct("/CS0"), nullptr), nullptr);

  auto* resources = static_cast<CPDF_DictObject*>(
      Direct("<< /ColorSpace << /DefaultRGB [/CalRGB << /WhitePoint [0.95 1 1.09] >>] "
             "/CS0 [/CalGray << /Gamma 2.2 >>] /CS1 /@7 >> >>"));
  // Object 7 is the one the "/@7" entry refers to.
  loader_.Set(7, "[/Indexed /DeviceRGB 1 <FF000000FF00>]");
  CPDF_ColorSpace* calrgb = cache()->GetColorSpace(Direct("/RGB"), resources);
  ASSERT_NE(calrgb, nullptr);
  EXPECT_EQ(calrgb->GetFamily(), PDFCS_CALRGB);
  // DefaultGray is missing: the stock space.
  EXPECT_EQ(cache()->GetColorSpace(Direct("/G"), resources),
            CPDF_ColorSpace::StockSpace(PDFCS_DEVICEGRAY));
  EXPECT_EQ(cache()->GetColorSpace(Direct("/Pattern"), resources),
            CPDF_ColorSpace::StockSpace(PDFCS_PATTERN));
  CPDF_ColorSpace* cs0 = cache()->GetColorSpace(Direct("/CS0"), resources);
  ASSERT_NE(cs0, nullptr);
  EXPECT_EQ(cs0->GetFamily(), PDFCS_CALGRAY);
  CPDF_ColorSpace* cs1 = cache()->GetColorSpace(Direct("/CS1"), resources);
  ASSERT_NE(cs1, nullptr);
  EXPECT_EQ(cs1->GetFamily(), PDFCS_INDEXED);
  EXPECT_EQ(cs1->BaseSpace(), rgb);
  EXPECT_EQ(cache()->GetColorSpace(Direct("/CS9"), resources), nullptr);
}

// An empty array, a string and an unknown family give null. One-element arrays, even nested, act
// as their element. The Lab count rises 2, 3, 4 through Get, Get and FindColorSpace, and three
// releases bring it to 1 for Clear.
TEST_F(DocCacheTest, ArraysOfOneElementActAsTheElementAndLongerOnesAreCached) {
  EXPECT_EQ(cache()->GetColorSpace(Direct("[]"), nullptr), nullptr);
  EXPECT_EQ(cache()->GetColorSpace(Direct("[/DeviceCMYK]"), nullptr),
            CPDF_ColorSpace::StockSpace(PDFCS_DEVICECMYK));
  EXPECT_EQ(cache()->GetColorSpace(Direct("[[/DeviceGray]]"), nullptr),
            CPDF_ColorSpace::StockSpace(PDFCS_DEVICEGRAY));
  EXPECT_EQ(cache()->GetColorSpace(Direct("(text)"), nullptr), nullptr);

  CPDF_Object* lab = Direct("[/Lab << /WhitePoint [0.95 1 1.09] >>]");
  CPDF_ColorSpace* space = cache()->GetColorSpace(lab, nullptr);
  ASSERT_NE(space, nullptr);
  EXPECT_EQ(cache()->FindColorSpaceEntry(lab)->count, 2);
  EXPECT_EQ(cache()->GetColorSpace(lab, nullptr), space);
  EXPECT_EQ(cache()->FindColorSpace(lab), space);
  EXPECT_EQ(cache()->FindColorSpaceEntry(lab)->count, 4);
  EXPECT_EQ(cache()->GetColorSpace(Direct("[/Foo 1]"), nullptr), nullptr);
  // The scenario of a held space: 2 -> 3 -> 1 -> cleared.
  cache()->ReleaseColorSpace(lab);
  cache()->ReleaseColorSpace(lab);
  cache()->ReleaseColorSpace(lab);
  EXPECT_EQ(cache()->FindColorSpaceEntry(lab)->count, 1);
  cache()->Clear(false);
  EXPECT_EQ(cache()->FindColorSpaceEntry(lab)->object, nullptr);
  EXPECT_EQ(cache()->FindColorSpace(lab), nullptr);
}

// After Discard and a release by name, the stock space still converts; green 0.5 comes back
// unchanged.
TEST_F(DocCacheTest, ReleasingAStockSpaceNeverDeletesIt) {
  CPDF_ColorSpace* rgb = CPDF_ColorSpace::StockSpace(PDFCS_DEVICERGB);
  CPDF_ColorSpace::Discard(rgb);
  cache()->ReleaseColorSpace(Direct("/DeviceRGB"));
  float out[3] = {};
  const float in[3] = {0.25f, 0.5f, 1};
  EXPECT_TRUE(rgb->ToRGB(in, out[0], out[1], out[2]));
  EXPECT_FLOAT_EQ(out[1], 0.5f);
}

// The indexed space holds its base through the cache, giving the base its own entry at 2.
// Releasing the indexed space twice clears it and gives back its hold, leaving the base at 1.
TEST_F(DocCacheTest, IndexedBaseIsTakenAndGivenBackThroughTheCache) {
  loader_.Set(3, "[/CalRGB << >>]");
  CPDF_Object* indexed = Direct("[/Indexed /@3 0 <000000>]");
  CPDF_ColorSpace* space = cache()->GetColorSpace(indexed, nullptr);
  ASSERT_NE(space, nullptr);
  CPDF_Object* base = Indirect(3);
  EXPECT_EQ(cache()->FindColorSpaceEntry(base)->count, 2);
  cache()->ReleaseColorSpace(indexed);
  cache()->ReleaseColorSpace(indexed);  // the indexed space goes, and its hold on the base
  EXPECT_EQ(cache()->FindColorSpaceEntry(indexed)->object, nullptr);
  EXPECT_EQ(cache()->FindColorSpaceEntry(base)->count, 1);
}

// Objects 2→3→4→2 loop through Indexed and Pattern bases, 5 and 6 through Separation and DeviceN
// alternates, 9 and 10 through an ICC Alternate, and 8 is an array of itself. Every one yields
// null and caches nothing.
TEST_F(DocCacheTest, ColorSpacesThatLeadBackToThemselvesAreRefused) {
  // Indirect cycles of length 1, 2 and 3 through bases, alternates and one-element arrays.
  loader_.Set(1, "[/Indexed /@1 1 <00>]");
  loader_.Set(2, "[/Indexed /@3 1 <00>]");
  loader_.Set(3, "[/Pattern /@4]");
  loader_.Set(4, "[/Indexed /@2 1 <00>]");
  loader_.Set(5, "[/Separation /Spot /@6 << /FunctionType 2 /Domain [0 1] /N 1 >>]");
  loader_.Set(6, "[/DeviceN [/A] /@5 << /FunctionType 2 /Domain [0 1] /N 1 >>]");
  loader_.Set(8, "[/@8]");
  loader_.Set(9, "[/ICCBased << /N 1 /Alternate /@10 /@data <00> >>]");
  loader_.Set(10, "[/Separation /S /@9 << /FunctionType 2 /Domain [0 1] /N 1 >>]");
  for (uint32_t n : {1u, 2u, 3u, 4u, 5u, 6u, 8u, 9u, 10u}) {
    EXPECT_EQ(cache()->GetColorSpace(Indirect(n), nullptr), nullptr) << n;
    EXPECT_EQ(cache()->FindColorSpace(Indirect(n)), nullptr) << n;
  }
  // A space outside the loop that uses one of it sees no base: an uncoloured pattern space.
  CPDF_ColorSpace* outside = cache()->GetColorSpace(Direct("[/Pattern /@2]"), nullptr);
  ASSERT_NE(outside, nullptr);
  EXPECT_EQ(outside->BaseSpace(), nullptr);
}

// PatternType 1 builds a tiling pattern and 2 a shading pattern; 3 gives null with no entry. With
// the second argument true, a bare shading dictionary becomes a pattern marked as a shading
// operator.
TEST_F(DocCacheTest, PatternsAreCountedAndBuiltByType) {
  CPDF_Object* tiling = Direct("<< /PatternType 1 /PaintType 2 >>");
  CPDF_Object* shading = Direct(
      "<< /PatternType 2 /Shading << /ShadingType 2 "
      "/ColorSpace /DeviceRGB >> >>");
  CPDF_Object* unknown = Direct("<< /PatternType 3 >>");
  CPDF_Pattern* pattern = cache()->GetPattern(tiling, false, nullptr);
  ASSERT_NE(pattern, nullptr);
  EXPECT_EQ(pattern->GetPatternType(), PDF_PATTERN_TILING);
  EXPECT_EQ(document_.LoadPattern(tiling, false, nullptr), pattern);
  EXPECT_EQ(cache()->FindPatternEntry(tiling)->count, 3);
  CPDF_Pattern* shaded = cache()->GetPattern(shading, false, nullptr);
  ASSERT_NE(shaded, nullptr);
  EXPECT_EQ(shaded->GetPatternType(), PDF_PATTERN_SHADING);
  ASSERT_EQ(static_cast<CPDF_ShadingPattern*>(shaded)->LoadShading(), 1);
  EXPECT_EQ(static_cast<CPDF_ShadingPattern*>(shaded)->GetColorSpace(),
            CPDF_ColorSpace::StockSpace(PDFCS_DEVICERGB));
  EXPECT_EQ(cache()->GetPattern(unknown, false, nullptr), nullptr);
  EXPECT_EQ(cache()->FindPatternEntry(unknown), nullptr);
  CPDF_Pattern* operator_shading =
      cache()->GetPattern(Direct("<< /ShadingType 2 >>"), true, nullptr);
  ASSERT_NE(operator_shading, nullptr);
  EXPECT_TRUE(static_cast<CPDF_ShadingPattern*>(operator_shading)->IsShadingOperator());
  cache()->ReleasePattern(tiling);
  cache()->ReleasePattern(tiling);
  EXPECT_EQ(cache()->FindPatternEntry(tiling)->count, 1);
  cache()->Clear(false);
  EXPECT_EQ(cache()->FindPatternEntry(tiling)->object, nullptr);
}

// The second stream has the same bytes, so it gets the first stream's record through the digest
// and raises the first entry to 3. Unlike fonts, the profile entry is removed outright by Clear.
TEST_F(DocCacheTest, ByteIdenticalProfilesShareOneRecord) {
  const std::string profile = HexString(SrgbProfileFromLcms());
  CPDF_Object* first = Direct("<< /N 3 /@data " + profile + " >>");
  CPDF_Object* second = Direct("<< /N 3 /@data " + profile + " >>");
  auto* first_stream = static_cast<CPDF_StreamObject*>(first);
  auto* second_stream = static_cast<CPDF_StreamObject*>(second);
  CPDF_IccData* a = cache()->GetIccProfile(first_stream, 3);
  ASSERT_NE(a, nullptr);
  EXPECT_NE(a->GetTransform(), nullptr);
  EXPECT_FALSE(a->IsSRGB());
  EXPECT_EQ(document_.LoadIccProfile(second_stream, 3), a);
  EXPECT_EQ(cache()->FindIccProfileEntry(first)->count, 3);
  EXPECT_EQ(cache()->FindIccProfileEntry(second), nullptr);
  // Released by the profile alone (the second stream has no entry of its own).
  cache()->ReleaseIccProfile(second_stream, a);
  cache()->ReleaseIccProfile(nullptr, a);
  EXPECT_EQ(cache()->FindIccProfileEntry(first)->count, 1);
  cache()->Clear(false);
  EXPECT_EQ(cache()->FindIccProfileEntry(first), nullptr);
  // The digest went with the entry: the next request builds a new record.
  CPDF_IccData* again = cache()->GetIccProfile(second_stream, 3);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(cache()->FindIccProfileEntry(second)->count, 2);
}

// Two releases take the entry from 2 to 0. The leftover digest is then ignored, and the second
// stream gets a fresh entry at 2.
TEST_F(DocCacheTest, AStaleDigestIsNotFollowed) {
  const std::string profile = HexString(SrgbProfileFromLcms());
  auto* first = static_cast<CPDF_StreamObject*>(Direct("<< /@data " + profile + " >>"));
  auto* second = static_cast<CPDF_StreamObject*>(Direct("<< /@data " + profile + " >>"));
  CPDF_IccData* a = cache()->GetIccProfile(first, 3);
  ASSERT_NE(a, nullptr);
  // Released by the profile alone twice: the entry goes, its digest stays behind.
  cache()->ReleaseIccProfile(nullptr, a);
  cache()->ReleaseIccProfile(nullptr, a);
  EXPECT_EQ(cache()->FindIccProfileEntry(first), nullptr);
  CPDF_IccData* b = cache()->GetIccProfile(second, 3);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(cache()->FindIccProfileEntry(second)->count, 2);
}

// The negative Length2 still decodes the 4 data bytes. Release returns 0 while the contents are
// kept, 1 when forced release frees them, and 0 again once no entry exists.
TEST_F(DocCacheTest, FontFilesAreDecodedOnceAndReleasedByTheRule) {
  auto* stream =
      static_cast<CPDF_StreamObject*>(Direct("<< /Length1 4 /Length2 -10 /@data <00010203> >>"));
  CPDF_StreamContents* contents = cache()->GetFontFileContents(stream);
  ASSERT_NE(contents, nullptr);
  EXPECT_EQ(contents->GetSize(), 4u);
  EXPECT_EQ(document_.LoadFontFile(stream), contents);
  EXPECT_EQ(cache()->ReleaseFontFile(stream, false), 0);
  EXPECT_EQ(cache()->FindFontFileEntry(stream)->count, 2);
  EXPECT_EQ(cache()->ReleaseFontFile(stream, true), 1);
  EXPECT_EQ(cache()->FindFontFileEntry(stream), nullptr);
  EXPECT_EQ(cache()->ReleaseFontFile(stream, false), 0);
}

// Each object gets one lock, and Clear(true) keeps it.
TEST_F(DocCacheTest, ObjectLocksAreMadeOnce) {
  CPDF_Object* object = Direct("<< >>");
  QX_Mutex* lock = cache()->GetObjectLock(object);
  ASSERT_NE(lock, nullptr);
  EXPECT_EQ(cache()->GetObjectLock(object), lock);
  EXPECT_EQ(cache()->GetObjectLock(nullptr), nullptr);
  cache()->Clear(true);
  EXPECT_EQ(cache()->GetObjectLock(object), lock);
}

// The font is left at count 1 so that a clear would delete it. The stage handshake holds the font
// lock in another thread during Clear(true), which then deletes nothing; Clear(false) after the
// unlock deletes the font.
TEST_F(DocCacheTest, ClearSkipsAMemberThatAnotherThreadHolds) {
  auto* dict = static_cast<CPDF_DictObject*>(Direct("<< /Type /Font >>"));
  ASSERT_NE(cache()->GetFont(dict, false), nullptr);
  cache()->ReleaseFont(dict, false);
  std::atomic<int> stage{0};
  std::thread holder([&] {
    QX_MutexLock(cache()->GetFontLock());
    stage = 1;
    while (stage != 2) std::this_thread::yield();
    QX_MutexUnlock(cache()->GetFontLock());
  });
  while (stage != 1) std::this_thread::yield();
  cache()->Clear(true);
  EXPECT_EQ(PageModelEnv::fonts_deleted, 0);
  stage = 2;
  holder.join();
  cache()->Clear(false);
  EXPECT_EQ(PageModelEnv::fonts_deleted, 1);
}

TEST_F(DocCacheTest, DestroyingTheDocumentFreesEverythingHeld) {
  auto* dict = static_cast<CPDF_DictObject*>(Direct("<< /Type /Font >>"));
  ASSERT_NE(document_.LoadFont(dict), nullptr);
  ASSERT_NE(document_.LoadColorSpace(Direct("[/Indexed [/CalGray << >>] 0 <00>]"), nullptr),
            nullptr);
  ASSERT_NE(document_.LoadPattern(Direct("<< /PatternType 1 >>"), false, nullptr), nullptr);
  // Destroying the cache frees the font although the document still holds it, and the document
  // then has no cache.
  env_.manager()->GetPageModule()->DestroyDocCache(&document_);
  EXPECT_EQ(PageModelEnv::fonts_deleted, 1);
  EXPECT_EQ(document_.PeekDocResourceCache(), nullptr);
}

}  // namespace
