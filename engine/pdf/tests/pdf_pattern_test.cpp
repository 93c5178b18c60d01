/*
 * Tests tiling and shading pattern objects and the box that PDF_GetShadingBBox computes for mesh
 * shadings. The tiling test checks the paint type and how the pattern matrix composes with a
 * parent matrix. The shading tests check that LoadShading reads the shading once and keeps its
 * function slots. They also check that it holds a counted colour-space entry in the document's
 * cache, which ClearShading and the destructor give back. The mesh tests pack vertex data bit by
 * bit with BitWriter, wrap it as a stream through MakeStream, and read boxes back through MeshBox.
 */
#include "pdf/pdf_pattern.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "page_model_env.h"
#include "pdf/color_space.h"
#include "pdf/doc_resource_cache.h"
#include "pdf/pdf_document.h"
#include "test_support.h"

namespace {

// Lets unique_ptr free parsed objects through CPDF_Object::Destroy, so each test's objects are
// freed when the pointer leaves scope.
struct ObjectDeleter {
  void operator()(CPDF_Object* object) const { CPDF_Object::Destroy(object); }
};
using ObjectPtr = std::unique_ptr<CPDF_Object, ObjectDeleter>;

// Parses the dictionary text and hands it to a new stream whose body is a QX_Allocate copy of
// data.
CPDF_Object* MakeStream(const std::string& dict_text, const std::vector<uint8_t>& data) {
  CPDF_Object* dict = ParseObject(dict_text);
  // The extra byte keeps the request nonzero when data is empty; the stream is still given
  // data.size() as its length.
  auto* bytes = static_cast<uint8_t*>(QX_Allocate(data.size() + 1, 0));
  if (!data.empty()) std::memcpy(bytes, data.data(), data.size());
  return CPDF_StreamObject::Create(bytes, static_cast<uint32_t>(data.size()),
                                   static_cast<CPDF_DictObject*>(dict));
}

TEST(PdfPatternTest, TilingPatternMatrixAndPaintType) {
  ObjectPtr dict(ParseObject("<< /PatternType 1 /PaintType 1 /Matrix [2 0 0 2 10 20] >>"));
  CQX_Matrix2x3 parent;
  parent.Translate(5, 7);
  CPDF_TilingPattern pattern(nullptr, dict.get(), &parent);
  EXPECT_EQ(pattern.GetPatternType(), PDF_PATTERN_TILING);
  EXPECT_TRUE(pattern.IsColored());
  float x = 1, y = 1;
  // (1, 1) goes through [2 0 0 2 10 20] to (12, 22), and the parent's translation by (5, 7) then
  // gives (17, 29).
  pattern.GetPatternMatrix().TransformPoint(x, y);
  // The pattern matrix first, then the parent.
  EXPECT_FLOAT_EQ(x, 17);
  EXPECT_FLOAT_EQ(y, 29);

  // PaintType 2 makes the pattern uncoloured, and with no /Matrix and no parent the pattern matrix
  // leaves (3, 4) unchanged.
  ObjectPtr uncoloured(ParseObject("<< /PatternType 1 /PaintType 2 >>"));
  CPDF_TilingPattern plain(nullptr, uncoloured.get(), nullptr);
  EXPECT_FALSE(plain.IsColored());
  x = 3;
  y = 4;
  plain.GetPatternMatrix().TransformPoint(x, y);
  EXPECT_FLOAT_EQ(x, 3);
  EXPECT_FLOAT_EQ(y, 4);
}

// Type 2 exponential function on [0, 1] with one output rising linearly from 0 to 1, used as a
// function that always loads.
const char kFunc[] = "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>";

// The /Function array has five entries, the third of unknown type 9, yet only four slots are kept
// and only the third is empty.
TEST(PdfPatternTest, ShadingLoadsOnceAndKeepsFourFunctions) {
  const std::string f(kFunc);
  ObjectPtr pattern_dict(
      ParseObject("<< /PatternType 2 /Matrix [1 0 0 1 3 4] /Shading << /ShadingType 2 "
                  "/ColorSpace [/CalGray << /Gamma 1 >>] "
                  "/Function [" +
                  f + f + " << /FunctionType 9 >> " + f + f + "] >> >>"));
  PageModelEnv env;
  CPDF_Document document;
  // The resolved /ColorSpace array of the shading is the key under which the document's cache
  // holds the colour space.
  const CPDF_Object* space_array =
      CPDF_Object::GetDict(pattern_dict.get())->GetDict("Shading")->GetResolved("ColorSpace");
  {
    // With false the object is a pattern dictionary whose /Shading is read; nothing is loaded at
    // construction, so the type reads 0 until LoadShading.
    CPDF_ShadingPattern pattern(&document, pattern_dict.get(), false, nullptr);
    EXPECT_EQ(pattern.GetPatternObject(), pattern_dict.get());
    EXPECT_EQ(pattern.GetShadingType(), 0);
    ASSERT_EQ(pattern.LoadShading(), 1);
    EXPECT_EQ(pattern.GetShadingType(), 2);
    ASSERT_EQ(pattern.CountFunctions(), 4);
    // The unloadable third function leaves its place empty.
    EXPECT_TRUE(pattern.GetFunctions()[0]);
    EXPECT_TRUE(pattern.GetFunctions()[1]);
    EXPECT_FALSE(pattern.GetFunctions()[2]);
    EXPECT_TRUE(pattern.GetFunctions()[3]);
    ASSERT_TRUE(pattern.GetColorSpace());
    EXPECT_EQ(pattern.GetColorSpace()->GetFamily(), PDFCS_CALGRAY);
    CPDF_CacheEntry* entry = document.FindColorSpaceEntry(space_array);
    ASSERT_TRUE(entry);
    EXPECT_EQ(pattern.GetColorSpaceEntry(), entry);
    // After one load the entry's count is 2; the second LoadShading returns 1 without raising it,
    // so the space is taken only once.
    EXPECT_EQ(entry->count, 2);
    EXPECT_EQ(pattern.LoadShading(), 1);
    EXPECT_EQ(entry->count, 2);
    // ClearShading resets the type and the functions and gives back the pattern's count; loading
    // again takes it once more.
    pattern.ClearShading();
    EXPECT_EQ(pattern.GetShadingType(), 0);
    EXPECT_EQ(pattern.CountFunctions(), 0);
    EXPECT_EQ(entry->count, 1);
    ASSERT_EQ(pattern.LoadShading(), 1);
    EXPECT_EQ(entry->count, 2);
  }
  // The destructor gives the second space back.
  EXPECT_EQ(document.FindColorSpaceEntry(space_array)->count, 1);
}

// Without a /ColorSpace the shading never loads, repeated calls still fail, and the document's
// resource cache is not even created.
TEST(PdfPatternTest, ShadingWithoutColorSpaceIsNotLoadable) {
  ObjectPtr shading(ParseObject(std::string("<< /ShadingType 3 /Function ") + kFunc + " >>"));
  PageModelEnv env;
  CPDF_Document document;
  // With true the object is the shading itself, so there is no pattern object.
  CPDF_ShadingPattern pattern(&document, shading.get(), true, nullptr);
  EXPECT_EQ(pattern.GetPatternObject(), nullptr);
  EXPECT_EQ(pattern.GetShadingObject(), shading.get());
  EXPECT_EQ(pattern.LoadShading(), 0);
  EXPECT_EQ(pattern.GetShadingType(), 0);
  EXPECT_EQ(pattern.LoadShading(), 0);
  EXPECT_EQ(document.PeekDocResourceCache(), nullptr);

  // A null object and a plain number also fail to load rather than being read as shadings.
  CPDF_ShadingPattern none(&document, nullptr, true, nullptr);
  EXPECT_EQ(none.LoadShading(), 0);
  ObjectPtr number(ParseObject("5"));
  CPDF_ShadingPattern odd(&document, number.get(), false, nullptr);
  EXPECT_EQ(odd.LoadShading(), 0);
}

// Packs fields of given widths most significant bit first.
class BitWriter {
 public:
  // Writes the low `bits` bits of value, high bit first, opening a new zero byte at each byte
  // boundary; on an empty writer Put(5, 3) gives the byte 0xA0.
  void Put(uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
      if (used_ % 8 == 0) bytes.push_back(0);
      if ((value >> i) & 1) bytes.back() |= static_cast<uint8_t>(0x80 >> (used_ % 8));
      ++used_;
    }
  }
  // Rounds the bit count up to a multiple of 8, so 12 bits become 16 and the next Put starts a new
  // byte; no byte is pushed until then.
  void Align() { used_ = (used_ + 7) / 8 * 8; }
  std::vector<uint8_t> bytes;

