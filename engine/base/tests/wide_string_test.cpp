#include "base/wide_string.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

int Refs(const CQX_WideStr& s) { return s.GetStringData() ? s.GetStringData()->refs : 0; }
int Capacity(const CQX_WideStr& s) { return s.GetStringData() ? s.GetStringData()->capacity : 0; }
std::u16string Std(const CQX_WideStr& s) {
  return std::u16string(reinterpret_cast<const char16_t*>(s.c_str()), s.GetLength());
}
const QX_WCHAR* W(const char16_t* text) { return reinterpret_cast<const QX_WCHAR*>(text); }

TEST(WideStr, ConstructionAndEmptiness) {
  EXPECT_EQ(CQX_WideStr(W(u"abc"), 0).GetStringData(), nullptr);
  EXPECT_EQ(CQX_WideStr(nullptr, -1).GetStringData(), nullptr);
  EXPECT_EQ(Std(CQX_WideStr(W(u"abcdef"), 3)), u"abc");
  EXPECT_EQ(Std(CQX_WideStr(static_cast<QX_WCHAR>(0x20AC))), u"\u20AC");
  CQX_WideStr empty;
  EXPECT_EQ(empty.c_str()[0], 0);
  EXPECT_TRUE(empty == W(u""));
  // Block size: 2n + 14 bytes, so a text of n units has capacity n exactly.
  CQX_WideStr s(W(u"\U0001F600x"));  // a surrogate pair counts as two units
  EXPECT_EQ(s.GetLength(), 3);
  EXPECT_EQ(Capacity(s), 3);
}

TEST(WideStr, SharingIsVisibleInTheReferenceCount) {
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
  a.MakeUnshareable();
  CQX_WideStr e(a);
  EXPECT_NE(e.GetStringData(), a.GetStringData());
}

TEST(WideStr, WritableBufferCommitAndReserve) {
  CQX_WideStr s;
  EXPECT_EQ(s.WritableBuffer(0), nullptr);
  QX_WCHAR* p = s.WritableBuffer(10);
  ASSERT_NE(p, nullptr);
  p[0] = 'h';
  p[1] = 'i';
  p[2] = 0;
  s.CommitLength(-1);
  EXPECT_EQ(s.GetLength(), 2);
  EXPECT_EQ(Capacity(s), 10);
  s.CommitLength(0);
  EXPECT_TRUE(s.IsEmpty());
  EXPECT_EQ(s.GetStringData(), nullptr);
  s = W(u"abc");
  s.Reserve(20);
  EXPECT_EQ(Capacity(s), 20);
  EXPECT_EQ(Std(s), u"abc");
  const QX_StringData* block = s.GetStringData();
  s += W(u"defghij");
  EXPECT_EQ(s.GetStringData(), block);
}

TEST(WideStr, BehavesLikeU16StringUnderRandomEdits) {
  std::mt19937 random(777);
  const char16_t* texts[] = {u"", u"\u00E9", u"Hello", u"\u4E2D\u6587", u"\U0001F600", u"xyz"};
  CQX_WideStr s;
  std::u16string model;
  std::vector<std::pair<CQX_WideStr, std::u16string>> snapshots;
  for (int step = 0; step < 2000; ++step) {
    const char16_t* text = texts[random() % 6];
    switch (random() % 8) {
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
        break;
      }
    }
    ASSERT_EQ(Std(s), model) << "step " << step;
    ASSERT_TRUE(s == CQX_WideStr(reinterpret_cast<const QX_WCHAR*>(model.c_str()),
                                 static_cast<int>(model.size())));
  }
  for (const auto& [copy, text] : snapshots) EXPECT_EQ(Std(copy), text);
}

TEST(WideStr, OptionalText) {
  EXPECT_TRUE(QX_WideStrFromOptional(W(u"x"), false).IsEmpty());
  EXPECT_TRUE(QX_WideStrFromOptional(nullptr, true).IsEmpty());
  EXPECT_EQ(Std(QX_WideStrFromOptional(W(u"x"), true)), u"x");
}

}  // namespace
