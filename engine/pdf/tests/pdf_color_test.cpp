/*
 * Exercises colours and graphic states against the document caches of a running page model.
 * Colours and states hold counted references into the resource and render caches, and each test
 * checks those counts as handles are set, copied, made unique and released. The cache itself holds
 * one count, so a count of 1 means that only the cache keeps the entry. The state wrappers share
 * their data until MakeUnique, which copies shared data and takes new counts for whatever the copy
 * holds.
 */
#include "pdf/pdf_color.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "object_text.h"
#include "page_model_env.h"
#include "pdf/doc_resource_cache.h"
#include "pdf/graphic_states.h"
#include "pdf/pdf_document.h"
#include "pdf/pdf_pattern.h"
#include "pdf/render_module.h"
#include "pdf/special_color_spaces.h"

namespace {

using ColorStateTest = PageModelTest;

TEST_F(ColorStateTest, RgbOfADeviceColorRoundsHalfUp) {
  CPDF_Color color;
  int r = -1, g = -1, b = -1;
  EXPECT_FALSE(color.GetRGB(r, g, b));
  color.SetColorSpace(CPDF_ColorSpace::StockSpace(PDFCS_DEVICERGB));
  const float value[3] = {0.5f, 0, 1};
  color.SetValue(value);
  ASSERT_TRUE(color.GetRGB(r, g, b));
  // 0.5 × 255 = 127.5 rounds up to 128, while 0 and 1 give the ends 0 and 255.
  EXPECT_EQ(r, 128);
  EXPECT_EQ(g, 0);
  EXPECT_EQ(b, 255);
  // Setting the same space keeps the values.
  color.SetColorSpace(CPDF_ColorSpace::StockSpace(PDFCS_DEVICERGB));
  ASSERT_TRUE(color.GetRGB(r, g, b));
  EXPECT_EQ(r, 128);
  // Another space starts from its default colour.
  color.SetColorSpace(CPDF_ColorSpace::StockSpace(PDFCS_DEVICECMYK));
  EXPECT_EQ(color.GetBuffer()[3], 0);
}

TEST_F(ColorStateTest, CachedSpacesAreCountedPerColour) {
  CPDF_Object* array = Direct("[/CalRGB << >>]");
  {
    CPDF_Color fill;
    fill.SetColorSpace(document_.LoadColorSpace(array, nullptr));
    // Two counts: one for the cache's own entry and one for the colour.
    EXPECT_EQ(cache()->FindColorSpaceEntry(array)->count, 2);
    // The same space again: the new reference goes straight back.
    fill.SetColorSpace(document_.LoadColorSpace(array, nullptr));
    EXPECT_EQ(cache()->FindColorSpaceEntry(array)->count, 2);
    CPDF_Color copy;
    // The copy takes a count of its own on the same space object, raising it to 3.
    copy.Copy(fill);
    EXPECT_EQ(copy.GetColorSpace(), fill.GetColorSpace());
    EXPECT_EQ(cache()->FindColorSpaceEntry(array)->count, 3);
  }
  // Leaving the block releases both colours, so only the cache's count remains.
  EXPECT_EQ(cache()->FindColorSpaceEntry(array)->count, 1);
  cache()->Clear(false);
  // Clear(false) dropped this space because its only count was the cache's; the entry is still
  // found, but its object is null.
  EXPECT_EQ(cache()->FindColorSpaceEntry(array)->object, nullptr);
}

TEST_F(ColorStateTest, PatternColoursHoldTheirPatternAndTheOldSpaceGoesBack) {
  CPDF_Object* array = Direct("[/CalGray << >>]");
  CPDF_Object* pattern_object = Direct("<< /PatternType 1 /PaintType 1 >>");
  CPDF_Color color;
  color.SetColorSpace(document_.LoadColorSpace(array, nullptr));
  CPDF_Pattern* pattern = document_.LoadPattern(pattern_object, false, nullptr);
  ASSERT_NE(pattern, nullptr);
  const float components[17] = {};
  color.SetPatternValue(pattern, components, 17);
  // A count of 17 components is refused and the colour stays a plain CalGray colour; a count of 2
  // is accepted.
  EXPECT_FALSE(color.IsPattern());
  color.SetPatternValue(pattern, components, 2);
  ASSERT_TRUE(color.IsPattern());
  // Switching to the pattern gave back the colour's CalGray count and left the cache's count
  // alone.
  EXPECT_EQ(cache()->FindColorSpaceEntry(array)->count, 1);
  EXPECT_EQ(color.GetPatternValue()->pattern, pattern);
  EXPECT_EQ(color.GetPatternValue()->entry, cache()->FindPatternEntry(pattern_object));
  EXPECT_EQ(color.GetPatternValue()->count, 2);
  // The pattern entry, like the space, counts the cache plus the colour.
  EXPECT_EQ(cache()->FindPatternEntry(pattern_object)->count, 2);
  {
    CPDF_Color copy;
    copy.Copy(color);
    EXPECT_EQ(copy.GetPatternValue()->pattern, pattern);
    EXPECT_EQ(cache()->FindPatternEntry(pattern_object)->count, 3);
  }
  EXPECT_EQ(cache()->FindPatternEntry(pattern_object)->count, 2);
  color.DropBuffer();
  // DropBuffer releases the colour's pattern count.
  EXPECT_EQ(cache()->FindPatternEntry(pattern_object)->count, 1);
}

TEST_F(ColorStateTest, SharedColourStateIsCopiedBeforeAChange) {
  CPDF_GraphicStates first;
  // The first MakeUnique creates the data with its defaults: a DeviceGray fill and a fill_rgb of
  // 0.
  CPDF_ColorStateData* data = first.color_state.MakeUnique();
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->fill_color.GetColorSpace(), CPDF_ColorSpace::StockSpace(PDFCS_DEVICEGRAY));
  EXPECT_EQ(data->fill_rgb, 0);
  const float gray = 0.25f;
  data->fill_color.SetValue(&gray);
  CPDF_GraphicStates second;
  second.CopyStates(first);
  // CopyStates shares the data: both states hold the same pointer, counted twice.
  EXPECT_EQ(first.color_state.Get(), second.color_state.Get());
  EXPECT_EQ(first.color_state.GetRefCount(), 2);
  // Shared data is copied before the change, so first keeps 0.25 while second gets 1.
  CPDF_ColorStateData* changed = second.color_state.MakeUnique();
  const float white = 1;
  changed->fill_color.SetValue(&white);
  EXPECT_NE(first.color_state.Get(), second.color_state.Get());
  EXPECT_EQ(first.color_state.GetRefCount(), 1);
  EXPECT_EQ(second.color_state.GetRefCount(), 1);
  EXPECT_FLOAT_EQ(first.color_state->fill_color.GetBuffer()[0], 0.25f);
  EXPECT_FLOAT_EQ(second.color_state->fill_color.GetBuffer()[0], 1);
}

