// docseal's command line: UTF-16 arguments separated by zero units, through the flag parser and
// the reading of the flags into the run's options.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "command_line_mgr.h"
#include "console_writer.h"
#include "protector_args.h"

namespace {

class DiscardingConsole : public docseal::ConsoleWriter {
 public:
  void Write(const std::wstring& text) override { written += text.size(); }
  size_t written = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  std::vector<std::wstring> arguments = {L"docseal.exe"};
  std::wstring current;
  for (size_t i = 0; i + 1 < size; i += 2) {
    const wchar_t unit = static_cast<wchar_t>(data[i] | (data[i + 1] << 8));
    if (unit == 0) {
      arguments.push_back(current);
      current.clear();
    } else {
      current += unit;
    }
  }
  if (!current.empty()) arguments.push_back(current);
  DiscardingConsole console;
  docseal::CCommandLineMgr command_line(arguments, console);
  docseal::ProtectorArgs args;
  docseal::InterpretOptions(args, command_line, console);
  return 0;
}
