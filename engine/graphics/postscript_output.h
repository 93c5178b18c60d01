#ifndef GRAPHICS_POSTSCRIPT_OUTPUT_H_
#define GRAPHICS_POSTSCRIPT_OUTPUT_H_

#include "graphics/base_deps.h"

// Where the PostScript writer sends its text: a printer channel, a file, a test buffer.
class IQX_PSOutput {
 public:
  // A negative length means the text is zero-terminated.
  virtual void OutputPS(const char* text, int length) = 0;
  virtual void Release() = 0;

 protected:
  virtual ~IQX_PSOutput() = default;
};

#endif  // GRAPHICS_POSTSCRIPT_OUTPUT_H_