TEST_F(ColorStateTest, DefaultGeneralState) {
  CPDF_GeneralState state;
  const CPDF_GeneralStateData* data = state.MakeUnique();
  ASSERT_NE(data, nullptr);
  EXPECT_STREQ(data->blend_mode, "Normal");
  EXPECT_EQ(data->stroke_alpha, 1);
  EXPECT_EQ(data->fill_alpha, 1);
  EXPECT_EQ(data->flatness, 1);
  EXPECT_EQ(data->smoothness, 0);
  EXPECT_EQ(data->matrix[0], 1);
  EXPECT_EQ(data->matrix[3], 1);
  EXPECT_EQ(data->transfer_table, nullptr);
}

TEST_F(ColorStateTest, TextStateHoldsACountOfItsFont) {
  auto* dict = static_cast<CPDF_DictObject*>(Direct("<< /Type /Font >>"));
  {
    CPDF_GraphicStates first;
    first.text_state.MakeUnique()->SetFont(document_.LoadFont(dict));
    // Two counts: the cache's and the text state's.
    EXPECT_EQ(cache()->FindFontEntry(dict)->count, 2);
    EXPECT_EQ(first.text_state->font_entry, cache()->FindFontEntry(dict));
    CPDF_GraphicStates second;
    second.CopyStates(first);
    // Copying states shares the text-state data, which adds no font count.
    EXPECT_EQ(cache()->FindFontEntry(dict)->count, 2);
    second.text_state.MakeUnique()->font_size = 12;
    // The copy took a count of its own.
    EXPECT_EQ(cache()->FindFontEntry(dict)->count, 3);
  }
  // Releasing the last handles released the font: only the cache holds it.
  EXPECT_EQ(cache()->FindFontEntry(dict)->count, 1);
  // The cache held the last count, so Clear(false) deletes the font through the test hook.
  cache()->Clear(false);
  EXPECT_EQ(PageModelEnv::fonts_deleted, 1);
}

