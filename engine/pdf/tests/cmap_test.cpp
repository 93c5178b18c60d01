/*
 * Checks CID-keyed CMap support from several sides: the word lexer that splits CMap text, the
 * binary package that stores predefined CMaps and CID-to-Unicode tables, the cache that loads maps
 * by name and follows their parents, and the parser for CMaps embedded in documents. The CMapTest
 * fixture gives each test a fresh CPDF_CMapCache wired to PathOf and Request. Those callbacks hand
 * out a fixture package path and count module requests through the shared Access record. Codes and
 * Parse drive the code-splitting and parsing entry points directly. The poppler-data tests compare
 * every 16-bit code against tables written by a separate reader, and they skip when that data is
 * absent.
 */
#include "pdf/cmap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "codec/flate_module.h"
#include "pdf/cmap_package.h"
#include "pdf/codec_access.h"
#include "pdf/stream_contents.h"
#include "pdf/word_lexer.h"
#include "test_support.h"

namespace {

// Joins the fixture directory fixed at build time with a file name; whether the file exists is
// left to the caller.
std::string CMapFixture(const std::string& name) {
  return std::string(CMAP_FIXTURE_DIR) + "/" + name;
}

// Reads the whole file as bytes; a missing or unreadable file yields an empty string, which
// HavePoppler and the poppler tests treat as absent data.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// Copies exactly size bytes, so embedded zero bytes survive and a lexer word can be compared as
// text.
std::string FromBytes(const uint8_t* data, uint32_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

// code -> CID lines written by the fixture script's own reader of the same CMap sources.
std::map<uint32_t, uint16_t> ReadTable(const std::string& path) {
  // Each pair is a hexadecimal code and a decimal CID. Reading stops at the first pair that fails
  // to parse, a repeated code keeps its last CID, and a CID above 0xFFFF is cut to its low 16
  // bits, so 65537 becomes 1.
  std::map<uint32_t, uint16_t> table;
  std::ifstream in(path);
  std::string code;
  unsigned cid = 0;
  while (in >> code >> cid) table[std::stoul(code, nullptr, 16)] = static_cast<uint16_t>(cid);
  return table;
}

// An empty or missing manifest counts as poppler-data being absent; PopplerCMapTest::SetUp skips
// on it.
bool HavePoppler() { return !ReadFile(CMapFixture("poppler.txt")).empty(); }

// Shared state behind the module-access callbacks. path is what PathOf hands out, requests counts
// calls to Request, and grant is what Request answers. after_grant replaces path once a request is
// granted, so a granted request makes a missing package appear.
struct Access {
  std::string path;
  int requests = 0;
  int grant = 0;
  std::string after_grant;
};

// Answers the cache's lookup of the package file and checks that the cache asks for the expected
// module and file names. It always returns true, so a missing package is only discovered when the
// cache opens the path.
bool PathOf(void* context, const char* module, const char* file, CQX_ByteStr* path) {
  auto* access = static_cast<Access*>(context);
  EXPECT_STREQ(module, "Eastern Asian Language Support");
  EXPECT_STREQ(file, "QZPDFCJK.BIN");
  *path = CQX_ByteStr(access->path.c_str());
  return true;
}

// Counts every request and answers with grant; a nonzero grant first switches path to after_grant,
// so the next PathOf call returns the package that is now there.
int Request(void* context, const char*) {
  auto* access = static_cast<Access*>(context);
  ++access->requests;
  if (access->grant) access->path = access->after_grant;
  return access->grant;
}

class CMapTest : public CodecManagerTest {
 protected:
  // The cache is freed before CodecManagerTest tears down its own state; deleting nullptr does
  // nothing for tests that never called Cache.
  void TearDown() override {
    delete cache_;
    CodecManagerTest::TearDown();
  }
  // Replaces any earlier cache with a new one on the named fixture package. Only access_.path is
  // reset; requests, grant and after_grant carry over, which is why a test that builds a second
  // cache resets requests itself.
  CPDF_CMapCache* Cache(const std::string& package) {
    delete cache_;
    access_.path = CMapFixture(package);
    cache_ = new CPDF_CMapCache;
    cache_->SetModuleAccess({PathOf, Request, &access_});
    return cache_;
  }
  // Returns a map the caller owns; LoadFromStream is expected to return true even for empty or
  // junk text, which HostileRangesAreBounded relies on.
  static CPDF_CodeToCIDMap* Parse(const std::string& text) {
    auto* map = new CPDF_CodeToCIDMap;
    EXPECT_TRUE(map->LoadFromStream(reinterpret_cast<const uint8_t*>(text.data()),
                                    static_cast<uint32_t>(text.size())));
    return map;
  }
  // NextCode advances offset itself, so this loop ends only because every call moves forward at
  // least one byte, even for a byte that no range accepts.
  static std::vector<uint32_t> Codes(const CPDF_CodeToCIDMap& map, const std::string& bytes) {
    std::vector<uint32_t> codes;
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    uint32_t offset = 0;
    while (offset < bytes.size())
      codes.push_back(map.NextCode(data, static_cast<uint32_t>(bytes.size()), &offset));
    return codes;
  }

  // Owned by the fixture: replaced by Cache and deleted in TearDown.
  CPDF_CMapCache* cache_ = nullptr;
  // The callbacks get its address, so it must outlive cache_; as a member of the same fixture it
  // does.
  Access access_;
};

// ---- word lexer ----

TEST(WordLexerTest, SplitsWordsStringsAndComments) {
  // The comment ends at the carriage return, and abc is cut at the first delimiter. << and >> are
  // single words, a hex string keeps its inner space, and a literal string keeps its balanced
  // parentheses and the escaped closing one, ending only at the last parenthesis.
  const std::string text = "%comment\r/Name 12 -3.5 abc<<>>[<0a 0B>(a(b)\\)c) /Last";
  CPDF_WordLexer lexer;
  lexer.Init(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()));
  std::vector<std::string> words;
  for (;;) {
    const uint8_t* start = nullptr;
    uint32_t length = 0;
    // A zero length marks the end of input; start is not looked at then.
    lexer.GetNextWord(start, length);
    if (!length) break;
    words.push_back(FromBytes(start, length));
  }
  EXPECT_EQ(words, (std::vector<std::string>{"/Name", "12", "-3.5", "abc", "<<", ">>", "[",
                                             "<0a 0B>", "(a(b)\\)c)", "/Last"}));
  int kind = 0;
  const uint8_t* start = nullptr;
  uint32_t length = 0;
  // Init starts over from the first byte. GetWord also reports each word's kind: /Name is a name,
  // 12 and -3.5 are numbers, abc is regular and << is a delimiter.
  lexer.Init(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()));
  const int kinds[] = {kWordName, kWordNumber, kWordNumber, kWordRegular, kWordDelimiter};
  for (int expected : kinds) {
    lexer.GetWord(start, length, kind);
    EXPECT_EQ(kind, expected);
  }
}

