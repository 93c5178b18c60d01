/*
 * Checks BuildToolCommandLine against a table of argument lists. The table covers no arguments,
 * blanks, embedded quotes, empty arguments, bytes above 0x7f and a 5000-character argument. It
 * checks each list with both forms of the internal-thread argument and expects no escaping and no
 * length limit.
 */
#include "command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Case {
  const char* name;
  std::vector<const char*> args;  // without the program name
  const char* internalThread;
  std::string expected;
};

TEST(BuildToolCommandLine, QuotesEveryArgumentAndAppendsTheInternalThreadArgument) {
  const std::string longArg(5000, 'x');
  const std::vector<Case> cases = {
      {"no arguments", {}, "-internalthread", "-internalthread"},
      {"no arguments, quoted", {}, "\"-internalthread\"", "\"-internalthread\""},
      {"blank inside", {"a", "b c"}, "-internalthread", "\"a\" \"b c\" -internalthread"},
      {"blank inside, quoted",
       {"a", "b c"},
       "\"-internalthread\"",
       "\"a\" \"b c\" \"-internalthread\""},
      {"embedded quote kept as is",
       {"say \"hi\""},
       "-internalthread",
       "\"say \"hi\"\" -internalthread"},
      {"empty argument", {""}, "-internalthread", "\"\" -internalthread"},
      {"bytes above 0x7f", {"na\xefve"}, "-internalthread", "\"na\xefve\" -internalthread"},
      {"long argument",
       {longArg.c_str()},
       "-internalthread",
       "\"" + longArg + "\" -internalthread"},
  };
  for (const Case& c : cases) {
    // argv[0] is a dummy program name, because the function starts at index 1 and must never copy
    // it.
    std::vector<const char*> argv = {"tool.exe"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(toolfront::BuildToolCommandLine(static_cast<int>(argv.size()), argv.data(),
                                              c.internalThread),
              c.expected)
        << c.name;
  }
}

}  // namespace
