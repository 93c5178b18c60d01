// What /encrypt and /decrypt share: setting the location as the library's source and reporting the
// scan, then one line per file from a table of results, and the summary.
#ifndef SEALSUITE_DOCSEAL_FILE_BATCH_H
#define SEALSUITE_DOCSEAL_FILE_BATCH_H

#include "protector_args.h"

#include "sealcore.h"

#include <cstddef>
#include <cstdint>
#include <functional>

namespace docseal {

// A result's line; the format takes the file's number, the file count and the path.
struct ResultLine {
  QRMS_RESULT code;
  const wchar_t* line;
};

struct FileBatch {
  // The console and log line for a location that the library calls an invalid path.
  const wchar_t* invalidPath = nullptr;
  std::function<QRMS_RESULT(const wchar_t* location)> setSource;
  std::function<QRMS_RESULT(int32_t* count)> getFileCount;
  std::function<QRMS_RESULT(int32_t index, wchar_t* buffer, uint32_t* length)> getFile;
  // The per-file options and the work on the index-th file.
  std::function<QRMS_RESULT(int32_t index)> process;
  const ResultLine* lines = nullptr;
  size_t lineCount = 0;
  // The line of a result without one of its own; the library's text for it follows.
  const wchar_t* otherLine = nullptr;
};

// True with the number of files (reported); false when the source was refused (reported too).
bool ScanSource(const ProtectorArgs& args, const FileBatch& batch, int32_t& count);

// Processes every file and reports each and the summary; 1 when every file succeeded, else 0.
int ProcessFiles(const ProtectorArgs& args, const FileBatch& batch, int32_t count);

}  // namespace docseal

#endif
