// The CMap resource package: one file holding the predefined CJK CMaps and the CID-to-Unicode
// tables of the character collections, read entry by entry on demand.
#ifndef PDF_CMAP_PACKAGE_H_
#define PDF_CMAP_PACKAGE_H_

#include <cstdint>
#include <cstdio>

#include "base/memory_manager.h"

// The open package; reached only under the lock of the CMap cache that owns it.
class CPDF_CMapPackage : public CQX_Object {
 public:
  // Null when the file cannot be opened, its header is short or its magic is wrong.
  static CPDF_CMapPackage* Open(const char* path);
  static void Close(CPDF_CMapPackage* package);

  // Finds the entry by name (ASCII case ignored) and reads it, inflated when stored compressed.
  // On success the caller frees *data with QX_Free.
  bool ReadEntry(const char* name, uint8_t** data, uint32_t* size);

 private:
  CPDF_CMapPackage() = default;
  ~CPDF_CMapPackage() = default;

  FILE* file_ = nullptr;
  uint32_t file_size_ = 0;
  int32_t count_ = 0;
  uint32_t record_size_ = 0;
  uint32_t directory_offset_ = 0;
};

// One entry with a "QXMP" header, owned together with its bytes.
class CPDF_PackageEntry : public CQX_Object {
 public:
  CPDF_PackageEntry() = default;
  ~CPDF_PackageEntry();
  CPDF_PackageEntry(const CPDF_PackageEntry&) = delete;
  CPDF_PackageEntry& operator=(const CPDF_PackageEntry&) = delete;

  bool Load(CPDF_CMapPackage* package, const char* name);
  bool HasTable() const { return table_ != nullptr; }
  // The CID's item, or null outside the entry's CID range.
  const uint8_t* GetItem(uint32_t cid) const;

 private:
  void Release();

  uint8_t* data_ = nullptr;
  uint32_t size_ = 0;
  const uint8_t* table_ = nullptr;
};

#endif  // PDF_CMAP_PACKAGE_H_
