/*
 * Runs an operation's files through the callbacks of a FileBatch. ScanSource sets the source and
 * yields the count, and ProcessFiles then walks indexes 0 to count-1. For each index it fetches
 * the path, processes the file and reports one table line, then writes the summary.
 */
#include "file_batch.h"

#include "library_strings.h"
#include "operation_report.h"

namespace docseal {

// count is zeroed first, so it reads 0 whenever false is returned.
bool ScanSource(const ProtectorArgs& args, const FileBatch& batch, int32_t& count) {
  count = 0;
  const QRMS_RESULT source = batch.setSource(args.location.c_str());
  if (source == QRMS_E_INVALID_PATH) {
    Report(args, batch.invalidPath);
    return false;
  }
  if (source != QRMS_S_OK) {
    ReportLibraryError(args, source);
    return false;
  }
  batch.getFileCount(&count);
  // A negative count becomes 0, so ProcessFiles runs no file and reports zeros.
  if (count < 0) count = 0;
  ReportScanning(args, count);
  return true;
}

int ProcessFiles(const ProtectorArgs& args, const FileBatch& batch, int32_t count) {
  int succeeded = 0;
  bool failed = false;
  for (int32_t i = 0; i < count; ++i) {
    std::wstring path;
    uint32_t length = 0;
    const QRMS_RESULT fetched = FetchTwoCallString(
        [&](wchar_t* buffer, uint32_t* size) { return batch.getFile(i, buffer, size); }, path,
        length);
    // Such a file stays out of succeeded. The summary therefore counts it as failed, since Failed
    // is count minus succeeded.
    if (fetched != QRMS_S_OK || length == 0 || length > kMaxLibraryString) {
      // Not reported per file, but the file was not processed.
      failed = true;
      continue;
    }
    const QRMS_RESULT result = batch.process(i);
    if (result == QRMS_S_OK) ++succeeded;
    else failed = true;
    const ResultLine* line = nullptr;
    // The last matching entry wins.
    for (size_t k = 0; k < batch.lineCount; ++k)
      if (batch.lines[k].code == result) line = &batch.lines[k];
    if (line) {
      Report(args, line->line, i + 1, count, path);
    } else {
      Report(args, batch.otherLine, i + 1, count, path);
      PrintLibraryError(result);
      LogLibraryError(result);
    }
  }
  ReportSummary(args, succeeded, count);
  // Example: 3 files, one unreadable path, one protected, one skipped. The summary shows 1
  // succeeded and 2 failed, and the result is 0.
  return failed ? 0 : 1;
}

}  // namespace docseal
