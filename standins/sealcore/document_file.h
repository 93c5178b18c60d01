// A document read in place by offset, and the new file that replaces it: written beside it,
// flushed, and moved over it only when complete, so that a failure at any point leaves the document
// as it was.
#ifndef SEALSUITE_SEALCORE_DOCUMENT_FILE_H
#define SEALSUITE_SEALCORE_DOCUMENT_FILE_H

#include "byte_source.h"
#include "sealcore.h"

#include <string>

namespace sealcore {

class DocumentFile : public ByteSource {
 public:
  DocumentFile() = default;
  ~DocumentFile() override { Close(); }
  DocumentFile(const DocumentFile&) = delete;
  DocumentFile& operator=(const DocumentFile&) = delete;

  // QRMS_E_CANNOT_OPEN when the file is missing, QRMS_E_FILE_ACCESS when it cannot be read.
  QRMS_RESULT Open(const std::wstring& path);
  void Close();
  uint64_t size() const override { return size_; }
  bool Read(uint64_t offset, size_t count, std::string& out) const override;
  // Exactly count bytes into out.
  bool ReadInto(uint64_t offset, size_t count, void* out) const;

 private:
  void* file_ = nullptr;
  uint64_t size_ = 0;
};

class ReplacementFile {
 public:
  explicit ReplacementFile(const std::wstring& target);
  // A file not committed is deleted.
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // Removes what an earlier run that was stopped midway left beside target (unless that run is
  // still writing it).
  static void RemoveLeftover(const std::wstring& target);

  bool Create();
  bool Write(const void* data, size_t size);
  bool Write(const std::string& bytes) { return Write(bytes.data(), bytes.size()); }
  // Everything written reaches the disk; the file is closed.
  bool Flush();
  // Moves the flushed file over the target.
  bool Commit();

 private:
  std::wstring target_;
  std::wstring temporary_;
  void* file_ = nullptr;
  bool committed_ = false;
};

}  // namespace sealcore

#endif