TEST(WordLexerTest, UnclosedStringsStopAtTheEnd) {
  // An unclosed hex or literal string, and a backslash with nothing after it, take the rest of the
  // input as one word; a comment with no line end yields no word at all.
  for (std::string text : {"<0102", "(abc(", "(\\", "% only a comment"}) {
    CPDF_WordLexer lexer;
    lexer.Init(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()));
    const uint8_t* start = nullptr;
    uint32_t length = 0;
    lexer.GetNextWord(start, length);
    if (text[0] == '%') {
      EXPECT_EQ(length, 0u);
    } else {
      EXPECT_EQ(FromBytes(start, length), text);
    }
    // A call after the end keeps returning length 0 rather than reading further.
    lexer.GetNextWord(start, length);
    EXPECT_EQ(length, 0u);
  }
}

// ---- package ----

TEST_F(CMapTest, PackageReadsPlainAndCompressedEntriesIgnoringCase) {
  CPDF_CMapPackage* package = CPDF_CMapPackage::Open(CMapFixture("hand.bin").c_str());
  ASSERT_NE(package, nullptr);
  uint8_t* data = nullptr;
  uint32_t size = 0;
  // Entry names match without regard to case: the lower-case name finds GB-EUC-H. The returned
  // bytes start with the entry magic QXMP.
  ASSERT_TRUE(package->ReadEntry("gb-euc-h", &data, &size));
  EXPECT_EQ(FromBytes(data, 4), "QXMP");
  EXPECT_EQ(size, 28u + 6u + 4u);
  // ReadEntry hands the caller a buffer, which QX_Free releases.
  QX_Free(data, 0);
  // Stored compressed: comes back inflated, with the inflated size.
  ASSERT_TRUE(package->ReadEntry("cidinfo_gb1", &data, &size));
  EXPECT_EQ(FromBytes(data, 4), "QXMP");
  EXPECT_EQ(size, 28u + 10u);
  QX_Free(data, 0);
  // Names must match whole: a prefix and a longer name both fail.
  EXPECT_FALSE(package->ReadEntry("GB-EUC", &data, &size));
  EXPECT_FALSE(package->ReadEntry("GB-EUC-HX", &data, &size));
  CPDF_CMapPackage::Close(package);
}

TEST_F(CMapTest, BrokenPackagesFailCleanly) {
  // Open itself returns null for a missing file, a wrong magic, a file too short, and an empty
  // path.
  EXPECT_EQ(CPDF_CMapPackage::Open(CMapFixture("missing.bin").c_str()), nullptr);
  EXPECT_EQ(CPDF_CMapPackage::Open(CMapFixture("bad_magic.bin").c_str()), nullptr);
  EXPECT_EQ(CPDF_CMapPackage::Open(CMapFixture("short.bin").c_str()), nullptr);
  EXPECT_EQ(CPDF_CMapPackage::Open(""), nullptr);
  // Open, but no entry can be read from them.
  for (const char* name : {"empty.bin", "negative.bin", "big_record.bin", "truncated.bin",
                           "huge_entry.bin", "bad_deflate.bin"}) {
    SCOPED_TRACE(name);
    CPDF_CMapPackage* package = CPDF_CMapPackage::Open(CMapFixture(name).c_str());
    ASSERT_NE(package, nullptr);
    uint8_t* data = nullptr;
    uint32_t size = 0;
    EXPECT_FALSE(package->ReadEntry("CIDInfo_Japan1", &data, &size));
    EXPECT_FALSE(package->ReadEntry("GB-EUC-H", &data, &size));
    // A failed read leaves data null, so there is nothing to free.
    EXPECT_EQ(data, nullptr);
    CPDF_CMapPackage::Close(package);
  }
  // A count far beyond the records stops at the end of the file.
  CPDF_CMapPackage* package = CPDF_CMapPackage::Open(CMapFixture("many_records.bin").c_str());
  ASSERT_NE(package, nullptr);
  uint8_t* data = nullptr;
  uint32_t size = 0;
  // Both an absent and a present name come back, so the oversized count neither hangs the scan nor
  // hides a real record.
  EXPECT_FALSE(package->ReadEntry("NotThere", &data, &size));
  ASSERT_TRUE(package->ReadEntry("GB-EUC-H", &data, &size));
  QX_Free(data, 0);
  CPDF_CMapPackage::Close(package);
}

