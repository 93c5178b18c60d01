// Where docseal's console text goes: the runtime's standard output in the program, a string in
// tests.
#ifndef SEALSUITE_DOCSEAL_CONSOLE_WRITER_H
#define SEALSUITE_DOCSEAL_CONSOLE_WRITER_H

#include <string>

namespace docseal {

class ConsoleWriter {
 public:
  virtual ~ConsoleWriter() = default;
  // One console write of text that carries its own CR LF.
  virtual void Write(const std::wstring& text) = 0;
};

}  // namespace docseal

#endif
