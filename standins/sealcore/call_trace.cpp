/*
 * Tracing and fault injection, both set from two environment values that are read only once, at
 * first use. The state shared under one mutex is the trace path, the parsed faults and a count per
 * name. Calls and named steps share that count. A Call checks for a fault when it is made, and
 * Finish applies the fault and writes the trace line, so each exported call makes one Call and
 * ends with Finish.
 */
#include "call_trace.h"

#include "text_codec.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <vector>

namespace sealcore {
namespace {

struct Fault {
  std::string function;
  unsigned long occurrence = 0;  // 0: every call
  bool after = false;
  QRMS_RESULT code = 0;
};

struct TraceState {
  std::mutex mutex;
  std::wstring tracePath;
  std::vector<Fault> faults;
  std::map<std::string, unsigned long> callCounts;
};

// Splits on ';' and drops each malformed entry without notice. For example "Open#2:after=5" gives
// function Open, occurrence 2, after true and code 5. ":after" must come last, so "Open:after#2"
// is dropped.
std::vector<Fault> ParseFaults(const std::string& setting) {
  std::vector<Fault> faults;
  size_t begin = 0;
  // The <= also handles the entry after the last ';', and an empty tail is dropped at the '='
  // check.
  while (begin <= setting.size()) {
    size_t end = setting.find(';', begin);
    if (end == std::string::npos) end = setting.size();
    const std::string entry = setting.substr(begin, end - begin);
    begin = end + 1;
    const size_t equals = entry.find('=');
    if (equals == std::string::npos || equals == 0) continue;
    Fault fault;
    std::string target = entry.substr(0, equals);
    const std::string code = entry.substr(equals + 1);
    char* stop = nullptr;
    // Base 0 takes decimal, 0x hex or leading-0 octal; a value that is empty, has trailing
    // characters or is wider than 32 bits drops the entry.
    const unsigned long long value = std::strtoull(code.c_str(), &stop, 0);
    if (code.empty() || *stop != '\0' || value > 0xFFFFFFFFull) continue;
    fault.code = static_cast<QRMS_RESULT>(value);
    const size_t colon = target.find(':');
    if (colon != std::string::npos) {
      if (target.substr(colon + 1) != "after") continue;
      fault.after = true;
      target.resize(colon);
    }
    const size_t hash = target.find('#');
    if (hash != std::string::npos) {
      const std::string number = target.substr(hash + 1);
      fault.occurrence = std::strtoul(number.c_str(), &stop, 10);
      // An explicit #0 is refused because occurrence 0 already means every call.
      if (number.empty() || *stop != '\0' || fault.occurrence == 0) continue;
      target.resize(hash);
    }
    fault.function = target;
    faults.push_back(fault);
  }
  return faults;
}

// Never destroyed: the unload report runs after static destructors may have run.
TraceState& State() {
  // The lambda runs once, so setting either environment value after the first traced call has no
  // effect.
  static TraceState* state = [] {
    auto* created = new TraceState;
    created->tracePath = EnvironmentValue(L"SEALCORE_TRACE");
    created->faults = ParseFaults(ToUtf8(EnvironmentValue(L"SEALCORE_FAULT")));
    return created;
  }();
  return *state;
}

// Counts one more call (or step) of this name; true with the first fault set for that occurrence.
bool CountAndMatchFault(const std::string& name, Fault& matched) {
  TraceState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  // Every call counts, even when no fault is set, so #n means the n-th call of that name in the
  // process. The first matching entry in setting order wins.
  const unsigned long number = ++state.callCounts[name];
  for (const Fault& fault : state.faults) {
    if (fault.function != name || (fault.occurrence != 0 && fault.occurrence != number)) continue;
    matched = fault;
    return true;
  }
  return false;
}

}  // namespace

void TraceLine(const std::string& line) {
  TraceState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (state.tracePath.empty()) return;
  // The file is opened, appended to and closed for each line under the mutex, so lines do not
  // interleave. A failure to open or write drops the line.
  HANDLE file =
      CreateFileW(state.tracePath.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  const std::string text = line + "\n";
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
}

// Always "0x" and eight upper-case digits, e.g. 255 gives "0x000000FF".
std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof(text), "0x%08X", static_cast<unsigned>(value));
  return text;
}

std::string Quote(const wchar_t* text) {
  if (text == nullptr) return "null";
  return "\"" + ToUtf8(text) + "\"";
}

// Counts the step like a call, so #n in the setting picks the n-th time the step is reached.
bool FaultAtStep(const char* step, QRMS_RESULT& code) {
  Fault fault;
  if (!CountAndMatchFault(step, fault)) return false;
  code = fault.code;
  return true;
}

Call::Call(const char* function, std::string arguments)
    : function_(function), arguments_(std::move(arguments)) {
  Fault fault;
  if (!CountAndMatchFault(function_, fault)) return;
  injected_ = fault.code;
  after_ = fault.after;
  // A plain fault skips the call body; with :after the body runs and only its result is replaced
  // in Finish.
  skip_ = !fault.after;
}

void Call::Output(const std::string& name, const std::string& value) {
  outputs_ += " " + name + "=" + value;
}

QRMS_RESULT Call::Finish(QRMS_RESULT result) {
  // Either kind of fault replaces the result, and the line is marked so traces show injected
  // codes.
  if (skip_ || after_) result = injected_;
  TraceLine(function_ + "(" + arguments_ + ") -> " + Hex(result) + outputs_ +
            (skip_ || after_ ? " [fault]" : ""));
  return result;
}

}  // namespace sealcore
