/*
 * Tests of the PDF object model: number and string conversion, dictionary and array accessors that
 * fall back to defaults, rectangles and matrices, indirect objects held in a CPDF_ObjectTable,
 * reference chains and cycles, modified flags, cloning and raw stream reads. Indirect objects come
 * from a CPDF_ObjectLoader subclass that parses PDF text. TextLoader counts its calls so tests can
 * show when the table answers from its own cache. The ObjectTableTest fixture builds its loader
 * before the table that keeps its address.
 */
#include "pdf/pdf_object.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "test_support.h"

namespace {

// Parses indirect objects from PDF text held per object number, and counts its calls.
class TextLoader : public CPDF_ObjectLoader {
 public:
  // Maps an object number to its PDF source text; a number with no entry makes the loader return
  // null.
  std::map<uint32_t, std::string> texts;
  // Counts every ParseIndirectObject call, misses included, so tests can prove a lookup was served
  // by the table.
  int calls = 0;
  CPDF_Object* ParseIndirectObject(CPDF_ObjectTable*, uint32_t objnum,
                                   CPDF_ParseContext*) override {
    ++calls;
    auto it = texts.find(objnum);
    return it == texts.end() ? nullptr : ParseObject(it->second);
  }
  int IsFormStream(uint32_t, int* is_form) override {
    *is_form = 0;
    // 7 is a value the table does not return when it answers itself (it gives 1), so a 7 shows the
    // question reached the loader.
    return 7;
  }
};

// Objects made by these tests are freed through CPDF_Object::Release when the owning ObjectPtr
// leaves scope.
struct Released {
  void operator()(CPDF_Object* object) const { CPDF_Object::Release(object); }
};
using ObjectPtr = std::unique_ptr<CPDF_Object, Released>;

// GetInteger truncates toward zero: 2.9 gives 2 and -2.9 gives -2. A float of 1e20 saturates at
// 2147483647, and null gives 0.
TEST(PdfObject, NumberConversions) {
  ObjectPtr real(CPDF_NumberObject::Create(CQX_ByteSpan("2.9")));
  ObjectPtr negative(CPDF_NumberObject::Create(CQX_ByteSpan("-2.9")));
  ObjectPtr seven(CPDF_NumberObject::Create(7));
  ObjectPtr huge(CPDF_NumberObject::CreateFloat(1e20f));
  EXPECT_EQ(CPDF_Object::GetInteger(real.get()), 2);
  EXPECT_EQ(CPDF_Object::GetInteger(negative.get()), -2);
  EXPECT_EQ(CPDF_Object::GetNumber(seven.get()), 7.0f);
  EXPECT_EQ(CPDF_Object::GetString(seven.get()), "7");
  EXPECT_EQ(CPDF_Object::GetInteger(huge.get()), 2147483647);
  EXPECT_EQ(CPDF_Object::GetInteger(nullptr), 0);
  EXPECT_EQ(CPDF_Object::GetNumber(nullptr), 0.0f);
}

// Booleans and names convert to their text, while an array gives an empty string. GetStringView of
// a boolean is empty even though GetString spells it out.
TEST(PdfObject, StringsOfEachType) {
  ObjectPtr yes(CPDF_BoolObject::Create(true));
  ObjectPtr no(CPDF_BoolObject::Create(false));
  ObjectPtr name(CPDF_NameObject::Create("Font"));
  ObjectPtr array(CPDF_ArrayObject::Create());
  EXPECT_EQ(CPDF_Object::GetString(yes.get()), "true");
  EXPECT_EQ(CPDF_Object::GetString(no.get()), "false");
  EXPECT_EQ(CPDF_Object::GetInteger(yes.get()), 1);
  EXPECT_EQ(CPDF_Object::GetString(name.get()), "Font");
  EXPECT_TRUE(CPDF_Object::GetString(array.get()).IsEmpty());
  EXPECT_TRUE(CPDF_Object::GetStringView(yes.get()).IsEmpty());
}

// The default is used only for a missing key or a null dictionary. A key that holds a name gives
// 0, not 9, and the real 2.5 truncates to 2.
TEST(PdfObject, DictionaryIntegerDefaults) {
  ObjectPtr holder(ParseObject("<< /N /Name /I 5 /R 2.5 >>"));
  auto* dict = CPDF_Object::GetDict(holder.get());
  ASSERT_NE(dict, nullptr);
  EXPECT_EQ(CPDF_DictObject::GetInteger(dict, "Missing", 9), 9);
  EXPECT_EQ(CPDF_DictObject::GetInteger(dict, "N", 9), 0);
  EXPECT_EQ(CPDF_DictObject::GetInteger(dict, "I", 9), 5);
  EXPECT_EQ(CPDF_DictObject::GetInteger(nullptr, "I", 9), 9);
  EXPECT_EQ(dict->GetInteger("R"), 2);
  EXPECT_EQ(dict->GetInteger("Missing"), 0);
  EXPECT_TRUE(dict->GetString("Missing").IsEmpty());
  // Keys are compared byte for byte.
  EXPECT_FALSE(dict->HasKey("n"));
}

// GetRect needs exactly four entries, otherwise every side is 0. GetMatrix needs exactly six,
// otherwise it gives the identity (a = 1, e = 0). A missing key gives the same fallbacks.
TEST(PdfObject, RectAndMatrixNeedExactCounts) {
  const struct {
    const char* text;
    float left, bottom, right, top;
  } rects[] = {
      {"[1 2 3 4]", 1, 2, 3, 4},
      {"[1 2 3]", 0, 0, 0, 0},
      {"[1 2 3 4 5]", 0, 0, 0, 0},
      {"[-1.5 0 612 792.25]", -1.5f, 0, 612, 792.25f},
  };
  for (const auto& c : rects) {
    ObjectPtr array(ParseObject(c.text));
    const CQX_RealRect rect = static_cast<CPDF_ArrayObject*>(array.get())->GetRect();
    EXPECT_EQ(rect.left, c.left) << c.text;
    EXPECT_EQ(rect.bottom, c.bottom) << c.text;
    EXPECT_EQ(rect.right, c.right) << c.text;
    EXPECT_EQ(rect.top, c.top) << c.text;
  }
  ObjectPtr five(ParseObject("[2 0 0 2 5]"));
  const CQX_Matrix2x3 identity = static_cast<CPDF_ArrayObject*>(five.get())->GetMatrix();
  EXPECT_EQ(identity.a, 1);
  EXPECT_EQ(identity.e, 0);
  ObjectPtr six(ParseObject("[2 0 0 3 5 6]"));
  const CQX_Matrix2x3 m = static_cast<CPDF_ArrayObject*>(six.get())->GetMatrix();
  EXPECT_EQ(m.a, 2);
  EXPECT_EQ(m.d, 3);
  EXPECT_EQ(m.f, 6);
  ObjectPtr dict(ParseObject("<< /Box [0 0 10 20] >>"));
  EXPECT_EQ(static_cast<CPDF_DictObject*>(dict.get())->GetRect("Box").top, 20);
  EXPECT_EQ(static_cast<CPDF_DictObject*>(dict.get())->GetRect("None").top, 0);
  EXPECT_EQ(static_cast<CPDF_DictObject*>(dict.get())->GetMatrix("None").a, 1);
}

// Indices outside 0..count-1 give null or 0, and writes or removals there change nothing, so the
// count stays 3.
TEST(PdfObject, OutOfRangeArrayAccessGivesDefaults) {
  ObjectPtr holder(ParseObject("[1 (two) /three]"));
  auto* array = static_cast<CPDF_ArrayObject*>(holder.get());
  EXPECT_EQ(array->GetRaw(-1), nullptr);
  EXPECT_EQ(array->GetRaw(3), nullptr);
  EXPECT_EQ(array->GetInteger(7), 0);
  ObjectPtr extra(CPDF_NumberObject::Create(1));
  array->SetAt(3, extra.get());  // nothing stored: the object stays the caller's
  array->RemoveAt(-1);
  EXPECT_EQ(array->GetCount(), 3);
  EXPECT_EQ(array->GetString(1), "two");
  EXPECT_EQ(array->GetStringView(2), CQX_ByteSpan("three"));
}

// loader_ is declared first, so it is built before table_ takes its address and is destroyed after
// it.
class ObjectTableTest : public ::testing::Test {
 protected:
  TextLoader loader_;
  CPDF_ObjectTable table_{&loader_};
};

// Adding with a table stores a reference to object 5, not the object itself; reads through the
// array resolve that reference via the table.
TEST_F(ObjectTableTest, IndirectObjectsAreStoredAsReferences) {
  loader_.texts[5] = "/Shared";
  CPDF_Object* shared = table_.Lookup(5, nullptr);
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(shared->GetObjNum(), 5u);
  EXPECT_EQ(table_.GetLastObjNum(), 5u);
  {
    ObjectPtr array(CPDF_ArrayObject::Create());
    auto* a = static_cast<CPDF_ArrayObject*>(array.get());
    ASSERT_TRUE(a->Add(shared, &table_));
    ASSERT_EQ(a->GetRaw(0)->GetType(), PDFOBJ_REFERENCE);
    EXPECT_EQ(a->GetResolved(0), shared);
    EXPECT_EQ(a->GetString(0), "Shared");
    EXPECT_TRUE(a->IsModified());
  }
  // The array is gone; the table's object is still there and is not parsed again.
  EXPECT_EQ(table_.Lookup(5, nullptr), shared);
  EXPECT_EQ(CPDF_Object::GetString(shared), "Shared");
  EXPECT_EQ(loader_.calls, 1);
}

// The single call is object 3's miss; object 0 never reaches the loader.
TEST_F(ObjectTableTest, LookupOfZeroNeverCallsTheLoader) {
  EXPECT_EQ(table_.Lookup(0, nullptr), nullptr);
  EXPECT_EQ(table_.Lookup(3, nullptr), nullptr);  // the loader has no text for it
  EXPECT_EQ(loader_.calls, 1);
}

// Before object 2 is loaded, the table passes the question to the loader (7). Once it is loaded,
// the table answers 1 itself, with is_form 0 because the object is a dictionary. A table with no
// loader also answers 1.
TEST_F(ObjectTableTest, IsFormStreamAsksTheLoaderOnlyForUnloadedObjects) {
  loader_.texts[2] = "<< /Subtype /Form >>";
  int is_form = -1;
  EXPECT_EQ(table_.IsFormStream(2, &is_form), 7);
  ASSERT_NE(table_.Lookup(2, nullptr), nullptr);
  EXPECT_EQ(table_.IsFormStream(2, &is_form), 1);
  EXPECT_EQ(is_form, 0);  // a dictionary, not a stream
  CPDF_ObjectTable alone;
  EXPECT_EQ(alone.IsFormStream(2, &is_form), 1);
  EXPECT_EQ(is_form, 0);
}

// Without a table a reference cannot resolve, so numeric reads fall back to 0.
TEST_F(ObjectTableTest, ReferenceWithoutTableResolvesToNull) {
  ObjectPtr ref(CPDF_RefObject::Create(nullptr, 4));
  EXPECT_EQ(CPDF_Object::Resolve(ref.get()), nullptr);
  EXPECT_EQ(CPDF_Object::GetInteger(ref.get()), 0);
}

// A loader whose objects refer to each other, to exercise chains of references.
class RefLoader : public CPDF_ObjectLoader {
 public:
  // Object 1 refers to itself, object 2 refers to object 3 (the number 33), and object 4 is a
  // dictionary whose Self entry points back at object 4.
  CPDF_Object* ParseIndirectObject(CPDF_ObjectTable* table, uint32_t objnum,
                                   CPDF_ParseContext*) override {
    if (objnum == 1) return CPDF_RefObject::Create(table, 1);  // itself
    if (objnum == 2) return CPDF_RefObject::Create(table, 3);
    if (objnum == 3) return CPDF_NumberObject::Create(33);
    if (objnum == 4) {
      // << /Self 4 0 R /N 1 >>
      CPDF_DictObject* dict = CPDF_DictObject::Create();
      dict->SetAt("Self", CPDF_RefObject::Create(table, 4));
      dict->SetInteger("N", 1);
      return dict;
    }
    return nullptr;
  }
  int IsFormStream(uint32_t, int* is_form) override {
    *is_form = 0;
    return 1;
  }
};

TEST(PdfObjectReferences, ChainsAndCycles) {
  RefLoader loader;
  CPDF_ObjectTable table(&loader);
  ObjectPtr to_two(CPDF_RefObject::Create(&table, 2));
  EXPECT_EQ(CPDF_Object::GetNumber(to_two.get()), 33.0f);  // resolved repeatedly
  EXPECT_EQ(CPDF_Object::GetInteger(to_two.get()), 33);
  ObjectPtr to_one(CPDF_RefObject::Create(&table, 1));
  // The self-reference of object 1 ends in defaults rather than an endless loop: 0, a null
  // dictionary and an empty string.
  EXPECT_EQ(CPDF_Object::GetNumber(to_one.get()), 0.0f);
  EXPECT_EQ(CPDF_Object::GetDict(to_one.get()), nullptr);
  EXPECT_EQ(CPDF_Object::GetInteger(to_one.get()), 0);
  EXPECT_TRUE(CPDF_Object::GetString(to_one.get()).IsEmpty());

  ObjectPtr to_four(CPDF_RefObject::Create(&table, 4));
  // A deep clone (true) resolves the reference into a new dictionary with object number 0. Self is
  // left as a reference, so the cycle through object 4 is not followed.
  ObjectPtr copy(CPDF_Object::Clone(to_four.get(), true));
  ASSERT_NE(copy, nullptr);
  auto* dict = CPDF_Object::GetDict(copy.get());
  ASSERT_NE(dict, nullptr);
  EXPECT_EQ(copy->GetObjNum(), 0u);
  // The second visit of object 4 stays a reference.
  ASSERT_NE(dict->GetRaw("Self"), nullptr);
  EXPECT_EQ(dict->GetRaw("Self")->GetType(), PDFOBJ_REFERENCE);
  EXPECT_EQ(dict->GetInteger("N"), 1);
  // A shallow clone (false) copies the reference object itself and resolves nothing.
  ObjectPtr shallow(CPDF_Object::Clone(to_four.get(), false));
  EXPECT_EQ(shallow->GetType(), PDFOBJ_REFERENCE);
}

TEST(PdfObject, SetAtAndModifiedFlags) {
  ObjectPtr holder(ParseObject("[1 << /A 1 /B [2] >>]"));
  auto* array = static_cast<CPDF_ArrayObject*>(holder.get());
  // Parsing marks containers as modified, so the flags are cleared before the edits whose effect
  // is checked below.
  holder->SetModified(false);
  auto* dict = array->GetDict(1);
  ASSERT_NE(dict, nullptr);
  // ReadNextObject builds the tree with SetAt; parents are set even there.
  dict->SetModified(false);
  CPDF_Object* stored = dict->GetRaw("A");
  // Storing the object already held under the key changes nothing and leaves the flags unset.
  dict->SetAt("A", stored);
  EXPECT_FALSE(array->IsModified());
  EXPECT_EQ(dict->GetRaw("A"), stored);
  dict->SetAt("A", CPDF_NumberObject::Create(3));
  EXPECT_TRUE(array->IsModified());  // only the topmost container
  EXPECT_FALSE(dict->IsModified());
  EXPECT_EQ(dict->GetInteger("A"), 3);
  // Setting a key to null removes the entry.
  dict->SetAt("A", nullptr);
  EXPECT_FALSE(dict->HasKey("A"));
  dict->RenameKey("B", "C");
  EXPECT_FALSE(dict->HasKey("B"));
  ASSERT_NE(dict->GetArray("C"), nullptr);
  EXPECT_EQ(dict->GetArray("C")->GetInteger(0), 2);
  dict->SetName("B", "N");
  dict->RenameKey("B", "C");  // replaces the array
  EXPECT_EQ(dict->GetString("C"), "N");
  // A was removed earlier and renaming B onto C replaced C, so one entry is left.
  EXPECT_EQ(dict->GetEntryCount(), 1);
  dict->RemoveAt("C");
  EXPECT_EQ(dict->GetEntryCount(), 0);
}

// Canon gives a text form for comparing whole trees. The clone also keeps each string's hex flag:
// <414243> stays hex and (s) does not.
TEST(PdfObject, CloneCopiesEveryType) {
  const std::string text =
      "<< /A [1 2.5 (s) <414243> /N true false null [[]]] /D << /E << /F 1 >> >> >>";
  ObjectPtr original(ParseObject(text));
  ObjectPtr copy(CPDF_Object::Clone(original.get(), true));
  EXPECT_EQ(Canon(copy.get()), Canon(original.get()));
  auto* array = CPDF_Object::GetDict(copy.get())->GetArray("A");
  EXPECT_TRUE(static_cast<CPDF_StringObject*>(array->GetRaw(3))->IsHex());
  EXPECT_FALSE(static_cast<CPDF_StringObject*>(array->GetRaw(2))->IsHex());
}

TEST(PdfObject, StreamCloneAndRawReads) {
  const char payload[] = "stream bytes";
  // The 12 payload bytes, without the terminating NUL, are handed to the stream, and /Length
  // matches that count.
  auto* data = static_cast<uint8_t*>(QX_Allocate(sizeof payload - 1, 0));
  std::memcpy(data, payload, sizeof payload - 1);
  auto* dict = static_cast<CPDF_DictObject*>(ParseObject("<< /Length 12 >>"));
  ObjectPtr stream(CPDF_StreamObject::Create(data, sizeof payload - 1, dict));
  auto* s = static_cast<CPDF_StreamObject*>(stream.get());
  uint8_t buffer[12] = {};
  // A read succeeds only when offset plus size fits within 12 bytes: 7 + 5 = 12 passes, 8 + 5 = 13
  // fails. An offset at the top of the 32-bit range fails as well.
  EXPECT_EQ(s->ReadRawData(7, buffer, 5), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 5), "bytes");
  EXPECT_EQ(s->ReadRawData(8, buffer, 5), 0);  // past the end
  EXPECT_EQ(s->ReadRawData(0xFFFFFFFF, buffer, 2), 0);
  // Even a shallow clone of a stream gets its own copy of the data: the buffer pointer differs but
  // the bytes match. Its dictionary is copied too.
  ObjectPtr copy(CPDF_Object::Clone(stream.get(), false));
  ASSERT_NE(copy, nullptr);
  auto* c = static_cast<CPDF_StreamObject*>(copy.get());
  ASSERT_EQ(c->GetRawSize(), 12u);
  EXPECT_NE(c->GetInMemoryData(), s->GetInMemoryData());
  EXPECT_EQ(std::memcmp(c->GetInMemoryData(), payload, 12), 0);
  EXPECT_EQ(c->GetDict()->GetInteger("Length"), 12);
  // GetDict of a stream returns the stream's own dictionary.
  EXPECT_EQ(CPDF_Object::GetDict(copy.get()), c->GetDict());
}

// qpdf writes the object in its own form; its JSON of the same object is the expected value.
TEST(PdfObject, ReadsWhatQpdfWrites) {
  // The object text from the fixture must canonicalize to exactly the stored expected form.
  ObjectPtr object(ParseObject(ReadFixture("objects/object.txt")));
  ASSERT_NE(object, nullptr);
  const std::string expected = ReadFixture("objects/object.canon");
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(Canon(object.get()), expected);
}

}  // namespace