TEST_F(CMapTest, PackageEntryItemsStayInsideTheEntry) {
  CPDF_CMapPackage* package = CPDF_CMapPackage::Open(CMapFixture("hand.bin").c_str());
  ASSERT_NE(package, nullptr);
  // One CPDF_PackageEntry is reused; each Load replaces what it held.
  CPDF_PackageEntry entry;
  ASSERT_TRUE(entry.Load(package, "CIDInfo_Japan1"));  // first CID 10, 4-byte items
  // GetItem is null below the first CID 10 and past the last stored item. CID 12 is the third
  // item, and its first two bytes read little-endian give 0x3046.
  EXPECT_EQ(entry.GetItem(9), nullptr);
  ASSERT_NE(entry.GetItem(10), nullptr);
  EXPECT_EQ(entry.GetItem(12)[0] | (entry.GetItem(12)[1] << 8), 0x3046);
  EXPECT_EQ(entry.GetItem(13), nullptr);
  // The largest index does not wrap around into the table.
  EXPECT_EQ(entry.GetItem(0xFFFFFFFF), nullptr);
  ASSERT_TRUE(entry.Load(package, "CIDInfo_CNS1"));  // claims 1001 items, stores 3
  // Only the items actually stored are reachable, not the 1001 the header claims: CID 2 is the
  // last.
  EXPECT_NE(entry.GetItem(2), nullptr);
  EXPECT_EQ(entry.GetItem(3), nullptr);
  EXPECT_EQ(entry.GetItem(1000), nullptr);
  EXPECT_FALSE(entry.Load(package, "CIDInfo_Korea1"));  // wrong entry magic
  // The failed Load also drops the CIDInfo_CNS1 table loaded before it, so the entry is empty
  // rather than stale.
  EXPECT_FALSE(entry.HasTable());
  EXPECT_EQ(entry.GetItem(0), nullptr);
  EXPECT_FALSE(entry.Load(package, "absent"));
  CPDF_CMapPackage::Close(package);
}

// ---- predefined CMaps ----

TEST_F(CMapTest, NamesChooseRowsAndWritingMode) {
  CPDF_CMapCache* cache = Cache("hand.bin");
  // Each row gives a name and what the cache should derive from it. A -V suffix means vertical, a
  // leading slash is ignored, and a bare V is still vertical. An unknown name still yields a map,
  // with CodingNone.
  struct Case {
    const char* name;
    bool vertical;
    int collection, coding, scheme;
  } cases[] = {
      {"Identity-V", true, 0, CodingIdentity, DoubleByte},
      {"/Identity-H", false, 0, CodingIdentity, DoubleByte},
      {"90ms-RKSJ-V", true, 3, CodingJIS, LeadByteTable},
      {"V", true, 3, CodingJIS, DoubleByte},
      {"GBK-EUC-X", false, 1, CodingGB, LeadByteTable},
      {"UniKS-UTF16-H", false, 4, CodingUTF16, DoubleByte},
      {"NoSuchMap-H", false, 0, CodingNone, DoubleByte},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CPDF_CodeToCIDMap* map = cache->GetCMap(c.name, false);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->IsVertical(), c.vertical);
    EXPECT_EQ(map->GetCollection(), c.collection);
    EXPECT_EQ(map->GetCoding(), c.coding);
    EXPECT_EQ(map->GetCodeScheme(), c.scheme);
    EXPECT_EQ(cache->GetCMap(c.name, false), map);  // cached under the name as given
  }
  CPDF_CodeToCIDMap* identity = cache->GetCMap("Identity-V", false);
  EXPECT_TRUE(identity->IsLoaded());
  // Identity maps keep the low 16 bits of a code: 0x12345 gives 0x2345.
  EXPECT_EQ(identity->CIDOfCode(0x12345), 0x2345);
  // Unknown, and predefined but absent from the package: unloaded, codes pass through.
  EXPECT_FALSE(cache->GetCMap("NoSuchMap-H", false)->IsLoaded());
  CPDF_CodeToCIDMap* absent = cache->GetCMap("B5pc-H", false);
  EXPECT_FALSE(absent->IsLoaded());
  // An unloaded map returns the code itself as the CID, here 0xA140.
  EXPECT_EQ(absent->CIDOfCode(0xA140), 0xA140);
}

