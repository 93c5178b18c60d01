// The library's test aids. SEALCORE_TRACE names a file that receives one line per call (arguments,
// outputs, result) and, at unload, the handles and strings still live. SEALCORE_FAULT makes chosen
// calls answer chosen codes, for paths that real input cannot reach:
//   Function[#n][:after]=code[;...]   #n: only the n-th call (from 1); :after: the call runs first.
#ifndef SEALSUITE_SEALCORE_CALL_TRACE_H
#define SEALSUITE_SEALCORE_CALL_TRACE_H

#include "sealcore.h"

#include <string>

namespace sealcore {

// Appends one line to the trace file, when tracing is on.
void TraceLine(const std::string& line);

std::string Hex(uint32_t value);
std::string Quote(const wchar_t* text);  // "text" in UTF-8, or null

// A test-only fault at a named step inside a call, true with the chosen code when the fault setting
// names the step. "Replace.swap": a new file is written but has not yet replaced the original;
// "Stream.write": a chunk of content is about to be written (as when the disk is full).
bool FaultAtStep(const char* step, QRMS_RESULT& code);

// One exported call: checks the fault setting on entry and traces the call on return.
class Call {
 public:
  Call(const char* function, std::string arguments);
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  // True when a fault replaces the whole call; the caller then returns Finish(0).
  bool Skipped() const { return skip_; }
  void Output(const std::string& name, const std::string& value);
  QRMS_RESULT Finish(QRMS_RESULT result);

 private:
  std::string function_;
  std::string arguments_;
  std::string outputs_;
  bool skip_ = false;
  bool after_ = false;
  QRMS_RESULT injected_ = 0;
};

}  // namespace sealcore

#endif
