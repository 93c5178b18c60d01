// Turns the program's arguments into a map from flag name (lower case) to the values after it.
#ifndef SEALSUITE_DOCSEAL_COMMAND_LINE_MGR_H
#define SEALSUITE_DOCSEAL_COMMAND_LINE_MGR_H

#include "console_writer.h"

#include <map>
#include <string>
#include <vector>

namespace docseal {

class ICommandLineMgr {
 public:
  virtual ~ICommandLineMgr() = default;
  virtual bool HasFlag(const std::wstring& name) const = 0;
  virtual std::wstring GetParamOr(const std::wstring& name, int index,
                                  const std::wstring& fallback) const = 0;
  // Raises an int when the key is absent or the index is not below the count.
  virtual std::wstring GetParam(const std::wstring& name, int index) const = 0;
  // -1 when the key is absent, 0 for a flag given without values.
  virtual int GetParamCount(const std::wstring& name) const = 0;
};

class CCommandLineMgr : public ICommandLineMgr {
 public:
  using FlagMap = std::map<std::wstring, std::vector<std::wstring>>;

  // arguments: the whole argument vector, the program first.
  CCommandLineMgr(std::vector<std::wstring> arguments, ConsoleWriter& console);

  // Number of distinct keys, or -1 after an unknown flag (reported on the console).
  int ParseArguments();

  bool HasFlag(const std::wstring& name) const override;
  std::wstring GetParamOr(const std::wstring& name, int index,
                          const std::wstring& fallback) const override;
  std::wstring GetParam(const std::wstring& name, int index) const override;
  int GetParamCount(const std::wstring& name) const override;

  const std::vector<std::wstring>& arguments() const { return arguments_; }

  static bool IsFlag(const std::wstring& argument);
  static bool IsKnownFlagName(const std::wstring& lowerName);

 private:
  std::vector<std::wstring> arguments_;
  ConsoleWriter& console_;
  FlagMap flags_;
};

// Lower- and upper-cases the ASCII letters; flag names and rights keywords are ASCII.
std::wstring AsciiLower(std::wstring text);
std::wstring AsciiUpper(std::wstring text);

}  // namespace docseal

#endif
