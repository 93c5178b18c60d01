/*
 * Parses the argument vector into a map from lower-cased flag name to the values that follow it,
 * and serves lookups from that map; the getters read only what the last ParseArguments stored, so
 * it must run first. Values before any flag go under the key "file", and an unknown flag stops the
 * parse with a console message.
 */
#include "command_line_mgr.h"

#include "text_format.h"

#include <algorithm>

namespace docseal {
namespace {

// The names are lower case only, since ParseArguments lowers a name before looking it up here.
const wchar_t* const kKnownFlags[] = {
    L"encrypt",        L"decrypt",        L"log",
    L"append",         L"simple",         L"preserveattributes",
    L"silent",         L"showtemplates",  L"sync",
    L"template",       L"highstrength",   L"user",
    L"rights",         L"showencryption", L"revoke",
    L"microsoftirmv1",
};

const wchar_t kFileKey[] = L"file";

}  // namespace

std::wstring AsciiLower(std::wstring text) {
  for (wchar_t& ch : text)
    if (ch >= L'A' && ch <= L'Z') ch = static_cast<wchar_t>(ch - L'A' + L'a');
  return text;
}

std::wstring AsciiUpper(std::wstring text) {
  for (wchar_t& ch : text)
    if (ch >= L'a' && ch <= L'z') ch = static_cast<wchar_t>(ch - L'a' + L'A');
  return text;
}

CCommandLineMgr::CCommandLineMgr(std::vector<std::wstring> arguments, ConsoleWriter& console)
    : arguments_(std::move(arguments)), console_(console) {}

// A digit after the sign marks a value, so "-5" is not a flag; a lone "-" or "/" is not one
// either.
bool CCommandLineMgr::IsFlag(const std::wstring& argument) {
  return argument.size() >= 2 && (argument[0] == L'-' || argument[0] == L'/') &&
         !(argument[1] >= L'0' && argument[1] <= L'9');
}

bool CCommandLineMgr::IsKnownFlagName(const std::wstring& lowerName) {
  return std::find(std::begin(kKnownFlags), std::end(kKnownFlags), lowerName) !=
         std::end(kKnownFlags);
}

int CCommandLineMgr::ParseArguments() {
  flags_.clear();
  std::wstring current = kFileKey;
  for (size_t i = 1; i < arguments_.size(); ++i) {
    const std::wstring& argument = arguments_[i];
    if (IsFlag(argument)) {
      std::wstring key = argument;
      // Removes every copy of the leading sign, not just the first: "--log" and "/lo/g" both
      // become "log".
      key.erase(std::remove(key.begin(), key.end(), argument[0]), key.end());
      key = AsciiLower(key);
      if (!IsKnownFlagName(key)) {
        console_.Write(Format(
            L"\r\nInvalid or Unexpected Argument %s found. Please verify the arguments and run "
            L"the tool again.\r\n\r\n",
            argument));
        return -1;
      }
      std::wstring value;
      // Only the next argument is read here; further non-flag arguments reach the other branch and
      // join this key through current.
      if (i + 1 < arguments_.size() && !IsFlag(arguments_[i + 1])) value = arguments_[++i];
      current = key;
      // Only the first use of a flag creates its entry: "/user a /user b" leaves user holding just
      // a.
      if (flags_.find(key) == flags_.end()) {
        std::vector<std::wstring> values;
        if (!value.empty()) values.push_back(value);
        flags_.emplace(key, std::move(values));
      }
    } else {
      // For example, "prog a.pdf /log x.txt y" gives file = {a.pdf} and log = {x.txt, y}.
      auto it = flags_.find(current);
      if (it != flags_.end()) {
        it->second.push_back(argument);
      } else {
        std::vector<std::wstring> values;
        if (!argument.empty()) values.push_back(argument);
        flags_.emplace(current, std::move(values));
      }
    }
  }
  return static_cast<int>(flags_.size());
}

bool CCommandLineMgr::HasFlag(const std::wstring& name) const { return flags_.count(name) != 0; }

std::wstring CCommandLineMgr::GetParamOr(const std::wstring& name, int index,
                                         const std::wstring& fallback) const {
  auto it = flags_.find(name);
  if (it == flags_.end() || index < 0 || static_cast<size_t>(index) >= it->second.size())
    return fallback;
  return it->second[static_cast<size_t>(index)];
}

std::wstring CCommandLineMgr::GetParam(const std::wstring& name, int index) const {
  auto it = flags_.find(name);
  // The thrown value is a plain int, so callers must catch int.
  if (it == flags_.end() || index < 0 || static_cast<size_t>(index) >= it->second.size()) throw -1;
  return it->second[static_cast<size_t>(index)];
}

int CCommandLineMgr::GetParamCount(const std::wstring& name) const {
  auto it = flags_.find(name);
  return it == flags_.end() ? -1 : static_cast<int>(it->second.size());
}

}  // namespace docseal
