// Message formatting, the time prefix, log naming, the operating-system name and the start-up mode.
#include "initialize_mode.h"
#include "log_path.h"
#include "name_sort.h"
#include "os_version_text.h"
#include "text_format.h"

#include <gtest/gtest.h>

namespace docseal {
namespace {

// The first case mixes two counts, a wide-string object and a CRLF ending, as a progress line
// does.
TEST(TextFormat, Directives) {
  EXPECT_TRUE(Format(L"Encrypting files %d of %d - %s ... succeeded\r\n", 2, 3,
                     std::wstring(L"C:\\a.pdf")) ==
              L"Encrypting files 2 of 3 - C:\\a.pdf ... succeeded\r\n");
  // %02d pads 5 to "05" and leaves 12 unchanged because it already fills the width.
  EXPECT_TRUE(Format(L"%02d:%02d", 5, 12) == L"05:12");
  // A negative value keeps its minus sign, and zero prints as "0" rather than an empty string.
  EXPECT_TRUE(Format(L"%d|%d", -7, 0) == L"-7|0");
  // %u covers the full 32-bit unsigned range; 4294967295 is its largest value.
  EXPECT_TRUE(Format(L"%u.%u", 6u, 4294967295u) == L"6.4294967295");
  // %x writes lowercase hex digits with no prefix, so the "0x" here comes from the format itself.
  EXPECT_TRUE(Format(L"0x%x", 0x8005021Fu) == L"0x8005021f");
  // %% writes one percent sign and uses no argument, so "done" still fills the %s that follows.
  EXPECT_TRUE(Format(L"100%% %s", L"done") == L"100% done");
  // A text argument is never read as a format.
  EXPECT_TRUE(Format(L"%s", L"50%d %s") == L"50%d %s");
  // Directives without a fitting argument stay as they are.
  EXPECT_TRUE(Format(L"%s %d", 5) == L"%s 5");
  // An unknown conversion and a percent sign at the very end are both copied unchanged.
  EXPECT_TRUE(Format(L"%q and %") == L"%q and %");
}

TEST(TextFormat, TimePrefix) {
  // The date fields print unpadded (3, 7), while the hour, minute and second are padded to two
  // digits (09:05:01).
  EXPECT_TRUE(TimePrefix(LocalTime{2014, 3, 7, 9, 5, 1}) == L"[2014/3/7 09:05:01]: ");
  EXPECT_TRUE(TimePrefix(LocalTime{2026, 12, 31, 23, 59, 59}) == L"[2026/12/31 23:59:59]: ");
}

TEST(TextFormat, ShowableTextKeepsTheLineWhole) {
  // This predicate accepts only characters below 0x100, like a single-byte console code page.
  const auto latin1 = [](wchar_t c) { return c < 0x100; };
  // U+00E9 passes the predicate and is kept, U+6587 is refused and becomes '?', and the rest of
  // the line, CRLF included, is untouched.
  EXPECT_EQ(docseal::ShowableText(L"a\u00E9\u6587b.pdf ... succeeded\r\n", latin1),
            L"a\u00E9?b.pdf ... succeeded\r\n");
  // A valid surrogate pair becomes a single '?' even though this predicate accepts every
  // character.
  const std::wstring pair = {L'x', static_cast<wchar_t>(0xD83D), static_cast<wchar_t>(0xDE00),
                             L'y'};
  // A low surrogate with no high one before it is also replaced, and the 'z' after it survives.
  const std::wstring lone = {static_cast<wchar_t>(0xDC00), L'z'};
  const auto all = [](wchar_t) { return true; };
  EXPECT_EQ(docseal::ShowableText(pair, all), L"x?y");
  EXPECT_EQ(docseal::ShowableText(lone, all), L"?z");
}

// Relative names are joined to the executable's folder with ".." left as it is, while absolute,
// drive-relative, UNC and root-relative names, with either slash, come back exactly as given.
TEST(LogPath, RelativeNamesLandInTheProgramFolder) {
  const std::wstring program = L"C:\\Tools\\docseal.exe";
  struct Case {
    const wchar_t* name;
    const wchar_t* path;
  };
  const Case cases[] = {
      {L"run.log", L"C:\\Tools\\run.log"},
      {L"logs\\run.log", L"C:\\Tools\\logs\\run.log"},
      {L"..\\run.log", L"C:\\Tools\\..\\run.log"},
      {L"D:\\x\\run.log", L"D:\\x\\run.log"},
      {L"d:run.log", L"d:run.log"},
      {L"\\\\server\\share\\run.log", L"\\\\server\\share\\run.log"},
      {L"\\logs\\run.log", L"\\logs\\run.log"},
      {L"/logs/run.log", L"/logs/run.log"},
  };
  for (const Case& test : cases) EXPECT_TRUE(ResolveLogPath(test.name, program) == test.path);
}

TEST(OsVersion, NamesAndText) {
  struct Case {
    OsPlatform platform;
    uint32_t major, minor, build;
    const wchar_t* name;
  };
  // For Windows 95 the build picks the name: 950 is plain, 951 through 1080 is SP1, 1081 and above
  // is OSR2, and 900 matches no range; a build with bits set above the low 16 still gives OSR2.
  const Case cases[] = {
      {OsPlatform::Windows9x, 4, 0, 950, L"Windows 95"},
      {OsPlatform::Windows9x, 4, 0, 951, L"Windows 95 SP1"},
      {OsPlatform::Windows9x, 4, 0, 1080, L"Windows 95 SP1"},
      {OsPlatform::Windows9x, 4, 0, 1081, L"Windows 95 OSR2"},
      {OsPlatform::Windows9x, 4, 0, 0x04000000 | 1111, L"Windows 95 OSR2"},
      {OsPlatform::Windows9x, 4, 10, 1998, L"Windows 98"},
      {OsPlatform::Windows9x, 4, 10, 2182, L"Windows 98 SP1"},
      {OsPlatform::Windows9x, 4, 10, 2222, L"Windows 98 SE"},
      {OsPlatform::Windows9x, 4, 90, 3000, L"Windows ME"},
      {OsPlatform::Windows9x, 4, 0, 900, L"unknown Windows version"},
      {OsPlatform::WindowsNT, 3, 51, 1057, L"Windows NT 3.51"},
      {OsPlatform::WindowsNT, 4, 0, 1381, L"Windows NT 4"},
      {OsPlatform::WindowsNT, 5, 0, 2195, L"Windows 2000"},
      {OsPlatform::WindowsNT, 5, 1, 2600, L"Windows XP"},
      {OsPlatform::WindowsNT, 5, 2, 3790, L"Windows 2003 Server"},
      {OsPlatform::WindowsNT, 6, 0, 6002, L"Windows Vista"},
      {OsPlatform::WindowsNT, 6, 1, 7601, L"unknown Windows version"},
      {OsPlatform::WindowsCE, 7, 0, 1, L"Windows CE"},
      {OsPlatform::Win32s, 1, 0, 1, L"unknown Windows version"},
  };
  for (const Case& test : cases) {
    OsVersion version;
    version.known = true;
    version.platform = test.platform;
    version.major = test.major;
    version.minor = test.minor;
    version.build = test.build;
    // The streamed version numbers only label a failing case in the test output.
    EXPECT_TRUE(OsVersionName(version) == test.name)
        << test.major << "." << test.minor << "." << test.build;
  }
  // The expected text shows build 0x12340A28 as 2600, which is its low 16 bits, 0x0A28.
  OsVersion xp{true, OsPlatform::WindowsNT, 5, 1, 0x12340A28, L"Service Pack 3"};
  EXPECT_TRUE(OsVersionText(xp) == L"Service Pack 3 (5.1.2600)");
  // A default-constructed OsVersion gives the unknown-version name and an empty full text.
  const OsVersion unreadable;
  EXPECT_TRUE(OsVersionName(unreadable) == L"unknown Windows version");
  EXPECT_TRUE(OsVersionText(unreadable).empty());
}

TEST(InitializeMode, ComputerAccountsUseMode2) {
  struct Case {
    const wchar_t* name;
    int32_t mode;
  };
  // Mode 2 is expected exactly for the names that contain "$@"; a trailing $ with no @, a $ inside
  // the user part and the empty name all expect 1.
  const Case cases[] = {
      {L"HOST01$@corp.example", 2},
      {L"a$@b", 2},
      {L"alice@corp.example", 1},
      {L"@corp.example", 1},
      {L"$@corp.example", 2},
      {L"", 1},
      {L"alice$", 1},
      {L"x@y$@z", 2},
      {L"al$ice@corp.example", 1},
  };
  for (const Case& test : cases) EXPECT_EQ(InitializeModeFor(test.name), test.mode);
}

TEST(NameSort, IgnoresCaseAndKeepsTheOrderOfCaseTwins) {
  std::vector<std::wstring> names = {L"beta", L"Alpha", L"alpha2"};
  SortNames(names);
  EXPECT_TRUE((names == std::vector<std::wstring>{L"Alpha", L"alpha2", L"beta"}));
  // "SAME", "same" and "Same" are equal when case is ignored and must keep their input order, so
  // the sort has to be stable.
  names = {L"b", L"SAME", L"a", L"same", L"Same"};
  SortNames(names);
  EXPECT_TRUE((names == std::vector<std::wstring>{L"a", L"b", L"SAME", L"same", L"Same"}));
  // The result is exactly -1, 0 or 1, and when one string is a prefix of the other, the longer one
  // compares greater.
  EXPECT_EQ(CompareIgnoringCase(L"abc", L"ABD"), -1);
  EXPECT_EQ(CompareIgnoringCase(L"ab", L"AB"), 0);
  EXPECT_EQ(CompareIgnoringCase(L"abc", L"AB"), 1);
}

}  // namespace
}  // namespace docseal
