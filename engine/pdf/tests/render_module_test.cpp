/*
 * Tests the document render cache and the render module. It covers transfer tables built from
 * transfer functions, their counts and clearing, and the destruction of Type 3 glyph caches. It
 * also covers page render stores made and destroyed by the module. The fixture reaches the cache
 * through its document, and Exponential writes the function text that each table is built from.
 */
#include "pdf/render_module.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/loaded_font.h"
#include "object_text.h"
#include "page_model_env.h"
#include "pdf/doc_resource_cache.h"
#include "pdf/pdf_document.h"

namespace {

class RenderCacheTest : public PageModelTest {
 protected:
  // The cache belongs to the fixture's document, so entries live across calls within a test.
  CPDF_DocRenderCache* cache() { return document_.GetDocRenderCache(); }
};

// Writes a type 2 function with `outputs` copies of c0 in /C0 and of c1 in /C1 and exponent n;
// std::to_string prints values such as 1.000000.
std::string Exponential(int outputs, float c0, float c1, float n) {
  std::string zeros, ones;
  for (int i = 0; i < outputs; ++i) {
    zeros += std::to_string(c0) + " ";
    ones += std::to_string(c1) + " ";
  }
  return "<< /FunctionType 2 /Domain [0 1] /C0 [" + zeros + "] /C1 [" + ones + "] /N " +
         std::to_string(n) + " >>";
}

TEST_F(RenderCacheTest, IdentityAndInvertedTransferFunctions) {
  CPDF_TransferTable* identity = cache()->GetTransferTable(Direct(Exponential(1, 0, 1, 1)));
  ASSERT_NE(identity, nullptr);
  EXPECT_TRUE(identity->IsIdentity());
  EXPECT_EQ(identity->GetDocument(), &document_);
  for (int c = 0; c < 3; ++c) {
    // An identity function maps every level to itself in each of the three channels.
    for (int i = 0; i < 256; ++i) ASSERT_EQ(identity->GetSamples(c)[i], i);
  }
  CPDF_TransferTable* inverted = cache()->GetTransferTable(Direct(Exponential(1, 1, 0, 1)));
  ASSERT_NE(inverted, nullptr);
  EXPECT_FALSE(inverted->IsIdentity());
  EXPECT_EQ(inverted->GetSamples(2)[0], 255);
  // The inverted function gives 255 at level 0 and 255 - 200 = 55 at level 200.
  EXPECT_EQ(inverted->GetSamples(1)[200], 55);
  // Halves round away from zero: 0.5 squared * 255 = 63.75 -> 64.
  CPDF_TransferTable* square = cache()->GetTransferTable(Direct(Exponential(1, 0, 1, 2)));
  EXPECT_EQ(square->GetSamples(0)[128], 64);
  // A single function with more than 16 outputs is not run: every level takes 0.
  CPDF_TransferTable* wide = cache()->GetTransferTable(Direct(Exponential(17, 0, 1, 1)));
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(wide->GetSamples(0)[200], 0);
  EXPECT_FALSE(wide->IsIdentity());
}

TEST_F(RenderCacheTest, ThreeFunctionForm) {
  const std::string inverted = Exponential(1, 1, 0, 1);
  CPDF_TransferTable* table =
      cache()->GetTransferTable(Direct("[" + inverted + Exponential(17, 1, 0, 1) + inverted + "]"));
  ASSERT_NE(table, nullptr);
  // Level 10 through the inverted first function gives 255 - 10 = 245.
  EXPECT_EQ(table->GetSamples(0)[10], 245);
  // The wide green function leaves its table as the identity.
  for (int i = 0; i < 256; ++i) ASSERT_EQ(table->GetSamples(1)[i], i);
  EXPECT_EQ(table->GetSamples(2)[10], 245);
  // Arrays of two functions, or with a name in place of a function, build no table.
  EXPECT_EQ(cache()->GetTransferTable(Direct("[" + inverted + inverted + "]")), nullptr);
  EXPECT_EQ(cache()->GetTransferTable(Direct("[" + inverted + " /Identity " + inverted + "]")),
            nullptr);
  CPDF_TransferTable* four = cache()->GetTransferTable(
      Direct("[" + inverted + inverted + Exponential(1, 0, 1, 1) + " /Junk]"));
  ASSERT_NE(four, nullptr);
  EXPECT_EQ(four->GetSamples(2)[10], 10);
  // The /Identity name alone and a null object give no table either.
  EXPECT_EQ(cache()->GetTransferTable(Direct("/Identity")), nullptr);
  EXPECT_EQ(cache()->GetTransferTable(nullptr), nullptr);
}

TEST_F(RenderCacheTest, TablesAreCountedAndFreedByClear) {
  CPDF_Object* function = Direct(Exponential(1, 0, 1, 1));
  CPDF_TransferTable* table = cache()->GetTransferTable(function);
  EXPECT_EQ(cache()->GetTransferTable(function), table);
  // Two lookups of the same object return the same table and leave the entry's count at 3.
  EXPECT_EQ(cache()->FindTransferEntry(function)->count, 3);
  cache()->ReleaseTransferTable(function);
  cache()->ReleaseTransferTable(function);
  // Two releases bring the count back to 1.
  EXPECT_EQ(cache()->FindTransferEntry(function)->count, 1);
  ASSERT_NE(cache()->GetGlyphCacheRegistry(), nullptr);
  env_.manager()->GetRenderModule()->ClearDocRenderCache(cache());
  // ClearDocRenderCache then removes the entry but keeps the glyph cache registry; only
  // Clear(true) drops that too.
  EXPECT_EQ(cache()->FindTransferEntry(function), nullptr);
  EXPECT_NE(cache()->GetGlyphCacheRegistry(), nullptr);
  cache()->Clear(true);
  EXPECT_EQ(cache()->GetGlyphCacheRegistry(), nullptr);
}

TEST_F(RenderCacheTest, Type3GlyphCachesAreDestroyedWhole) {
  // Builds a glyph cache by hand: one size map under "12pt" holding a hash map with one record
  // that owns a 4x4 bitmap.
  auto* glyph_cache = new CPDF_Type3GlyphCache();
  auto* glyphs = new (QX_Allocate(sizeof(CQX_PtrHashMap), 0)) CQX_PtrHashMap(10);
  auto* record = new CPDF_Type3GlyphRecord();
  ASSERT_TRUE(record->bitmap.Create(4, 4, 0x220));
  (*glyphs)[reinterpret_cast<void*>(7)] = record;
  glyph_cache->GetSizeMaps()["12pt"] = glyphs;
  auto* entry = new CPDF_CacheEntry();
  entry->object = glyph_cache;
  entry->count = 2;
  int key = 0;
  cache()->GetType3Caches()[&key] = entry;
  // With a count of 2, Clear(false) keeps the entry.
  cache()->Clear(false);
  EXPECT_EQ(cache()->GetType3Caches().GetCount(), 1);
  entry->count = 1;
  // With a count of 1 the entry is removed, and the cache goes with its maps and records.
  cache()->Clear(false);
  EXPECT_EQ(cache()->GetType3Caches().GetCount(), 0);
}

// Counts CountedItem destructions across the test, so the store's frees can be checked.
int g_items_deleted = 0;
class CountedItem : public CPDF_PageRenderItem {
 public:
  ~CountedItem() override { ++g_items_deleted; }
};

TEST_F(RenderCacheTest, PageRenderStoresFreeTheirItems) {
  CPDF_RenderModuleDef* module = env_.manager()->GetRenderModule();
  int page = 0;
  CPDF_PageRenderStore* store = module->CreatePageRenderStore(&page);
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(store->GetPage(), &page);
  int key = 0;
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(store->AddItem(&key, new CountedItem(), new CountedItem()));
  EXPECT_EQ(store->CountItems(&key), 3);
  store->Clear();
  EXPECT_EQ(g_items_deleted, 6);
  EXPECT_EQ(store->CountItems(&key), 0);
  // A null second item is allowed; destroying the store frees the one item, and destroying a null
  // store frees nothing.
  ASSERT_TRUE(store->AddItem(&key, new CountedItem(), nullptr));
  module->DestroyPageRenderStore(store);
  module->DestroyPageRenderStore(nullptr);
  EXPECT_EQ(g_items_deleted, 7);
  // The module's own cache serves drawing without a document.
  ASSERT_NE(module->GetMember(), nullptr);
  EXPECT_EQ(module->GetMember()->GetDocument(), nullptr);
  EXPECT_EQ(module->GetMember()->GetGlyphCacheRegistry(), nullptr);
}

}  // namespace