TEST_F(CMapTest, PackageCMapsFollowTheirParents) {
  CPDF_CMapCache* cache = Cache("hand.bin");
  // The package's GB-EUC-H maps the single codes 0x41 to 0x43 onto CIDs 10 to 12; codes outside
  // them give CID 0.
  CPDF_CodeToCIDMap* h = cache->GetCMap("GB-EUC-H", false);
  ASSERT_TRUE(h->IsLoaded());
  EXPECT_EQ(h->CIDOfCode(0x40), 0);
  EXPECT_EQ(h->CIDOfCode(0x41), 10);
  EXPECT_EQ(h->CIDOfCode(0x43), 12);
  EXPECT_EQ(h->CIDOfCode(0x44), 0);
  CPDF_CodeToCIDMap* v = cache->GetCMap("GB-EUC-V", false);  // compressed, ranges, parent H
  ASSERT_TRUE(v->IsLoaded());
  ASSERT_NE(v->GetParent(), nullptr);
  // 500 and 501 come from one range starting at 0xA1A1; 0xA1A3 is past its end.
  EXPECT_EQ(v->CIDOfCode(0xA1A1), 500);
  EXPECT_EQ(v->CIDOfCode(0xA1A2), 501);
  EXPECT_EQ(v->CIDOfCode(0xA1A3), 0);
  EXPECT_EQ(v->CIDOfCode(0x42), 11);   // from the parent
  EXPECT_EQ(v->CIDOfCode(0xFFF5), 0);  // a range reaching 0x10000 is left out
  // Unlike the identity map, a code above 16 bits is not cut to its low bits: 0x41 gives 10
  // through the parent, but 0x10041 gives 0.
  EXPECT_EQ(v->CIDOfCode(0x10041), 0);
  // Lead bytes 81-FE: 41 82 A0 are the codes 41 and 82A0; a last lead byte counts as one code.
  CPDF_CodeToCIDMap* gbk = cache->GetCMap("GBK-EUC-H", false);
  EXPECT_EQ(Codes(*gbk, "\x41\x82\xA0"), (std::vector<uint32_t>{0x41, 0x82A0}));
  // The four bytes hold three codes: 41, 82A0 and a lone 90.
  EXPECT_EQ(gbk->CountCodes(reinterpret_cast<const uint8_t*>("\x41\x82\xA0\x90"), 4), 3u);
  // A lead byte with no trail byte comes back as 0x9000, the lead byte shifted up above a zero
  // trail.
  EXPECT_EQ(Codes(*gbk, "\x41\x90"), (std::vector<uint32_t>{0x41, 0x9000}));
}

TEST_F(CMapTest, HostilePackageCMapsLoadWithoutReadingPastTheEntry) {
  CPDF_CMapCache* cache = Cache("hand.bin");
  // Table claims 0xFFFFFFF0 codes; parent length beyond the entry; a kind without table.
  for (const char* name : {"KSC-EUC-H", "KSC-EUC-V", "KSCpc-EUC-H"}) {
    SCOPED_TRACE(name);
    // Each map still loads with its damaged part dropped, so no parent is attached and 0x20 maps
    // to nothing.
    CPDF_CodeToCIDMap* map = cache->GetCMap(name, false);
    EXPECT_TRUE(map->IsLoaded());
    EXPECT_EQ(map->GetParent(), nullptr);
    EXPECT_EQ(map->CIDOfCode(0x20), 0);
  }
  // The bad parent length of KSC-EUC-V leaves its own table working: 0x41 still gives 7.
  EXPECT_EQ(cache->GetCMap("KSC-EUC-V", false)->CIDOfCode(0x41), 7);
  // Two entries naming each other as parent: the chain is cut instead of recursing forever.
  CPDF_CodeToCIDMap* ring = cache->GetCMap("90ms-RKSJ-H", false);
  // 633 and 634 are consecutive CIDs of one range starting at 0x8140; 0x8142 maps to nothing.
  EXPECT_EQ(ring->CIDOfCode(0x8140), 633);
  EXPECT_EQ(ring->CIDOfCode(0x8141), 634);
  EXPECT_EQ(ring->CIDOfCode(0x8142), 0);
}

TEST_F(CMapTest, ModuleIsRequestedOnceAndOnlyWhenAllowed) {
  CPDF_CMapCache* cache = Cache("missing.bin");
  access_.after_grant = CMapFixture("hand.bin");
  // With permission false the cache never calls Request; with true it asks the client, which
  // refuses here.
  EXPECT_EQ(cache->GetPackage(false), nullptr);
  EXPECT_EQ(access_.requests, 0);
  EXPECT_EQ(cache->GetPackage(true), nullptr);  // refused by the client
  EXPECT_EQ(access_.requests, 1);
  access_.grant = 1;
  EXPECT_EQ(cache->GetPackage(true), nullptr);  // asked once per cache only
  EXPECT_EQ(access_.requests, 1);

  // A new cache forgets the earlier refusal. requests is reset by hand because Cache keeps the
  // Access counters.
  cache = Cache("missing.bin");
  access_.requests = 0;
  access_.grant = 1;
  // Asked without permission, GB-EUC-H fails to load and no request is made.
  EXPECT_FALSE(cache->GetCMap("GB-EUC-H", false)->IsLoaded());
  // With permission the cache requests the module. Request switches the path to hand.bin, and
  // GB-EUC-V loads from it.
  CPDF_CodeToCIDMap* map = cache->GetCMap("GB-EUC-V", true);
  EXPECT_EQ(access_.requests, 1);
  EXPECT_TRUE(map->IsLoaded());
  EXPECT_EQ(map->CIDOfCode(0xA1A1), 500);
  cache->Reload(true);  // the failed one loads now that the package is there
  EXPECT_EQ(cache->GetCMap("GB-EUC-H", false)->CIDOfCode(0x41), 10);
}