TEST_F(ColorStateTest, GeneralStateHoldsACountOfItsTransferTable) {
  CPDF_Object* function = Direct("<< /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >>");
  CPDF_DocRenderCache* render = document_.GetDocRenderCache();
  ASSERT_NE(render, nullptr);
  {
    CPDF_GraphicStates first;
    first.general_state.MakeUnique()->SetTransferFunction(function,
                                                          render->GetTransferTable(function));
    // The render cache counts its own entry plus the general state's table.
    EXPECT_EQ(render->FindTransferEntry(function)->count, 2);
    CPDF_GraphicStates second;
    second.CopyStates(first);
    // Making second unique copies the data, and with it the transfer table's count, before
    // fill_alpha changes.
    second.general_state.MakeUnique()->fill_alpha = 0.5f;
    EXPECT_EQ(render->FindTransferEntry(function)->count, 3);
  }
  EXPECT_EQ(render->FindTransferEntry(function)->count, 1);
  render->Clear(false);
  // Unlike the colour-space entry, a cleared transfer entry is removed outright.
  EXPECT_EQ(render->FindTransferEntry(function), nullptr);
}

TEST_F(ColorStateTest, ClipPathsSharePathsAndCopyOnWrite) {
  CPDF_Path path;
  ASSERT_NE(path.New(), nullptr);
  ASSERT_TRUE(path.Get()->points.AppendRect(0, 0, 10, 10));
  CPDF_ClipPath clip;
  ASSERT_TRUE(clip.MakeUnique()->AppendPath(path, 1));
  for (int i = 0; i < 9; ++i) ASSERT_TRUE(clip.MakeUnique()->AppendPath(path, 2));
  EXPECT_EQ(clip.CountPaths(), 10);
  // The path's own handle plus one for each of the ten appended copies: 1 + 10 = 11.
  EXPECT_EQ(path.GetRefCount(), 11);
  {
    CPDF_Path second = clip.GetPath(1);
    EXPECT_EQ(second.Get(), path.Get());
    // GetPath returns a counted handle, so the count is 12 while second lives and back to 11
    // afterwards.
    EXPECT_EQ(path.GetRefCount(), 12);
  }
  // Index 10 is one past the last of the ten paths, so the handle is null.
  EXPECT_TRUE(clip.GetPath(10).IsNull());
  CPDF_GraphicStates a, b;
  a.clip_path.Share(clip);
  b.CopyStates(a);
  // b shares the clip data with a and with clip, so MakeUnique copies it, and the copy holds its
  // own ten path handles: 11 + 10 = 21.
  CPDF_ClipPathData* unique = b.clip_path.MakeUnique();
  ASSERT_NE(unique, nullptr);
  // The copy keeps the type given to the first path.
  EXPECT_EQ(unique->path_types[0], 1);
  EXPECT_EQ(path.GetRefCount(), 21);
  b.clip_path.Release();
  // Releasing b's copy gives those ten handles back.
  EXPECT_EQ(path.GetRefCount(), 11);
}

}  // namespace