 private:
  // Bits written so far; bytes always holds enough bytes to contain them.
  size_t used_ = 0;
};

// Reads the bounding box with the identity matrix and no functions; the stream is freed on return.
CQX_RealRect MeshBox(const std::string& dict, const std::vector<uint8_t>& data, int type,
                     int components = 1) {
  ObjectPtr stream(MakeStream(dict, data));
  return PDF_GetShadingBBox(stream.get(), type, CQX_Matrix2x3(), nullptr, 0, components);
}

// 16-bit coordinates whose Decode ranges map 0..65535 onto themselves, so raw values come back as
// the box's coordinates; the last pair is the range of one component.
const char kMesh16[] =
    "<< /BitsPerCoordinate 16 /BitsPerComponent 8 /BitsPerFlag 8 /Decode [0 65535 0 65535 0 1] >>";

TEST(PdfPatternTest, TriangleMeshBox) {
  // Each free-form vertex is a flag, x, y and one component: 8 + 16 + 16 + 8 = 48 bits, six bytes
  // each.
  BitWriter w;
  const uint32_t points[][2] = {{10, 20}, {300, 5}, {40, 900}, {7, 60}};
  for (const auto& p : points) {
    w.Put(0, 8);
    w.Put(p[0], 16);
    w.Put(p[1], 16);
    w.Put(128, 8);
  }
  CQX_RealRect box = MeshBox(kMesh16, w.bytes, 4);
  // x runs from 7 to 300 and y from 5 to 900, giving the box (7, 300, 5, 900).
  EXPECT_EQ(box, CQX_RealRect(7, 300, 5, 900));

  // The matrix moves the box.
  ObjectPtr stream(MakeStream(kMesh16, w.bytes));
  CQX_Matrix2x3 shift;
  shift.Translate(100, -5);
  box = PDF_GetShadingBBox(stream.get(), 4, shift, nullptr, 0, 1);
  // Translating by (100, -5) moves the box to x 107..400 and y 0..895.
  EXPECT_EQ(box, CQX_RealRect(107, 400, 0, 895));

  // Decode ranges scale the coordinates.
  BitWriter u;
  u.Put(0, 8);
  u.Put(255, 8);
  u.Put(0, 8);
  u.Put(0, 8);
  // x = 255 on [-10, 10] decodes to -10 + 255 × 20 / 255 = 10, and y = 0 on [0, 51] decodes to 0.
  box = MeshBox(
      "<< /BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 8 "
      "/Decode [-10 10 0 51 0 1] >>",
      u.bytes, 4);
  EXPECT_EQ(box, CQX_RealRect(10, 10, 0, 0));
}