TEST_F(CMapTest, RegisteredTablesComeBeforeThePackage) {
  // The tables are read in rows: single codes as code and CID, and ranges as low, high and first
  // CID. The 32-bit variants put a high 16-bit word first, so {0x1, 0x0005, 77} maps 0x10005 to
  // 77.
  static const uint16_t kParentSingles[] = {0x41, 900, 0x8140, 901};
  static const uint16_t kRanges[] = {0x20, 0x2F, 100, 0x8140, 0x817E, 633};
  static const uint16_t kSingles32[] = {0x1, 0x0005, 77, 0x2, 0x0000, 78};
  static const uint16_t kRanges32[] = {0x1, 0x0010, 0x001F, 200};
  static const uint16_t kUnicode[] = {0, 0x3000, 0x3001};
  // The last field of a record is a step to another record in the same list, and 0 means none.
  // GB-EUC-V at -1 takes GB-EUC-H as parent, which is where its 0x41 to 900 and its 0x10010 range
  // come from.
  const CPDF_RegisteredCMap records[] = {
      {"GB-EUC-H", 1, kParentSingles, 2, 2, kRanges32, 1, 0},
      {"GB-EUC-V", 2, kRanges, 2, 1, kSingles32, 2, -1},
      // Steps pointing at each other must not loop.
      {"GBK-EUC-H", 1, kParentSingles, 2, 0, nullptr, 0, 1},
      {"GBK-EUC-V", 1, kParentSingles, 2, 0, nullptr, 0, -1},
  };
  CPDF_RegisteredTables tables;
  // Tables are keyed by collection, and only GB1 is filled.
  tables.cmaps[kCollectionGB1] = records;
  tables.cmap_counts[kCollectionGB1] = 4;
  tables.unicode[kCollectionGB1] = kUnicode;
  tables.unicode_counts[kCollectionGB1] = 3;
  CPDF_CMapCache* cache = Cache("hand.bin");
  cache->SetRegisteredTables(&tables);
  // A record is found only under its own collection.
  EXPECT_EQ(QX_FindRegisteredCMap(&tables, "GB-EUC-V", kCollectionJapan1), nullptr);
  CPDF_CodeToCIDMap* v = cache->GetCMap("GB-EUC-V", false);
  ASSERT_TRUE(v->IsLoaded());
  // Worked: 0x2F is 15 past 0x20, so 100 + 15 = 115. 0x8141 is one into the 0x8140 range at 633,
  // and 0x1001F is 15 into the range at 200. 0x30 and 0x10020 fall just past their ranges, and
  // 0x10006 is not a listed single.
  struct Case {
    uint32_t code;
    uint16_t cid;
  } cases[] = {{0x20, 100},    {0x2F, 115},   {0x30, 0},     {0x8141, 634}, {0x41, 900},
               {0x42, 0},      {0x10005, 77}, {0x20000, 78}, {0x10006, 0},  {0x10010, 200},
               {0x1001F, 215}, {0x10020, 0},  {0x30000, 0}};
  for (const Case& c : cases) EXPECT_EQ(v->CIDOfCode(c.code), c.cid) << std::hex << c.code;
  // The GBK pair point at each other, yet the lookup returns, and 0x42 is in neither table.
  EXPECT_EQ(cache->GetCMap("GBK-EUC-V", false)->CIDOfCode(0x42), 0);
  CPDF_CIDUnicodeTable* gb = cache->GetCIDUnicodeTable(kCollectionGB1, false);
  // CID 1 is the second registered value.
  EXPECT_EQ(gb->UnicodeOfCID(1), 0x3000);
  EXPECT_EQ(gb->UnicodeOfCID(4), 0);  // a registered table replaces the package entry
}

// ---- CID to Unicode ----

TEST_F(CMapTest, CIDUnicodeTablesByCollection) {
  CPDF_CMapCache* cache = Cache("hand.bin");
  CPDF_CIDUnicodeTable* gb = cache->GetCIDUnicodeTable(kCollectionGB1, false);
  ASSERT_NE(gb, nullptr);
  EXPECT_TRUE(gb->IsLoaded());
  // The package's GB1 table ends at CID 4, so CID 5 and beyond give 0.
  EXPECT_EQ(gb->UnicodeOfCID(2), 0x4E00);
  EXPECT_EQ(gb->UnicodeOfCID(4), 0x3000);  // the last CID
  EXPECT_EQ(gb->UnicodeOfCID(5), 0);
  // A second request returns the same cached table.
  EXPECT_EQ(cache->GetCIDUnicodeTable(kCollectionGB1, false), gb);
  EXPECT_EQ(cache->GetCIDUnicodeTable(kCollectionUnknown, false)->UnicodeOfCID(0), 0x7A);
  CPDF_CIDUnicodeTable* ucs = cache->GetCIDUnicodeTable(kCollectionUCS, false);
  // The UCS collection maps each CID to itself.
  EXPECT_EQ(ucs->UnicodeOfCID(0x4E2D), 0x4E2D);
  CPDF_CIDUnicodeTable* korea = cache->GetCIDUnicodeTable(kCollectionKorea1, false);
  // Korea1 is missing from the package; the table object still exists but is unloaded and answers
  // 0.
  EXPECT_FALSE(korea->IsLoaded());
  EXPECT_EQ(korea->UnicodeOfCID(0), 0);
  // Collection numbers outside the known set, above or below it, give no table at all.
  EXPECT_EQ(cache->GetCIDUnicodeTable(6, false), nullptr);
  EXPECT_EQ(cache->GetCIDUnicodeTable(-1, false), nullptr);
}

// ---- embedded CMaps ----

