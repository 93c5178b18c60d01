/*
 * Tests CQX_WideStr, a copy-on-write string of 16-bit units, against std::u16string and against
 * its own reference counts and block capacities. The helpers read a string's block straight
 * through GetStringData, so tests can tell a shared block from a private one and an empty string,
 * which holds no block, from one that holds a block. Most tests check each case twice: once
 * against a fixed expected value, and once against the result the standard string gives for the
 * same input. The last test applies 2000 random edits to both and compares them after each step.
 */
#include "base/wide_string.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

namespace {

// A string with no block reports 0 rather than failing, so Refs and Capacity also work on empty
// strings.
int Refs(const CQX_WideStr& s) { return s.GetStringData() ? s.GetStringData()->refs : 0; }
int Capacity(const CQX_WideStr& s) { return s.GetStringData() ? s.GetStringData()->capacity : 0; }
// Built from c_str and GetLength, not from the terminator, and reinterpreted as char16_t so
// results compare directly with u"" literals.
std::u16string Std(const CQX_WideStr& s) {
  return std::u16string(reinterpret_cast<const char16_t*>(s.c_str()), s.GetLength());
}
const QX_WCHAR* W(const char16_t* text) { return reinterpret_cast<const QX_WCHAR*>(text); }

TEST(WideStr, ConstructionAndEmptiness) {
  // A zero length gives no block even when the text is non-null, and a null text with a negative
  // length is treated as empty.
  EXPECT_EQ(CQX_WideStr(W(u"abc"), 0).GetStringData(), nullptr);
  EXPECT_EQ(CQX_WideStr(nullptr, -1).GetStringData(), nullptr);
  EXPECT_EQ(Std(CQX_WideStr(W(u"abcdef"), 3)), u"abc");
  EXPECT_EQ(Std(CQX_WideStr(static_cast<QX_WCHAR>(0x20AC))), u"\u20AC");
  CQX_WideStr empty;
  // Even without a block, c_str points to a terminated text.
  EXPECT_EQ(empty.c_str()[0], 0);
  EXPECT_TRUE(empty == W(u""));
  // Block size: 2n + 14 bytes, so a text of n units has capacity n exactly.
  CQX_WideStr s(W(u"\U0001F600x"));  // a surrogate pair counts as two units
  EXPECT_EQ(s.GetLength(), 3);
  EXPECT_EQ(Capacity(s), 3);
}

TEST(WideStr, SharingIsVisibleInTheReferenceCount) {
  // Copy construction and copy assignment both share a's block, so three handles give refs 3.
  // Appending to c and inserting into b each detach only the string being changed, so a's block
  // falls to 2 and then to 1 and its text never changes.
  CQX_WideStr a(W(u"text"));
  CQX_WideStr b(a);
  CQX_WideStr c;
  c = b;
  EXPECT_EQ(Refs(a), 3);
  c += W(u"!");
  EXPECT_EQ(Refs(a), 2);
  EXPECT_EQ(Std(c), u"text!");
  b.Insert(0, 'T');
  EXPECT_EQ(Refs(a), 1);
  EXPECT_EQ(Std(a), u"text");
  EXPECT_EQ(Std(b), u"Ttext");
  {
    CQX_WideStr d(a);
    EXPECT_EQ(Refs(a), 2);
  }
  EXPECT_EQ(Refs(a), 1);
  // Once unshareable, a copy gets its own block instead of raising the count.
  a.MakeUnshareable();
  CQX_WideStr e(a);
  EXPECT_NE(e.GetStringData(), a.GetStringData());
}

TEST(WideStr, WritableBufferCommitAndReserve) {
  CQX_WideStr s;
  // Asking for zero units yields no buffer. Asking for 10 yields a block of capacity 10, which the
  // caller fills and then commits.
  EXPECT_EQ(s.WritableBuffer(0), nullptr);
  QX_WCHAR* p = s.WritableBuffer(10);
  ASSERT_NE(p, nullptr);
  p[0] = 'h';
  p[1] = 'i';
  p[2] = 0;
  // -1 takes the length from the terminator written at p[2], giving 2. The capacity stays at 10.
  s.CommitLength(-1);
  EXPECT_EQ(s.GetLength(), 2);
  EXPECT_EQ(Capacity(s), 10);
  // Committing a length of 0 frees the block rather than keeping an empty one.
  s.CommitLength(0);
  EXPECT_TRUE(s.IsEmpty());
  EXPECT_EQ(s.GetStringData(), nullptr);
  s = W(u"abc");
  // After Reserve(20), appending 7 units brings the text to 10 units, which still fits, so the
  // block pointer stays the same.
  s.Reserve(20);
  EXPECT_EQ(Capacity(s), 20);
  EXPECT_EQ(Std(s), u"abc");
  const QX_StringData* block = s.GetStringData();
  s += W(u"defghij");
  EXPECT_EQ(s.GetStringData(), block);
}

// Maps any std::u16string::compare result to -1, 0 or 1, the only values the expected Compare
// results in these cases take.
int Sign(int value) { return (value > 0) - (value < 0); }

TEST(WideStr, CompareAndEqualsNoCase) {
  struct Case {
    const char16_t* a;
    const char16_t* b;
    int compare;
    bool equal_no_case;
  } cases[] = {
      {u"ab", u"abc", -1, false},
      {u"b", u"abc", 1, false},
      {u"abc", u"abc", 0, true},
      {u"", u"a", -1, false},
      {u"", u"", 0, true},
      {u"a", u"", 1, false},
      {u"MiXeD", u"mixed", -1, true},
      {u"mixed", u"MIXED", 1, true},
      {u"\uFFFF", u"a", 1, false},            // units compare unsigned
      {u"\U0001F600", u"\uFF21", -1, false},  // a high surrogate sorts below U+FF21
      {u"\u00C0", u"\u00E0", -1, false},      // only A-Z fold
      {u"@[", u"`{", -1, false},              // the neighbours of A-Z do not fold
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
    const CQX_WideStr a(W(c.a));
    EXPECT_EQ(a.Compare(W(c.b)), c.compare);
    // Agreement with std::u16string::compare means the order is plain unit-by-unit unsigned order.
    // For example, 'M' (0x4D) sorts below 'm' (0x6D), so "MiXeD" compares as -1.
    EXPECT_EQ(a.Compare(W(c.b)), Sign(std::u16string(c.a).compare(c.b)));
    EXPECT_EQ(a.EqualsNoCase(W(c.b)), c.equal_no_case);
  }
}

TEST(WideStr, FindAndReverseFind) {
  // Text of 6 units: 'b' at 0, U+00E4 at 1, 3 and 5, 'n' at 2 and 4. An empty needle, a start
  // equal to the length, and a start of -1 all give -1. A negative start is therefore not moved to
  // 0, since moving it would have found index 1.
  const CQX_WideStr banana(W(u"b\u00E4n\u00E4n\u00E4"));
  struct Case {
    const char16_t* needle;
    int start;
    int expected;
  } cases[] = {
      {u"\u00E4n", 0, 1},
      {u"\u00E4n", 2, 3},
      {u"\u00E4n\u00E4", 2, 3},
      {u"n\u00E4", 5, -1},
      {u"b", 0, 0},
      {u"", 0, -1},
      {u"b\u00E4n\u00E4n\u00E4s", 0, -1},
      {u"\u00E4", 5, 5},
      {u"\u00E4", 6, -1},
      {u"\u00E4", -1, -1},
      {u"x", 0, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
    EXPECT_EQ(banana.Find(CQX_WideSpan(W(c.needle)), c.start), c.expected);
  }
  // The search begins at 3, which skips the 'n' at 2 and finds the one at 4.
  EXPECT_EQ(banana.Find(static_cast<QX_WCHAR>(u'n'), 3), 4);
  EXPECT_EQ(banana.ReverseFind(0xE4), 5);
  EXPECT_EQ(banana.ReverseFind('b'), 0);
  EXPECT_EQ(banana.ReverseFind('z'), -1);
  EXPECT_EQ(CQX_WideStr().ReverseFind('z'), -1);
  EXPECT_EQ(CQX_WideStr().Find(CQX_WideSpan(W(u"a"))), -1);
}

TEST(WideStr, RemoveMakeLowerAndLoadWriteAPrivateBlock) {
  struct Case {
    const char16_t* text;
    char16_t removed;
    int count;
    const char16_t* rest;
  } cases[] = {
      {u"b\u00E4n\u00E4n\u00E4", u'\u00E4', 3, u"bnn"},
      {u"aaa", u'a', 3, u""},
      {u"abc", u'x', 0, u"abc"},
      {u"\U0001F600\U0001F600", u'\xD83D', 2, u"\xDE00\xDE00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
    const CQX_WideStr original(W(c.text));
    // Each Remove runs on a copy that shares the original's block, so the original must stay
    // untouched. Removing a lone high surrogate leaves the low halves behind, because removal
    // works unit by unit.
    CQX_WideStr copy(original);
    EXPECT_EQ(copy.Remove(c.removed), c.count);
    EXPECT_EQ(Std(copy), c.rest);
    EXPECT_EQ(Std(original), c.text);
    // A string emptied by Remove holds no block, in the same way as an empty constructed string.
    EXPECT_EQ(copy.IsEmpty(), copy.GetStringData() == nullptr);
  }

  const CQX_WideStr mixed(W(u"MiXeD \u4E2D\U0001F600 AZ@[`{"));
  CQX_WideStr lower(mixed);
  lower.MakeLower();
  // Only A-Z are lowered. The CJK unit, the surrogate pair and the ASCII neighbours @ [ ` { pass
  // through unchanged.
  EXPECT_EQ(Std(lower), u"mixed \u4E2D\U0001F600 az@[`{");
  EXPECT_EQ(Std(mixed), u"MiXeD \u4E2D\U0001F600 AZ@[`{");
  CQX_WideStr none;
  none.MakeLower();
  EXPECT_EQ(none.GetStringData(), nullptr);

  CQX_WideStr loaded(W(u"old text"));
  const CQX_WideStr shared(loaded);
  // Load copies the first 3 units into a block of exactly that capacity and leaves the shared copy
  // with the old text. A length of 0 or a null buffer leaves no block.
  loaded.Load(W(u"new text"), 3);
  EXPECT_EQ(Std(loaded), u"new");
  EXPECT_EQ(Capacity(loaded), 3);
  EXPECT_EQ(Std(shared), u"old text");
  loaded.Load(W(u"x"), 0);
  EXPECT_EQ(loaded.GetStringData(), nullptr);
  loaded.Load(nullptr, 4);
  EXPECT_EQ(loaded.GetStringData(), nullptr);
}

TEST(WideStr, BehavesLikeU16StringUnderRandomEdits) {
  // The fixed seed makes every run repeat the same sequence of edits.
  std::mt19937 random(777);
  const char16_t* texts[] = {u"", u"\u00E9", u"Hello", u"\u4E2D\u6587", u"\U0001F600", u"xyz"};
  CQX_WideStr s;
  std::u16string model;
  // The copies taken in case 4 are checked only at the end, after all later edits, so any edit
  // that leaked into a shared block would show there.
  std::vector<std::pair<CQX_WideStr, std::u16string>> snapshots;
  for (int step = 0; step < 2000; ++step) {
    const char16_t* text = texts[random() % 6];
    switch (random() % 11) {
      case 0:
        s = W(text);
        model = text;
        break;
      case 1:
        s += W(text);
        model += text;
        break;
      case 2:
        s += CQX_WideStr(W(text));
        model += text;
        break;
      case 3: {
        // at ranges from -1 to size+1. The model clamps it into [0, size], and Insert must place
        // the unit in the same spot. For example, with size 2, an at of -1 inserts at 0 and an at
        // of 3 inserts at 2.
        const int at = static_cast<int>(random() % (model.size() + 3)) - 1;
        const size_t clamped = std::min<size_t>(std::max(at, 0), model.size());
        s.Insert(at, 0x3042);
        model.insert(clamped, 1, u'\u3042');
        break;
      }
      case 4: snapshots.emplace_back(s, model); break;
      case 5: {
        const int start = static_cast<int>(random() % (model.size() + 2));
        const int n = static_cast<int>(random() % 6);
        const std::u16string expected =
            start >= static_cast<int>(model.size()) ? u"" : model.substr(start, n);
        ASSERT_EQ(Std(s.Mid(start, n)), expected);
        break;
      }
      case 6:
        // Concatenates the string with itself. It is emptied beyond 3000 units so that repeated
        // doubling stays bounded.
        s = s + s;
        model += model;
        if (model.size() > 3000) {
          s.Empty();
          model.clear();
        }
        break;
      case 7: {
        const auto found = model.find(u'\u3042');
        ASSERT_EQ(s.Find(0x3042), found == std::u16string::npos ? -1 : static_cast<int>(found));
        const auto rfound = model.rfind(u'\u3042');
        ASSERT_EQ(s.ReverseFind(0x3042),
                  rfound == std::u16string::npos ? -1 : static_cast<int>(rfound));
        const int start = static_cast<int>(random() % (model.size() + 2));
        const auto at = model.find(text, static_cast<size_t>(start));
        // Find returns -1 for an empty needle and for a start at or past the end, where
        // std::u16string::find would differ.
        const int expected =
            (*text == 0 || start >= static_cast<int>(model.size()) || at == std::u16string::npos)
                ? -1
                : static_cast<int>(at);
        ASSERT_EQ(s.Find(CQX_WideSpan(W(text)), start), expected);
        break;
      }
      case 8: {
        const char16_t c = u"lH\u3042"[random() % 3];
        const auto before = model.size();
        model.erase(std::remove(model.begin(), model.end(), c), model.end());
        ASSERT_EQ(s.Remove(c), static_cast<int>(before - model.size()));
        break;
      }
      case 9:
        // The texts' only capitals are ASCII.
        s.MakeLower();
        for (auto& ch : model)
          ch = ch >= u'A' && ch <= u'Z' ? static_cast<char16_t>(ch - u'A' + u'a') : ch;
        break;
      case 10: {
        // Takes up to 3 leading units into a separate buffer, so that Load reads from memory the
        // string does not own.
        const int n = static_cast<int>(random() % 4);
        const std::u16string source = model.substr(0, static_cast<size_t>(n));
        s.Load(reinterpret_cast<const QX_WCHAR*>(source.c_str()), static_cast<int>(source.size()));
        model = source;
        break;
      }
    }
    ASSERT_EQ(Std(s), model) << "step " << step;
    // Also checks operator== against a fresh string built from the model's units, with an explicit
    // length.
    ASSERT_TRUE(s == CQX_WideStr(reinterpret_cast<const QX_WCHAR*>(model.c_str()),
                                 static_cast<int>(model.size())));
  }
  for (const auto& [copy, text] : snapshots) EXPECT_EQ(Std(copy), text);
}

TEST(WideStr, OptionalText) {
  // The result is empty unless the flag is set and the text is non-null.
  EXPECT_TRUE(QX_WideStrFromOptional(W(u"x"), false).IsEmpty());
  EXPECT_TRUE(QX_WideStrFromOptional(nullptr, true).IsEmpty());
  EXPECT_EQ(Std(QX_WideStrFromOptional(W(u"x"), true)), u"x");
}

}  // namespace