TEST(PdfPatternTest, LatticeMeshAlignsEachVertex) {
  // 4-bit coordinates and a 4-bit component fill 12 bits, padded to 16 per vertex.
  BitWriter w;
  const uint32_t points[][2] = {{1, 2}, {15, 3}, {4, 14}};
  for (const auto& p : points) {
    w.Put(p[0], 4);
    w.Put(p[1], 4);
    w.Put(9, 4);
    w.Align();
  }
  // x spans 1..15 and y spans 2..14 only if each vertex is read from the next byte boundary.
  EXPECT_EQ(
      MeshBox("<< /BitsPerCoordinate 4 /BitsPerComponent 4 /Decode [0 15 0 15 0 1] >>", w.bytes, 5),
      CQX_RealRect(1, 15, 2, 14));
}

TEST(PdfPatternTest, CoonsPatchWithSharedEdgeReadsEightPoints) {
  BitWriter w;
  // Writes one patch: the flag, `points` coordinate pairs with only the first at (x, y) and the
  // rest at (50, 50), then `colors` 8-bit components.
  auto patch = [&w](uint32_t flag, int points, uint32_t x, uint32_t y, int colors) {
    w.Put(flag, 8);
    for (int i = 0; i < points; ++i) {
      w.Put(i == 0 ? x : 50, 16);
      w.Put(i == 0 ? y : 50, 16);
    }
    for (int i = 0; i < colors; ++i) w.Put(200, 8);
  };
  // A flag of 0 starts a patch with 12 points and 4 colours; flag 1 shares an edge with the
  // previous patch, so only 8 points and 2 colours follow.
  patch(0, 12, 10, 20, 4);
  patch(1, 8, 1000, 30, 2);
  patch(0, 12, 40, 3, 4);
  // x = 1000 is found only if the flag-1 patch is read with 8 points; all other coordinates give x
  // 10..40 and y 3..50.
  EXPECT_EQ(MeshBox(kMesh16, w.bytes, 6), CQX_RealRect(10, 1000, 3, 50));
  // The same data read as tensor patches (16 points) gives another box.
  EXPECT_FALSE(MeshBox(kMesh16, w.bytes, 7) == CQX_RealRect(10, 1000, 3, 50));
}