TEST_F(CMapTest, CodeSpaceRangesOfOneToFourBytes) {
  // Four code-space ranges of one to four bytes select the CodeSpaceRanges scheme, where the first
  // byte of a code picks its range and so its length.
  std::unique_ptr<CPDF_CodeToCIDMap> map(Parse(
      "4 begincodespacerange <00> <80> <8140> <9FFC> <A0A0A0> <A0FFFF> <E0000000> <E0FFFFFF>\n"
      "endcodespacerange\n"
      "1 begincidrange <E0000010> <E0000020> 100 endcidrange\n"
      "1 begincidchar <A0B0C0> 7 endcidchar\n"));
  EXPECT_EQ(map->GetCodeScheme(), CodeSpaceRanges);
  // Traced: 41 is in <00>-<80>. 81 falls within the first bytes of <8140>-<9FFC>, so two bytes are
  // taken and 0x8120 results, although 20 is below the range's 40. A0 starts a three-byte code,
  // and E0 starts a four-byte one.
  EXPECT_EQ(Codes(*map, std::string("\x41\x81\x20\xA0\xB0\xC0\xE0\x00\x00\x11", 10)),
            (std::vector<uint32_t>{0x41, 0x8120, 0xA0B0C0, 0xE0000011}));
  // 0xE0000011 is one past the range start 0xE0000010, so 100 + 1 = 101; 0xE0000021 lies past the
  // range's end.
  EXPECT_EQ(map->CIDOfCode(0xE0000011), 101);
  EXPECT_EQ(map->CIDOfCode(0xE0000021), 0);
  EXPECT_EQ(map->CIDOfCode(0xA0B0C0), 7);
  // No range starts with F0: a code of 0 that still moves past the byte.
  EXPECT_EQ(Codes(*map, "\xF0\x41"), (std::vector<uint32_t>{0, 0x41}));
  // A code cut short by the end of the string.
  EXPECT_EQ(Codes(*map, "\xE0\x00"), (std::vector<uint32_t>{0}));
  // 41, 8140 and the cut-short E0 make three codes.
  EXPECT_EQ(map->CountCodes(reinterpret_cast<const uint8_t*>("\x41\x81\x40\xE0"), 4), 3u);
  uint8_t out[4];
  // AppendCode writes the code's bytes and returns their count, taken from the range the code
  // falls in.
  EXPECT_EQ(map->AppendCode(out, 0x41), 1);
  EXPECT_EQ(map->AppendCode(out, 0xA0B0C0), 3);
  EXPECT_EQ(Hex(out, 3), "a0b0c0");
  // CodeLength gives the same length without writing.
  EXPECT_EQ(map->CodeLength(0xE0000011), 4);
}

TEST_F(CMapTest, AppendCodeTakesTheLongestMatchingRange) {
  std::unique_ptr<CPDF_CodeToCIDMap> longer(
      Parse("begincodespacerange <00> <7F> <0000> <7FFF> endcodespacerange"));
  uint8_t out[4];
  // 0x41 fits both <00>-<7F> and <0000>-<7FFF>. The two-byte range wins, so a zero byte is written
  // first.
  ASSERT_EQ(longer->AppendCode(out, 0x41), 2);
  EXPECT_EQ(Hex(out, 2), "0041");
  std::unique_ptr<CPDF_CodeToCIDMap> shorter(
      Parse("begincodespacerange <00> <7F> <8140> <9FFC> endcodespacerange"));
  // 0x41 is not inside <8140>-<9FFC>, so only the one-byte range matches.
  ASSERT_EQ(shorter->AppendCode(out, 0x41), 1);
  EXPECT_EQ(out[0], 0x41);
}

TEST_F(CMapTest, ParsesHeaderAndMappings) {
  std::unique_ptr<CPDF_CodeToCIDMap> map(
      Parse("/CIDSystemInfo << /Registry (Adobe) /Ordering (Korea1) /Supplement 2 >> def\n"
            "/WMode 1 def /CMapName /Test def\n"
            "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
            "/Other usecmap\n"
            "2 begincidrange <0020> <0022> 5 <0100> <00FF> 9 endcidrange\n"
            "2 begincidchar <0030> 300 <0031> 65536 endcidchar\n"));
  // /WMode 1 makes the map vertical, and the Ordering string picks the collection.
  EXPECT_TRUE(map->IsVertical());
  EXPECT_EQ(map->GetCollection(), kCollectionKorea1);
  // A single two-byte range from <0000> to <FFFF> gives the plain double-byte scheme, not
  // code-space ranges.
  EXPECT_EQ(map->GetCodeScheme(), DoubleByte);
  // A usecmap in a stream parsed on its own leaves no parent.
  EXPECT_EQ(map->GetParent(), nullptr);
  EXPECT_EQ(map->CIDOfCode(0x20), 5);
  // 0x22 is two past 0x20, so 5 + 2 = 7.
  EXPECT_EQ(map->CIDOfCode(0x22), 7);
  EXPECT_EQ(map->CIDOfCode(0x100), 0);  // high below low
  EXPECT_EQ(map->CIDOfCode(0x30), 300);
  EXPECT_EQ(map->CIDOfCode(0x31), 0);  // CIDs are 16 bits
  // One single-byte range is the single-byte scheme.
  std::unique_ptr<CPDF_CodeToCIDMap> single(
      Parse("begincodespacerange <00> <FF> endcodespacerange"));
  EXPECT_EQ(single->GetCodeScheme(), SingleByte);
}

