/*
 * Fills ProtectorArgs from the parsed command line, checking each flag's value count. Any wrong
 * count prints a message and the usage, then returns 0. The command flags are read in the order
 * encrypt, decrypt, showtemplates, showencryption, and each one overwrites args.command. Example:
 * "/encrypt a /showencryption b" ends as ShowEncryption with location b. Fields of flags that were
 * not given keep their prior values.
 */
#include "protector_args.h"

#include "text_format.h"
#include "usage_text.h"

namespace docseal {
namespace {

// Maps a /rights keyword to its bit.
struct RightKeyword {
  const wchar_t* keyword;
  uint32_t bit;
};

// The protection library's RightsMask bits.
const RightKeyword kRightKeywords[] = {
    {L"ALL", 0x1},
    {L"VIEW", 0x2},
    {L"PRINTLOW", 0x4},
    {L"PRINTHIGH", 0x8},
    {L"FILLFORM", 0x10},
    {L"ANNOTATE", 0x20},
    {L"ASSEMBLE", 0x40},
    {L"MODIFY", 0x80},
    {L"EXTRACTACCESS", 0x100},
    {L"EXTRACT", 0x200},
    {L"RUNJAVASCRIPT", 0x400},
};

// Reports a wrong option, prints the usage text and answers "stop".
int Stop(ConsoleWriter& console, const std::wstring& message) {
  console.Write(message);
  PrintUsage(console);
  return 0;
}

int CountError(ConsoleWriter& console, const wchar_t* flag) {
  return Stop(
      console,
      Format(L"\r\nUnexpected parameter count for flag /%s found. Please verify the arguments and "
             L"run the tool again.\r\n\r\n",
             flag));
}

}  // namespace

// Splits on every comma. Example: "VIEW,,PRINTLOW" gives "VIEW", "" and "PRINTLOW", while "VIEW,"
// gives only "VIEW".
std::vector<std::wstring> SplitList(const std::wstring& text) {
  std::vector<std::wstring> pieces;
  size_t begin = 0;
  while (begin < text.size()) {
    const size_t comma = text.find(L',', begin);
    if (comma == std::wstring::npos) {
      pieces.push_back(text.substr(begin));
      return pieces;
    }
    pieces.push_back(text.substr(begin, comma - begin));
    begin = comma + 1;
  }
  // An empty text, or one whose last character is a comma, has no further piece.
  return pieces;
}

// Keywords are compared after AsciiUpper. One unknown or empty piece fails the whole list, though
// bits of earlier pieces are already in args.rights. Example: "view,printlow" adds 0x2|0x4 = 0x6.
int ParseRightsList(ProtectorArgs& args, const std::wstring& list) {
  if (list.empty()) return 0;
  for (const std::wstring& piece : SplitList(list)) {
    const std::wstring keyword = AsciiUpper(piece);
    const RightKeyword* found = nullptr;
    for (const RightKeyword& entry : kRightKeywords)
      if (keyword == entry.keyword) found = &entry;
    if (found == nullptr) return 0;
    args.rights |= found->bit;
  }
  // Set only when every piece matched.
  args.adHoc = 1;
  return 1;
}

int InterpretOptions(ProtectorArgs& args, CCommandLineMgr& commandLine, ConsoleWriter& console) {
  if (commandLine.ParseArguments() <= 0) {
    PrintUsage(console);
    return 0;
  }
  const CCommandLineMgr& flags = commandLine;
  // A flag that takes no value: any value is a count error.
  auto bare = [&](const wchar_t* name, int32_t& field) {
    if (!flags.HasFlag(name)) return true;
    if (flags.GetParamCount(name) > 0) return false;
    field = 1;
    return true;
  };
  // A command flag with at most one value, the location.
  auto command = [&](const wchar_t* name, Command chosen) {
    args.command = chosen;
    const int count = flags.GetParamCount(name);
    if (count > 1) return false;
    // With no value, the earlier location stays.
    if (count == 1) args.location = flags.GetParam(name, 0);
    return true;
  };

  if (flags.HasFlag(L"encrypt")) {
    if (!command(L"encrypt", CommandEncrypt)) return CountError(console, L"encrypt");
    if (!bare(L"highstrength", args.highStrength)) return CountError(console, L"highstrength");
    if (flags.HasFlag(L"template")) {
      // Up to two values: the template name, then the issuer. The current field is the fallback
      // for a missing value.
      if (flags.GetParamCount(L"template") > 2) return CountError(console, L"template");
      args.templateName = flags.GetParamOr(L"template", 0, args.templateName);
      args.issuer = flags.GetParamOr(L"template", 1, args.issuer);
    }
  }
  if (flags.HasFlag(L"decrypt")) {
    if (!command(L"decrypt", CommandDecrypt)) return CountError(console, L"decrypt");
  }
  if (flags.HasFlag(L"log")) {
    args.logGiven = 1;
    int32_t append = 0;
    int32_t simple = 0;
    // /append and /simple are checked only with /log, and they take effect only when /log has a
    // file name. A bare /log still sets logGiven, which StartLog then refuses.
    if (!bare(L"append", append)) return CountError(console, L"append");
    if (!bare(L"simple", simple)) return CountError(console, L"simple");
    const int count = flags.GetParamCount(L"log");
    if (count > 1) return CountError(console, L"log");
    if (count == 1) {
      args.logFile = flags.GetParam(L"log", 0);
      args.append = append;
      args.simple = simple;
    }
  }
  if (!bare(L"preserveattributes", args.preserveAttributes))
    return CountError(console, L"preserveattributes");
  if (!bare(L"silent", args.silent)) return CountError(console, L"silent");
  if (flags.HasFlag(L"showtemplates")) {
    if (flags.GetParamCount(L"showtemplates") > 0) return CountError(console, L"showtemplates");
    args.command = CommandShowTemplates;
    if (!bare(L"sync", args.sync)) return CountError(console, L"sync");
  }
  if (flags.HasFlag(L"user")) {
    // Exactly one value; naming users makes the template ad-hoc.
    if (flags.GetParamCount(L"user") != 1) return CountError(console, L"user");
    args.users = flags.GetParam(L"user", 0);
    args.adHoc = 1;
  }
  if (flags.HasFlag(L"rights")) {
    const int count = flags.GetParamCount(L"rights");
    if (count > 2) return CountError(console, L"rights");
    // A /rights without a value is an empty list, which no keyword matches.
    if (!ParseRightsList(args, flags.GetParamOr(L"rights", 0, std::wstring()))) {
      return Stop(
          console,
          Format(L"\r\nUnexpected parameter for flag /%s found. Please verify the arguments and "
                 L"run the tool again.\r\n\r\n",
                 L"rights"));
    }
    // A second value sets the issuer, overriding one from /template.
    if (count == 2) args.issuer = flags.GetParam(L"rights", 1);
  }
  if (flags.HasFlag(L"showencryption")) {
    if (!command(L"showencryption", CommandShowEncryption))
      return CountError(console, L"showencryption");
  }
  if (!bare(L"revoke", args.revoke)) return CountError(console, L"revoke");
  if (!bare(L"microsoftirmv1", args.microsoftIrmV1)) return CountError(console, L"microsoftirmv1");
  // Success does not mean a command was chosen.
  return 1;
}

}  // namespace docseal