TEST(PdfPatternTest, MeshHeadersThatCannotBeReadGiveEmptyBox) {
  // The same 64 bytes serve every header, so only the header decides the empty box.
  const std::vector<uint8_t> data(64, 0x5A);
  const CQX_RealRect empty;
  const char* dicts[] = {
      // Decode of the wrong length for one 8-bit component.
      "<< /BitsPerCoordinate 16 /BitsPerComponent 8 /BitsPerFlag 8 /Decode [0 1 0 1] >>",
      "<< /BitsPerCoordinate 16 /BitsPerComponent 8 /BitsPerFlag 8 /Decode [0 1 0 1 0 1 0 1] >>",
      "<< /BitsPerCoordinate 0 /BitsPerComponent 8 /BitsPerFlag 8 /Decode [0 1 0 1 0 1] >>",
      "<< /BitsPerCoordinate 16 /BitsPerComponent 0 /BitsPerFlag 8 /Decode [0 1 0 1 0 1] >>",
      "<< /BitsPerCoordinate 40 /BitsPerComponent 8 /BitsPerFlag 8 /Decode [0 1 0 1 0 1] >>",
      "<< /BitsPerCoordinate 16 /BitsPerComponent -3 /BitsPerFlag 8 /Decode [0 1 0 1 0 1] >>",
      "<< /BitsPerCoordinate 16 /BitsPerComponent 8 /BitsPerFlag 8 >>",
  };
  // Decode lengths other than six, zero, negative or over-wide bit counts and a missing /Decode
  // each give the empty box.
  for (const char* dict : dicts) EXPECT_EQ(MeshBox(dict, data, 4), empty) << dict;
  // Nine components do not match a Decode that gives range for one.
  EXPECT_EQ(MeshBox(kMesh16, data, 4, 9), empty);
  // Type 2 is not a mesh type, so no data is read.
  EXPECT_EQ(MeshBox(kMesh16, data, 2), empty);
  // A null object and a bare dictionary with no stream data also give the empty box.
  EXPECT_EQ(PDF_GetShadingBBox(nullptr, 4, CQX_Matrix2x3(), nullptr, 0, 1), empty);
  ObjectPtr dict(ParseObject(kMesh16));
  EXPECT_EQ(PDF_GetShadingBBox(dict.get(), 4, CQX_Matrix2x3(), nullptr, 0, 1), empty);
}

TEST(PdfPatternTest, MeshTailsEndTheReading) {
  // Odd lengths leave tails too short for a whole vertex or patch: reading must still end.
  for (size_t size : {1u, 3u, 6u, 7u, 49u, 50u, 51u, 97u}) {
    const std::vector<uint8_t> data(size, 0x33);
    for (int type = 4; type <= 7; ++type) MeshBox(kMesh16, data, type);
  }
  // 32-bit coordinates and flags take the full range.
  BitWriter w;
  w.Put(0, 32);
  // The largest 32-bit value on the range [0, 2] must decode to exactly 2, so the scale spans the
  // whole 32-bit range.
  w.Put(0xFFFFFFFFu, 32);
  w.Put(0, 32);
  w.Put(7, 32);
  EXPECT_EQ(MeshBox("<< /BitsPerCoordinate 32 /BitsPerComponent 32 /BitsPerFlag 32 "
                    "/Decode [0 2 0 1 0 1] >>",
                    w.bytes, 4),
            CQX_RealRect(2, 2, 0, 0));
}

// With a function each vertex carries one 8-bit parametric value instead of the space's three
// components, so each vertex is again 48 bits.
TEST(PdfPatternTest, MeshWithFunctionsReadsOneValuePerVertex) {
  ObjectPtr function_dict(ParseObject(kFunc));
  CPDF_Function* function = CPDF_Function::CreateFromObject(function_dict.get());
  ASSERT_TRUE(function);
  BitWriter w;
  w.Put(0, 8);
  w.Put(5, 16);
  w.Put(6, 16);
  w.Put(1, 8);
  w.Put(0, 8);
  w.Put(9, 16);
  w.Put(2, 16);
  w.Put(1, 8);
  ObjectPtr stream(MakeStream(kMesh16, w.bytes));
  // Three colour components in the space, but the function makes one value of each vertex.
  EXPECT_EQ(PDF_GetShadingBBox(stream.get(), 4, CQX_Matrix2x3(), &function, 1, 3),
            CQX_RealRect(5, 9, 2, 6));
  // The function was made by CreateFromObject and is owned here.
  delete function;
}

}  // namespace