TEST_F(CMapTest, HostileRangesAreBounded) {
  // The whole 16-bit map, a range above 0xFFFF kept only for code-space schemes, wrapping
  // 32-bit values, a five-byte code space, missing values and junk.
  std::unique_ptr<CPDF_CodeToCIDMap> full(Parse(
      "begincidrange <0000> <FFFF> 1 <00010000> <FFFFFFFF> 3 <FFFFFFFFFF> <0> 2 endcidrange"));
  EXPECT_EQ(full->CIDOfCode(0), 1);
  // The first range starts at CID 1, so 0xFFFE gives 1 + 0xFFFE = 0xFFFF, the largest 16-bit CID.
  EXPECT_EQ(full->CIDOfCode(0xFFFE), 0xFFFF);
  EXPECT_EQ(full->CIDOfCode(0x10000), 0);  // dropped: not a code-space scheme
  std::unique_ptr<CPDF_CodeToCIDMap> wide(Parse(
      "begincodespacerange <00> <FF> <0000000000> <FFFFFFFFFF> <00000000> <FFFFFFFF>\n"
      "endcodespacerange begincidrange <00010000> <FFFFFFFF> 3 <00020000> <00020005> 9\n"
      "<1> endcidrange begincidchar <12 endcidchar ] >> ( ) 99999999999999999999 begincidchar"));
  // Three ranges, one of them five bytes wide, still count as code-space ranges.
  EXPECT_EQ(wide->GetCodeScheme(), CodeSpaceRanges);
  // 0x20003 lies in both cidranges, and the result 12 is the later range's 9 + 3. 0x10001 gives 3
  // + 1 = 4 from the first range.
  EXPECT_EQ(wide->CIDOfCode(0x20003), 12);
  EXPECT_EQ(wide->CIDOfCode(0x10001), 4);
  uint8_t out[4];
  EXPECT_EQ(wide->AppendCode(out, 0x41), 4);  // the four-byte range is the longest match
  // Parsing again into the same map replaces the long-code table (the leak checker watches).
  const std::string again = "begincidrange <00020000> <00020005> 40 endcidrange";
  wide->LoadFromStream(reinterpret_cast<const uint8_t*>(again.data()),
                       static_cast<uint32_t>(again.size()));
  // The new table holds only the range at 40: 0x20003 gives 40 + 3, and the earlier 0x10001
  // mapping is gone.
  EXPECT_EQ(wide->CIDOfCode(0x20003), 43);
  EXPECT_EQ(wide->CIDOfCode(0x10001), 0);
  // Each junk text still parses and maps nothing. The cases are empty input, an unclosed range, a
  // range with no CID, zero and 0xFF bytes before /WMode, and an empty ordering.
  for (std::string junk : {std::string(""), std::string("begincodespacerange <"),
                           std::string("begincidrange <0000> <FFFF>"),
                           std::string("\0\xFF/WMode", 8), std::string("/Ordering ()")}) {
    std::unique_ptr<CPDF_CodeToCIDMap> map(Parse(junk));
    EXPECT_EQ(map->CIDOfCode(0x41), 0);
  }
}

TEST_F(CMapTest, EmbeddedStreamThroughItsFilter) {
  const std::string text =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
      "/CIDSystemInfo 3 dict dup begin /Registry (Adobe) def /Ordering (Japan1) def\n"
      "/Supplement 6 def end def /CMapName /Embedded-V def /WMode 1 def\n"
      "2 begincodespacerange <00> <80> <8140> <9FFC> endcodespacerange\n"
      "1 begincidrange <8140> <817E> 633 endcidrange\n"
      "endcmap CMapName currentdict /CMap defineresource pop end end\n";
  uint8_t* packed = nullptr;
  uint32_t packed_size = 0;
  // The CMap text is deflated, so it can only be read back through the stream's FlateDecode
  // filter.
  ASSERT_EQ(PDF_GetFlateModule()->Encode(reinterpret_cast<const uint8_t*>(text.data()),
                                         static_cast<uint32_t>(text.size()), &packed, &packed_size),
            1);
  CPDF_StreamObject* stream = CPDF_StreamObject::Create(
      packed, packed_size, CPDF_Object::GetDict(ParseObject("<< /Filter /FlateDecode >>")));
  CPDF_StreamContents contents;
  // Load applies the filter; the size check shows the text came back whole.
  contents.Load(stream, false, 0, false);
  ASSERT_EQ(contents.GetSize(), text.size());
  CPDF_CodeToCIDMap map;
  EXPECT_TRUE(map.LoadFromStream(contents.GetData(), contents.GetSize()));
  CPDF_Object::Release(stream);
  EXPECT_TRUE(map.IsVertical());
  EXPECT_EQ(map.GetCollection(), kCollectionJapan1);
  // 41 is taken alone and 81 41 as one two-byte code.
  EXPECT_EQ(Codes(map, "\x41\x81\x41"), (std::vector<uint32_t>{0x41, 0x8141}));
  // 0x8141 is one past the range start 0x8140, so 633 + 1 = 634.
  EXPECT_EQ(map.CIDOfCode(0x8141), 634);
}

// ---- Adobe CMap resources from poppler-data, against the fixture script's reader ----

class PopplerCMapTest : public CMapTest {
 protected:
  // Skips every test of this fixture when poppler-data is missing. Otherwise it reads one entry
  // per manifest line: name, collection directory, writing mode, code-space range count and parent
  // name, with - for no parent. Lines without a name are dropped.
  void SetUp() override {
    CMapTest::SetUp();
    if (!HavePoppler()) GTEST_SKIP() << "poppler-data is not installed";
    std::istringstream manifest(ReadFile(CMapFixture("poppler.txt")));
    std::string line;
    while (std::getline(manifest, line)) {
      std::istringstream fields(line);
      Entry e;
      fields >> e.name >> e.collection_dir >> e.wmode >> e.spaces >> e.parent;
      if (!e.name.empty()) entries_.push_back(e);
    }
  }
  struct Entry {
    std::string name, collection_dir, parent;
    int wmode = 0, spaces = 0;
  };
  std::vector<Entry> entries_;
};

