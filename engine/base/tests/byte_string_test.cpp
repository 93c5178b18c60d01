/*
 * Tests CQX_ByteStr, a copy-on-write string over a QX_StringData block. Empty strings hold no
 * block, copies share one until a write, and blocks marked unshareable are copied instead. The
 * helpers read the block's count and capacity directly, so the tests check sharing and growth as
 * well as text. Other cases cover buffer commits, substrings, search, comparison, concatenation,
 * self-aliasing, failed allocation and a random run checked against std::string.
 */
#include "base/byte_string.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "base/memory_manager.h"

namespace {

// Both helpers report 0 when there is no block, so an empty string reads as unshared with no room.
int Refs(const CQX_ByteStr& s) { return s.GetStringData() ? s.GetStringData()->refs : 0; }
int Capacity(const CQX_ByteStr& s) { return s.GetStringData() ? s.GetStringData()->capacity : 0; }
std::string Std(const CQX_ByteStr& s) { return std::string(s.c_str(), s.GetLength()); }

TEST(ByteStr, EmptyStringsHoldNoBlock) {
  // Zero or negative lengths and null pointers must all give the blockless empty state.
  EXPECT_EQ(CQX_ByteStr("abc", 0).GetStringData(), nullptr);
  EXPECT_EQ(CQX_ByteStr(static_cast<const char*>(nullptr), -1).GetStringData(), nullptr);
  EXPECT_EQ(CQX_ByteStr(reinterpret_cast<const QX_BYTE*>("x"), -3).GetStringData(), nullptr);
  CQX_ByteStr s;
  EXPECT_STREQ(s.c_str(), "");
  EXPECT_TRUE(s == "");
  EXPECT_TRUE(s == CQX_ByteSpan());
  s = "abc";
  // Assigning an empty text drops the block rather than keeping an empty one.
  s = "";
  EXPECT_EQ(s.GetStringData(), nullptr);
}

TEST(ByteStr, CopiesShareUntilOneWrites) {
  CQX_ByteStr a("hello");
  CQX_ByteStr b(a);
  EXPECT_EQ(a.GetStringData(), b.GetStringData());
  EXPECT_EQ(Refs(a), 2);
  // Appending to b detaches it: a keeps the old block, and its count falls from 2 to 1.
  b += '!';
  EXPECT_EQ(Std(a), "hello");
  EXPECT_EQ(Std(b), "hello!");
  EXPECT_EQ(Refs(a), 1);
  EXPECT_EQ(Refs(b), 1);

  CQX_ByteStr c;
  c = a;
  EXPECT_EQ(Refs(a), 2);
  c.MakeLower();  // a write unshares first
  EXPECT_EQ(Refs(a), 1);
  EXPECT_NE(a.GetStringData(), c.GetStringData());
}

TEST(ByteStr, UnshareableBlockIsCopied) {
  CQX_ByteStr a("locked");
  a.MakeUnshareable();
  EXPECT_LT(Refs(a), 0);
  CQX_ByteStr b(a);
  EXPECT_NE(a.GetStringData(), b.GetStringData());
  EXPECT_EQ(Refs(b), 1);
  CQX_ByteStr c("x");
  c = a;
  EXPECT_NE(c.GetStringData(), a.GetStringData());
  EXPECT_EQ(Std(c), "locked");
  // Assigning an ordinary string to the locked one copies into it rather than sharing.
  a = b;
  EXPECT_NE(a.GetStringData(), b.GetStringData());
  EXPECT_EQ(Std(a), "locked");
}

TEST(ByteStr, AppendGrowsInPlaceOrToTheExactSize) {
  CQX_ByteStr s;
  // Room for 5 with 3 committed leaves 2 free, so the two-character append below fits without a
  // new block.
  char* buffer = s.WritableBuffer(5);
  ASSERT_NE(buffer, nullptr);
  memcpy(buffer, "abc", 4);
  s.CommitLength(3);
  ASSERT_EQ(Capacity(s), 5);
  const QX_StringData* block = s.GetStringData();
  s.AppendChars("de", 2);
  EXPECT_EQ(s.GetStringData(), block);  // in place
  EXPECT_EQ(Std(s), "abcde");
  s.CommitLength(3);
  // Length 3 plus 3 new characters needs 6, more than capacity 5, so the block is replaced by one
  // of exactly 6.
  s.AppendChars("xyz", 3);
  EXPECT_EQ(Capacity(s), 6);  // exact, never geometric
  EXPECT_EQ(Std(s), "abcxyz");
}

TEST(ByteStr, WritableBufferAndCommit) {
  CQX_ByteStr s;
  EXPECT_EQ(s.WritableBuffer(0), nullptr);
  char* buffer = s.WritableBuffer(10);
  ASSERT_NE(buffer, nullptr);
  buffer[0] = 'o';
  buffer[1] = 'k';
  buffer[2] = 0;
  // A commit of -1 measures up to the first zero, here 2.
  s.CommitLength(-1);
  EXPECT_EQ(s.GetLength(), 2);
  EXPECT_EQ(Std(s), "ok");
  // A commit beyond the block is held to its capacity.
  buffer = s.WritableBuffer(4);
  // With the whole capacity filled, measuring with -1 and committing 1000 both end at the
  // capacity.
  memset(buffer, 'z', static_cast<size_t>(Capacity(s)));
  s.CommitLength(-1);
  EXPECT_EQ(s.GetLength(), Capacity(s));
  s.CommitLength(1000);
  EXPECT_EQ(s.GetLength(), Capacity(s));
  // Committing 0 empties the string and drops its block.
  s.CommitLength(0);
  EXPECT_EQ(s.GetStringData(), nullptr);
  // The buffer of a shared string is private and keeps the text.
  CQX_ByteStr a("shared");
  CQX_ByteStr b(a);
  // b shares a's block, so the buffer comes from a private block holding all six characters, even
  // though only 3 were asked for.
  char* p = b.WritableBuffer(3);
  EXPECT_NE(p, a.c_str());
  EXPECT_STREQ(p, "shared");
  p[0] = 'S';
  b.CommitLength(6);
  EXPECT_EQ(Std(a), "shared");
  EXPECT_EQ(Std(b), "Shared");
}

TEST(ByteStr, MidLeftRight) {
  CQX_ByteStr s("abcdef");
  // Mid clips the count at the end: from 2, asking 10 leaves 4, "cdef".
  EXPECT_EQ(Std(s.Mid(2, 10)), "cdef");
  EXPECT_TRUE(s.Mid(7, 1).IsEmpty());
  EXPECT_TRUE(s.Mid(6).IsEmpty());
  CQX_ByteStr whole = s.Mid(0, 6);
  // A Mid covering the whole string shares the block instead of copying.
  EXPECT_EQ(whole.GetStringData(), s.GetStringData());
  // A negative start is taken as 0 with the count kept, so (-3, 2) gives "ab".
  EXPECT_EQ(Std(s.Mid(-3, 2)), "ab");
  EXPECT_TRUE(s.Mid(2, -1).IsEmpty());
  EXPECT_EQ(Std(s.Left(2)), "ab");
  EXPECT_EQ(Std(s.Right(2)), "ef");
  // Right with more than the length returns the whole string on the same block.
  EXPECT_EQ(s.Right(9).GetStringData(), s.GetStringData());
  EXPECT_TRUE(s.Left(-1).IsEmpty());
  EXPECT_TRUE(CQX_ByteStr().Mid(0, 3).IsEmpty());
}

TEST(ByteStr, TagAndCompare) {
  EXPECT_EQ(CQX_ByteSpan("ab").TagAt(0), 0x61620000u);
  EXPECT_EQ(CQX_ByteSpan("abcde").TagAt(1), 0x62636465u);
  EXPECT_EQ(CQX_ByteSpan("abcde").TagAt(4), 0x65000000u);
  EXPECT_EQ(CQX_ByteSpan("ab").TagAt(2), 0u);
  // Tag reads bytes as unsigned, so 0xFF stays 0xFF in the top byte rather than spreading sign
  // bits.
  EXPECT_EQ(CQX_ByteStr("\xFF\x01").Tag(0), 0xFF010000u);

  struct Case {
    const char* a;
    const char* b;
    int expected;
  } cases[] = {{"ab", "abc", -1}, {"b", "abc", 1},  {"abc", "abc", 0}, {"", "a", -1},
               {"", "", 0},       {"\x80", "a", 1}, {"a", "", 1}};
  // Each case is also checked against the sign of std::string::compare, which ranks 0x80 after 'a'
  // as the expected value does.
  for (const auto& c : cases) {
    EXPECT_EQ(CQX_ByteStr(c.a).Compare(c.b), c.expected) << c.a << " vs " << c.b;
    const int oracle = std::string(c.a).compare(c.b);
    EXPECT_EQ(CQX_ByteStr(c.a).Compare(c.b), (oracle > 0) - (oracle < 0));
  }
  EXPECT_TRUE(CQX_ByteStr("MiXeD").EqualsNoCase("mixed"));
  EXPECT_FALSE(CQX_ByteStr("MiXeD").EqualsNoCase("mixe"));
  EXPECT_FALSE(CQX_ByteStr("\xC0").EqualsNoCase("\xE0"));  // only A-Z fold
}

TEST(ByteStr, FindRemoveInsert) {
  CQX_ByteStr banana("banana");
  EXPECT_EQ(banana.Find('n'), 2);
  EXPECT_EQ(banana.Find('n', 3), 4);
  EXPECT_EQ(banana.Find('n', 6), -1);
  EXPECT_EQ(banana.Find("ana", 2), 3);
  // An empty needle finds nothing, unlike std::string::find, which would return 0.
  EXPECT_EQ(banana.Find("", 0), -1);
  EXPECT_EQ(banana.Find("bananas", 0), -1);
  EXPECT_EQ(banana.ReverseFind('a'), 5);
  EXPECT_EQ(banana.ReverseFind('z'), -1);
  CQX_ByteStr copy(banana);
  // Remove works on the copy's own block and returns how many were removed; banana is untouched.
  EXPECT_EQ(copy.Remove('a'), 3);
  EXPECT_EQ(Std(copy), "bnn");
  EXPECT_EQ(Std(banana), "banana");
  CQX_ByteStr aaa("aaa");
  EXPECT_EQ(aaa.Remove('a'), 3);
  // Removing every character empties the string and frees the block.
  EXPECT_EQ(aaa.GetStringData(), nullptr);

  CQX_ByteStr s;
  // Insert clamps the index into 0..length and returns the new length: 5 on an empty string
  // inserts at 0, -2 at 0, and 1 between 'a' and 'x'.
  EXPECT_EQ(s.Insert(5, 'x'), 1);
  EXPECT_EQ(s.Insert(-2, 'a'), 2);
  EXPECT_EQ(s.Insert(1, 'b'), 3);
  EXPECT_EQ(Std(s), "abx");
  // Three single-character inserts grow the block exactly, one at a time, to 3.
  EXPECT_EQ(Capacity(s), 3);
  const char* hay = "abcabd";
  EXPECT_EQ(QX_FindBytes(hay, 6, "abd", 3), hay + 3);
  EXPECT_EQ(QX_FindBytes(hay, 6, "", 0), nullptr);
  // A haystack shorter than the needle finds nothing, though the full text would match.
  EXPECT_EQ(QX_FindBytes(hay, 2, "abc", 3), nullptr);
}

TEST(ByteStr, SelfAppendAndAliasedAssign) {
  CQX_ByteStr s("abc");
  // Appending a string to itself must work even though the source lies in the block being grown.
  s += s;
  EXPECT_EQ(Std(s), "abcabc");
  s = s.c_str() + 2;  // a text inside the string's own block
  EXPECT_EQ(Std(s), "cabc");
  s.AppendChars(s.c_str(), 2);
  EXPECT_EQ(Std(s), "cabcca");
}

TEST(ByteStr, ConcatenationOperators) {
  CQX_ByteStr a("ab");
  EXPECT_EQ(Std(a + "cd"), "abcd");
  EXPECT_EQ(Std("xy" + a), "xyab");
  EXPECT_EQ(Std(a + a), "abab");
  EXPECT_EQ(Std(CQX_ByteSpan("q") + "r"), "qr");
  // Concatenating two empties leaves no block, and a + "cd" below is sized to exactly 4.
  EXPECT_EQ((CQX_ByteStr() + "").GetStringData(), nullptr);
  EXPECT_EQ(Capacity(a + "cd"), 4);
}

// Random operations applied alike to the engine string and std::string; copies taken along the
// way must never change when another copy is written.
TEST(ByteStr, BehavesLikeStdStringUnderRandomEdits) {
  std::mt19937 random(12345);
  const char* texts[] = {"", "a", "Hello", "xyzzy", "BANANA", "0123456789abcdef"};
  CQX_ByteStr s;
  std::string model;
  std::vector<std::pair<CQX_ByteStr, std::string>> snapshots;
  for (int step = 0; step < 3000; ++step) {
    const char* text = texts[random() % 6];
    // n runs from -1 to 6, so Mid is also tried with zero and negative counts.
    const int n = static_cast<int>(random() % 8) - 1;
    switch (random() % 11) {
      case 0:
        s = text;
        model = text;
        break;
      case 1:
        s += text;
        model += text;
        break;
      case 2:
        s += static_cast<char>('a' + random() % 26);
        // The character was drawn once for s, so the model takes it back from s's last position.
        model += s[s.GetLength() - 1];
        break;
      case 3: {
        // at runs from -1 to size + 1, testing the clamp at both ends, which the model mirrors
        // with clamped.
        const int at = static_cast<int>(random() % (model.size() + 3)) - 1;
        const size_t clamped = std::min<size_t>(std::max(at, 0), model.size());
        s.Insert(at, 'I');
        model.insert(clamped, 1, 'I');
        break;
      }
      case 4: {
        const int start = static_cast<int>(random() % (model.size() + 2));
        CQX_ByteStr mid = s.Mid(start, n);
        std::string expected =
            (n <= 0 || start >= static_cast<int>(model.size())) ? "" : model.substr(start, n);
        ASSERT_EQ(Std(mid), expected);
        break;
      }
      // Snapshots share s's block; later writes to s must unshare, or the final check sees changed
      // copies.
      case 5: snapshots.emplace_back(s, model); break;
      case 6: {
        const char c = "aAx"[random() % 3];
        const int removed = s.Remove(c);
        const auto before = model.size();
        model.erase(std::remove(model.begin(), model.end(), c), model.end());
        ASSERT_EQ(removed, static_cast<int>(before - model.size()));
        break;
      }
      case 7:
        s.MakeLower();
        for (auto& ch : model) ch = static_cast<char>(tolower(ch));
        break;
      case 8:
        s += s;
        model += model;
        // Doubling is capped near 4000 characters to keep the run short.
        if (model.size() > 4000) {
          s.Empty();
          model.clear();
        }
        break;
      case 9: {
        const char c = "ab1"[random() % 3];
        const auto found = model.find(c);
        ASSERT_EQ(s.Find(c), found == std::string::npos ? -1 : static_cast<int>(found));
        const auto rfound = model.rfind(c);
        ASSERT_EQ(s.ReverseFind(c), rfound == std::string::npos ? -1 : static_cast<int>(rfound));
        break;
      }
      case 10: {
        const auto found = model.find(text);
        const int expected =
            (*text == 0 || found == std::string::npos) ? -1 : static_cast<int>(found);
        ASSERT_EQ(s.Find(text), expected);
        break;
      }
    }
    ASSERT_EQ(Std(s), model) << "step " << step;
    // Checks that a string is empty exactly when it holds no block.
    ASSERT_EQ(s.IsEmpty(), s.GetStringData() == nullptr);
  }
  for (const auto& [copy, text] : snapshots) EXPECT_EQ(Std(copy), text);
}

TEST(ByteStr, FailedGrowthKeepsTheText) {
  QX_MemoryManager* manager = QX_GetDefaultMemoryManager();
  QX_SystemAllocator failing = *manager->system;
  // A copy of the system allocator whose Allocate always returns null; swapping it in makes every
  // new block fail.
  failing.Allocate = [](QX_SystemAllocator*, QX_SIZE, QX_DWORD) -> void* { return nullptr; };
  CQX_ByteStr s("keep");
  CQX_ByteStr shared(s);
  QX_SystemAllocator* saved = manager->system;
  manager->system = &failing;
  // Growing s, unsharing shared for Insert, and building fresh all fail: the old texts stay,
  // Insert reports 0, and fresh is empty.
  s += "more";
  const int inserted = shared.Insert(0, 'x');
  CQX_ByteStr fresh("new");
  manager->system = saved;
  EXPECT_EQ(Std(s), "keep");
  EXPECT_EQ(inserted, 0);
  EXPECT_EQ(Std(shared), "keep");
  EXPECT_TRUE(fresh.IsEmpty());
}

}  // namespace
