// The command-line parser and the option rules, as tables of argument vectors.
#include "command_line_mgr.h"
#include "protector_args.h"
#include "usage_text.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace docseal {
namespace {

// Keeps each Write both as its own entry, so a test can count the calls (PrintUsage makes five),
// and joined in all for whole-output comparisons.
class CapturedConsole : public ConsoleWriter {
 public:
  void Write(const std::wstring& text) override {
    writes.push_back(text);
    all += text;
  }
  std::vector<std::wstring> writes;
  std::wstring all;
};

// Puts a program name in front as argv[0], so each table row lists only the real arguments and the
// parser still sees a full command line.
std::vector<std::wstring> Argv(std::initializer_list<const wchar_t*> arguments) {
  std::vector<std::wstring> argv = {L"docseal.exe"};
  for (const wchar_t* argument : arguments) argv.emplace_back(argument);
  return argv;
}

// The usage text as the program hands it to the console: the fixture's lines, each ended by CR LF.
std::wstring ExpectedUsage() {
  // Binary mode passes the fixture's LF bytes through unchanged, so the loop alone adds the CR
  // before each LF. Each byte is widened through unsigned char so bytes above 0x7F are not
  // sign-extended. If the fixture cannot be opened, the text is empty and every comparison against
  // it fails.
  std::ifstream file(DOCSEAL_USAGE_FIXTURE, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::wstring text;
  for (char ch : bytes) {
    if (ch == '\n') text += L'\r';
    text += static_cast<wchar_t>(static_cast<unsigned char>(ch));
  }
  return text;
}

using Values = std::map<std::wstring, std::vector<std::wstring>>;

// In every row, result equals the number of distinct keys in values. For example, /ENCRYPT x
// -Decrypt y gives 2. Only the keys listed in values are checked.
struct ParseCase {
  const char* name;
  std::vector<std::wstring> argv;
  int result;
  Values values;
};

TEST(CommandLineParser, BuildsTheFlagMap) {
  // Notable rows: /en/crypt becomes encrypt because every '/' is dropped, and --log becomes log.
  // -5 stays a value because a digit follows the dash. Plain arguments before any flag go under
  // the key file. An empty first value leaves the list empty, but later empty values are added.
  const ParseCase cases[] = {
      {"no arguments", Argv({}), 0, {}},
      {"template takes name and issuer",
       Argv({L"/template", L"Name", L"Issuer"}),
       1,
       {{L"template", {L"Name", L"Issuer"}}}},
      {"repeated flag keeps its first value, later plain values join it",
       Argv({L"/log", L"a.log", L"/log", L"b.log", L"c"}),
       1,
       {{L"log", {L"a.log", L"c"}}}},
      {"upper case and dash",
       Argv({L"/ENCRYPT", L"x", L"-Decrypt", L"y"}),
       2,
       {{L"encrypt", {L"x"}}, {L"decrypt", {L"y"}}}},
      {"every occurrence of the first character is removed",
       Argv({L"/en/crypt", L"--log"}),
       2,
       {{L"encrypt", {}}, {L"log", {}}}},
      {"digits after the dash are values",
       Argv({L"/rights", L"-5", L"/"}),
       1,
       {{L"rights", {L"-5", L"/"}}}},
      {"plain arguments before the first flag",
       Argv({L"a.pdf", L"b.pdf", L"/silent"}),
       2,
       {{L"file", {L"a.pdf", L"b.pdf"}}, {L"silent", {}}}},
      {"an empty first value leaves the list empty, later empties join",
       Argv({L"/user", L"", L""}),
       1,
       {{L"user", {L""}}}},
      {"a lone empty plain argument makes an empty file entry", Argv({L""}), 1, {{L"file", {}}}},
      {"a flag followed by a flag has no value",
       Argv({L"/encrypt", L"/silent"}),
       2,
       {{L"encrypt", {}}, {L"silent", {}}}},
  };
  for (const ParseCase& test : cases) {
    // All rows share one test, so the trace labels each failure with its row name.
    SCOPED_TRACE(test.name);
    CapturedConsole console;
    CCommandLineMgr manager(test.argv, console);
    EXPECT_EQ(manager.ParseArguments(), test.result);
    // Parses that succeed write nothing to the console.
    EXPECT_TRUE(console.all.empty());
    for (const auto& [key, values] : test.values) {
      // ASSERT leaves the whole test, so a count mismatch also skips the remaining rows. It also
      // means GetParam is never reached with an index past the list, where it would throw.
      ASSERT_EQ(manager.GetParamCount(key), static_cast<int>(values.size())) << key.size();
      for (size_t i = 0; i < values.size(); ++i)
        EXPECT_TRUE(manager.GetParam(key, static_cast<int>(i)) == values[i]);
    }
  }
}

// An unknown flag makes ParseArguments return -1 and repeats the argument exactly as typed.
// -report.log counts as a flag because a letter follows the dash. // strips down to an empty name,
// which is not a known flag.
TEST(CommandLineParser, UnknownFlagStopsWithItsMessage) {
  struct Case {
    std::vector<std::wstring> argv;
    const wchar_t* typed;
  };
  const Case cases[] = {
      {Argv({L"/encrypt", L"x", L"/bogus"}), L"/bogus"},
      {Argv({L"/log", L"-report.log"}), L"-report.log"},
      {Argv({L"//"}), L"//"},
  };
  for (const Case& test : cases) {
    CapturedConsole console;
    CCommandLineMgr manager(test.argv, console);
    EXPECT_EQ(manager.ParseArguments(), -1);
    EXPECT_TRUE(console.all ==
                L"\r\nInvalid or Unexpected Argument " + std::wstring(test.typed) +
                    L" found. Please verify the arguments and run the tool again.\r\n\r\n");
  }
}

// GetParam throws an int when the index is past the list or the key is absent, while GetParamOr
// returns the default for index 1 and for -1. GetParamCount gives -1 for an absent key. HasFlag
// does not match the upper-case spelling, because stored keys are lower case.
TEST(CommandLineParser, GetParamRaisesWhereGetParamOrFallsBack) {
  CapturedConsole console;
  CCommandLineMgr manager(Argv({L"/user", L"a"}), console);
  ASSERT_EQ(manager.ParseArguments(), 1);
  EXPECT_THROW(manager.GetParam(L"user", 1), int);
  EXPECT_THROW(manager.GetParam(L"rights", 0), int);
  EXPECT_TRUE(manager.GetParamOr(L"user", 1, L"d") == L"d");
  EXPECT_TRUE(manager.GetParamOr(L"user", -1, L"d") == L"d");
  EXPECT_EQ(manager.GetParamCount(L"rights"), -1);
  EXPECT_FALSE(manager.HasFlag(L"USER"));
}

struct Interpreted {
  int result = 0;
  ProtectorArgs args;
  std::wstring console;
};

// Interpret never calls ParseArguments itself; InterpretOptions does the parse. Parser messages
// and option messages therefore end up in the same console text.
Interpreted Interpret(std::vector<std::wstring> argv) {
  Interpreted out;
  CapturedConsole console;
  CCommandLineMgr manager(std::move(argv), console);
  out.result = InterpretOptions(out.args, manager, console);
  out.console = console.all;
  return out;
}

// The flag appears in its stored lower-case form, so /MicrosoftIRMV1 is reported as
// /microsoftirmv1.
std::wstring CountMessage(const wchar_t* flag) {
  return L"\r\nUnexpected parameter count for flag /" + std::wstring(flag) +
         L" found. Please verify the arguments and run the tool again.\r\n\r\n";
}

// Each row breaks one flag's value count. InterpretOptions then returns 0 and prints the count
// message followed by the usage text. The rows show /template needs two values and /rights accepts
// one or two. /user needs exactly one. /append and /simple are counted when a /log name is given,
// and /sync under /showtemplates.
TEST(Options, WrongValueCountsStopWithMessageAndUsage) {
  struct Case {
    std::vector<std::wstring> argv;
    const wchar_t* flag;
  };
  const Case cases[] = {
      {Argv({L"/encrypt", L"a", L"b"}), L"encrypt"},
      {Argv({L"/encrypt", L"a", L"/highstrength", L"x"}), L"highstrength"},
      {Argv({L"/encrypt", L"a", L"/template", L"t", L"i", L"x"}), L"template"},
      {Argv({L"/decrypt", L"a", L"b"}), L"decrypt"},
      {Argv({L"/log", L"a.log", L"/append", L"x"}), L"append"},
      {Argv({L"/log", L"a.log", L"/simple", L"x"}), L"simple"},
      {Argv({L"/log", L"a.log", L"b.log"}), L"log"},
      {Argv({L"/preserveattributes", L"x"}), L"preserveattributes"},
      {Argv({L"/silent", L"x"}), L"silent"},
      {Argv({L"/showtemplates", L"x"}), L"showtemplates"},
      {Argv({L"/showtemplates", L"/sync", L"x"}), L"sync"},
      {Argv({L"/user"}), L"user"},
      {Argv({L"/user", L"a", L"b"}), L"user"},
      {Argv({L"/rights", L"VIEW", L"i", L"x"}), L"rights"},
      {Argv({L"/showencryption", L"a", L"b"}), L"showencryption"},
      {Argv({L"/revoke", L"x"}), L"revoke"},
      {Argv({L"/MicrosoftIRMV1", L"x"}), L"microsoftirmv1"},
  };
  for (const Case& test : cases) {
    // Narrows the flag name by copying each wide character into a char, which is enough for these
    // ASCII names.
    SCOPED_TRACE(std::string(test.flag, test.flag + std::wcslen(test.flag)));
    const Interpreted out = Interpret(test.argv);
    EXPECT_EQ(out.result, 0);
    EXPECT_TRUE(out.console == CountMessage(test.flag) + ExpectedUsage());
  }
}

TEST(Options, FlagsThatCountOnlyWithTheirOperationAreIgnoredElsewhere) {
  // /highstrength, /template and /sync are read only with their operation; /append and /simple only
  // with a /log name.
  const Interpreted out = Interpret(Argv({L"/decrypt", L"d", L"/highstrength", L"x", L"/template",
                                          L"1", L"2", L"3", L"/sync", L"y", L"/append", L"z"}));
  // The extra values after these flags raise no count error here, and every field keeps its
  // default.
  EXPECT_EQ(out.result, 1);
  EXPECT_EQ(out.args.highStrength, 0);
  EXPECT_TRUE(out.args.templateName.empty());
  EXPECT_EQ(out.args.sync, 0);
  EXPECT_EQ(out.args.append, 0);
}

// ParseRightsList returns nonzero on success and then sets both rights and adHoc. Names match
// without regard to case, and a trailing comma is accepted because SplitList drops the final empty
// piece. An unknown name, an empty piece inside the list, a leading space (names are not trimmed),
// a lone comma or an empty list each fail. On failure only the return value is checked.
TEST(Options, RightsLists) {
  struct Case {
    const wchar_t* list;
    bool ok;
    uint32_t rights;
  };
  const Case cases[] = {
      {L"view,annotate", true, 0x22},
      {L"VIEW,", true, 0x2},
      {L"ALL,VIEW,PRINTLOW,PRINTHIGH,FILLFORM,ANNOTATE,ASSEMBLE,MODIFY,EXTRACTACCESS,EXTRACT,"
       L"RUNJAVASCRIPT",
       true, 0x7FF},
      {L"VIEW,PRINT", false, 0},
      {L"VIEW,,ALL", false, 0},
      {L" VIEW", false, 0},
      {L",", false, 0},
      {L"", false, 0},
  };
  for (const Case& test : cases) {
    ProtectorArgs args;
    EXPECT_EQ(ParseRightsList(args, test.list) != 0, test.ok);
    if (test.ok) {
      EXPECT_EQ(args.rights, test.rights);
      EXPECT_EQ(args.adHoc, 1);
    }
  }
  // Through InterpretOptions, a bad list and a /rights with no value give the same message, not a
  // count message.
  const std::wstring rightsMessage =
      L"\r\nUnexpected parameter for flag /rights found. Please verify the arguments and run the "
      L"tool again.\r\n\r\n";
  for (const std::vector<std::wstring>& argv :
       {Argv({L"/rights", L"VIEW,PRINT"}), Argv({L"/rights"})}) {
    const Interpreted out = Interpret(argv);
    EXPECT_EQ(out.result, 0);
    EXPECT_TRUE(out.console == rightsMessage + ExpectedUsage());
  }
}

TEST(Options, FillTheRecord) {
  Interpreted out = Interpret(
      Argv({L"/encrypt", L"C:\\docs", L"/template", L"T", L"I", L"/rights", L"VIEW", L"J", L"/user",
            L"a@x.example,b@x.example", L"/highstrength", L"/revoke", L"/MicrosoftIRMV1",
            L"/preserveattributes", L"/log", L"run.log", L"/append", L"/simple", L"/silent"}));
  ASSERT_EQ(out.result, 1);
  EXPECT_TRUE(out.console.empty());
  const ProtectorArgs& a = out.args;
  EXPECT_EQ(a.command, CommandEncrypt);
  EXPECT_TRUE(a.location == L"C:\\docs");
  EXPECT_TRUE(a.templateName == L"T");
  EXPECT_TRUE(a.issuer == L"J");
  EXPECT_TRUE(a.users == L"a@x.example,b@x.example");
  EXPECT_EQ(a.rights, 0x2u);
  EXPECT_EQ(a.adHoc, 1);
  EXPECT_EQ(a.highStrength, 1);
  EXPECT_EQ(a.revoke, 1);
  EXPECT_EQ(a.microsoftIrmV1, 1);
  EXPECT_EQ(a.preserveAttributes, 1);
  EXPECT_EQ(a.logGiven, 1);
  EXPECT_TRUE(a.logFile == L"run.log");
  EXPECT_EQ(a.append, 1);
  EXPECT_EQ(a.simple, 1);
  EXPECT_EQ(a.silent, 1);

  // /append is read as its own flag, so /log has no value. logGiven is set, logFile stays empty
  // and append is ignored without a name. The result is still 1: the missing name is reported only
  // when the program runs.
  out = Interpret(Argv({L"/log", L"/append"}));
  ASSERT_EQ(out.result, 1);
  EXPECT_EQ(out.args.logGiven, 1);
  EXPECT_TRUE(out.args.logFile.empty());
  EXPECT_EQ(out.args.append, 0);
  EXPECT_EQ(out.args.command, CommandNone);

  out = Interpret(Argv({L"/showtemplates", L"/sync"}));
  EXPECT_EQ(out.args.command, CommandShowTemplates);
  EXPECT_EQ(out.args.sync, 1);
}

// The rows show a fixed precedence, not argument order. /showencryption beats /showtemplates,
// which beats /decrypt, which beats /encrypt. The location comes from /showencryption, else
// /decrypt, else /encrypt. A plain file argument alone sets no command.
TEST(Options, LaterOperationWinsTheCommandAndTheLocation) {
  struct Case {
    std::vector<std::wstring> argv;
    int32_t command;
    const wchar_t* location;
  };
  const Case cases[] = {
      {Argv({L"/encrypt", L"A", L"/decrypt", L"B"}), CommandDecrypt, L"B"},
      {Argv({L"/decrypt", L"B", L"/encrypt", L"A"}), CommandDecrypt, L"B"},
      {Argv({L"/showtemplates", L"/decrypt", L"B"}), CommandShowTemplates, L"B"},
      {Argv({L"/showencryption", L"S", L"/showtemplates", L"/decrypt", L"B"}),
       CommandShowEncryption, L"S"},
      {Argv({L"x.pdf"}), CommandNone, L""},
  };
  for (const Case& test : cases) {
    const Interpreted out = Interpret(test.argv);
    ASSERT_EQ(out.result, 1);
    EXPECT_EQ(out.args.command, test.command);
    EXPECT_TRUE(out.args.location == test.location);
  }
}

// With no arguments, InterpretOptions returns 0 and prints only the usage. rfind(text, 0) == 0
// tests that a block starts with that heading.
TEST(Usage, NoArgumentsAndUnknownFlagPrintTheFiveBlocks) {
  Interpreted out = Interpret(Argv({}));
  EXPECT_EQ(out.result, 0);
  EXPECT_TRUE(out.console == ExpectedUsage());

  CapturedConsole console;
  PrintUsage(console);
  ASSERT_EQ(console.writes.size(), 5u);
  EXPECT_EQ(console.writes[0].rfind(L"Description\r\n", 0), 0u);
  EXPECT_EQ(console.writes[4].rfind(L"Warning\r\n", 0), 0u);

  // An unknown flag seen through InterpretOptions returns 0 and is followed by the usage text.
  // ParseArguments alone returns -1.
  out = Interpret(Argv({L"/encrypt", L"/nothing"}));
  EXPECT_EQ(out.result, 0);
  EXPECT_TRUE(out.console ==
              L"\r\nInvalid or Unexpected Argument /nothing found. Please verify the arguments and "
              L"run the tool again.\r\n\r\n" +
                  ExpectedUsage());
}

// SplitList cuts at commas and keeps empty pieces at the start and between commas. It drops only
// the empty piece after a final comma, gives no pieces for empty input, and never trims spaces.
TEST(Lists, SplitListKeepsEmptyPiecesInside) {
  struct Case {
    const wchar_t* text;
    std::vector<std::wstring> pieces;
  };
  const Case cases[] = {
      {L"a", {L"a"}},
      {L"a,b", {L"a", L"b"}},
      {L"a,", {L"a"}},
      {L"a,,b", {L"a", L"", L"b"}},
      {L",a", {L"", L"a"}},
      {L"", {}},
      {L" a , b", {L" a ", L" b"}},
  };
  for (const Case& test : cases) EXPECT_TRUE(SplitList(test.text) == test.pieces);
}

}  // namespace
}  // namespace docseal