TEST_F(PopplerCMapTest, PackageTablesMatchTheSourceFiles) {
  CPDF_CMapCache* cache = Cache("poppler.bin");
  for (const Entry& e : entries_) {
    SCOPED_TRACE(e.name);
    // Every listed map must load from the package, with the manifest's writing mode, and it must
    // have a parent exactly when one is named.
    CPDF_CodeToCIDMap* map = cache->GetCMap(e.name.c_str(), false);
    ASSERT_TRUE(map->IsLoaded());
    EXPECT_EQ(map->IsVertical(), e.wmode == 1);
    EXPECT_EQ(map->GetParent() != nullptr, e.parent != "-");
    std::map<uint32_t, uint16_t> expected = ReadTable(CMapFixture(e.name + ".full"));
    ASSERT_FALSE(expected.empty());
    int wrong = 0;
    // Walks the codes 0 to 0xFFFE against the .full table; a code without an entry must give CID
    // 0.
    for (uint32_t code = 0; code < 0xFFFF; ++code) {
      auto it = expected.find(code);
      // ++wrong runs only on a mismatch, so wrong counts every one, while only the first four are
      // reported.
      if (map->CIDOfCode(code) != (it == expected.end() ? 0 : it->second) && ++wrong < 5)
        ADD_FAILURE() << std::hex << "code " << code;
    }
    EXPECT_EQ(wrong, 0);
  }
}

TEST_F(PopplerCMapTest, ParsedSourcesMatchTheIndependentReader) {
  // The source files are read from the installed poppler-data tree, not from the package.
  const std::string root = POPPLER_DATA_DIR "/cMap/";
  for (const Entry& e : entries_) {
    SCOPED_TRACE(e.name);
    std::string text = ReadFile(root + e.collection_dir + "/" + e.name);
    if (text.empty()) GTEST_SKIP() << "CMap sources are read at test time only";
    // Parsing alone attaches no parent, as ParsesHeaderAndMappings shows, so the map is compared
    // with the .own table.
    std::unique_ptr<CPDF_CodeToCIDMap> map(Parse(text));
    EXPECT_EQ(map->IsVertical(), e.wmode == 1);
    // Two or more code-space ranges must give the CodeSpaceRanges scheme; with one range the
    // scheme is not checked.
    if (e.spaces >= 2) {
      EXPECT_EQ(map->GetCodeScheme(), CodeSpaceRanges);
    }
    std::map<uint32_t, uint16_t> expected = ReadTable(CMapFixture(e.name + ".own"));
    int wrong = 0;
    // Unlike the package test, this walk includes 0xFFFF.
    for (uint32_t code = 0; code <= 0xFFFF; ++code) {
      auto it = expected.find(code);
      if (map->CIDOfCode(code) != (it == expected.end() ? 0 : it->second) && ++wrong < 5)
        ADD_FAILURE() << std::hex << "code " << code;
    }
    EXPECT_EQ(wrong, 0);
  }
}

TEST_F(PopplerCMapTest, ShiftJISBytesDecode) {
  std::string text = ReadFile(POPPLER_DATA_DIR "/cMap/Adobe-Japan1/90ms-RKSJ-H");
  if (text.empty()) GTEST_SKIP();
  std::unique_ptr<CPDF_CodeToCIDMap> map(Parse(text));
  // "A", katakana half-width, hiragana A, kanji, with the byte after a lead byte out of range.
  EXPECT_EQ(Codes(*map, "\x41\xB1\x82\xA0\x88\x9F\x81\x20"),
            (std::vector<uint32_t>{0x41, 0xB1, 0x82A0, 0x889F, 0x8120}));
  // 264 and 843 are the CIDs that the resource assigns to 0x41 and 0x82A0.
  EXPECT_EQ(map->CIDOfCode(0x41), 264);
  EXPECT_EQ(map->CIDOfCode(0x82A0), 843);
}

TEST_F(PopplerCMapTest, CIDToUnicodeMatchesTheCollectionTables) {
  CPDF_CMapCache* cache = Cache("poppler.bin");
  // Indexed by collection number 1 to 4; entry 0 is unused.
  const char* names[] = {"", "GB1", "CNS1", "Japan1", "Korea1"};
  for (int collection = 1; collection <= 4; ++collection) {
    SCOPED_TRACE(names[collection]);
    std::string text =
        ReadFile(std::string(POPPLER_DATA_DIR "/cidToUnicode/Adobe-") + names[collection]);
    if (text.empty()) GTEST_SKIP();
    CPDF_CIDUnicodeTable* table = cache->GetCIDUnicodeTable(collection, false);
    ASSERT_TRUE(table->IsLoaded());
    std::istringstream in(text);
    std::string value;
    uint32_t cid = 0, wrong = 0;
    // The n-th hex value in the file is the Unicode value of CID n. Reading stops at the end of
    // the file or after CID 0xFFFF.
    while (in >> value && cid <= 0xFFFF) {
      unsigned long unicode = std::stoul(value, nullptr, 16);
      // Values beyond 16 bits are expected as 0.
      if (unicode > 0xFFFF) unicode = 0;
      if (table->UnicodeOfCID(static_cast<uint16_t>(cid)) != unicode) ++wrong;
      ++cid;
    }
    EXPECT_EQ(wrong, 0u);
    // cid is now one past the last value read, and it must give 0.
    EXPECT_EQ(table->UnicodeOfCID(static_cast<uint16_t>(cid)), 0);  // past the last CID
  }
}

}  // namespace
