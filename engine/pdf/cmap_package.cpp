#include "pdf/cmap_package.h"

#include <cstring>

#include "codec/flate_module.h"
#include "pdf/codec_access.h"

namespace {

constexpr uint32_t kHeaderSize = 20;
constexpr uint32_t kRecordBufferSize = 128;
// The record fields read: name (64), offset, size and the compression flag.
constexpr uint32_t kRecordMinimum = 73;
constexpr uint32_t kEntryHeaderSize = 28;

uint32_t ReadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

int AsciiLower(int c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

bool NamesMatch(const uint8_t* field, const char* name) {
  size_t i = 0;
  for (; i < 64 && field[i]; ++i) {
    if (!name[i] || AsciiLower(field[i]) != AsciiLower(static_cast<uint8_t>(name[i]))) return false;
  }
  // A name field that fills all 64 bytes has no terminator and names nothing.
  return i < 64 && name[i] == 0;
}

}  // namespace

CPDF_CMapPackage* CPDF_CMapPackage::Open(const char* path) {
  if (!path || !*path) return nullptr;
  FILE* file = std::fopen(path, "rb");
  if (!file) return nullptr;
  uint8_t header[kHeaderSize];
  long end = -1;
  if (std::fread(header, 1, kHeaderSize, file) != kHeaderSize ||
      std::memcmp(header, "QXFC", 4) != 0 || std::fseek(file, 0, SEEK_END) != 0 ||
      (end = std::ftell(file)) < 0) {
    std::fclose(file);
    return nullptr;
  }
  auto* package = new CPDF_CMapPackage;
  if (!package) {
    std::fclose(file);
    return nullptr;
  }
  package->file_ = file;
  package->file_size_ =
      static_cast<uint64_t>(end) > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(end);
  package->count_ = static_cast<int32_t>(ReadU32(header + 8));
  package->record_size_ = ReadU32(header + 12);
  package->directory_offset_ = ReadU32(header + 16);
  return package;
}

void CPDF_CMapPackage::Close(CPDF_CMapPackage* package) {
  if (!package) return;
  if (package->file_) std::fclose(package->file_);
  delete package;
}

bool CPDF_CMapPackage::ReadEntry(const char* name, uint8_t** data, uint32_t* size) {
  if (!name || !data || !size || count_ < 1) return false;
  // Records above the reading buffer's size, or too short to hold the fields, are refused.
  if (record_size_ < kRecordMinimum || record_size_ > kRecordBufferSize) return false;
  if (std::fseek(file_, static_cast<long>(directory_offset_), SEEK_SET) != 0) return false;
  uint8_t record[kRecordBufferSize];
  bool found = false;
  for (int32_t i = 0; i < count_; ++i) {
    if (std::fread(record, 1, record_size_, file_) != record_size_) return false;
    if (NamesMatch(record, name)) {
      found = true;
      break;
    }
  }
  if (!found) return false;
  uint32_t offset = ReadU32(record + 64);
  uint32_t stored = ReadU32(record + 68);
  bool compressed = record[72] != 0;
  // An entry reaching past the end of the file is damaged; checking first keeps a hostile size
  // from turning into a huge allocation.
  if (stored == 0 || offset > file_size_ || stored > file_size_ - offset) return false;
  auto* block = static_cast<uint8_t*>(QX_Allocate(stored, QX_ALLOC_QUIET));
  if (!block) return false;
  if (std::fseek(file_, static_cast<long>(offset), SEEK_SET) != 0 ||
      std::fread(block, 1, stored, file_) != stored) {
    QX_Free(block, 0);
    return false;
  }
  if (!compressed) {
    *data = block;
    *size = stored;
    return true;
  }
  ICodec_FlateModule* flate = PDF_GetFlateModule();
  uint8_t* decoded = nullptr;
  uint32_t decoded_size = 0;
  if (flate)
    flate->DecodeFlateOrLzw(false, block, stored, false, 0, 0, 0, 0, 0, &decoded, &decoded_size);
  QX_Free(block, 0);
  // Damaged compressed data inflates to nothing: the entry is as good as absent.
  if (decoded && decoded_size == 0) {
    QX_Free(decoded, 0);
    decoded = nullptr;
  }
  if (!decoded) return false;
  *data = decoded;
  *size = decoded_size;
  return true;
}

CPDF_PackageEntry::~CPDF_PackageEntry() { Release(); }

void CPDF_PackageEntry::Release() {
  if (data_) QX_Free(data_, 0);
  data_ = nullptr;
  size_ = 0;
  table_ = nullptr;
}

bool CPDF_PackageEntry::Load(CPDF_CMapPackage* package, const char* name) {
  Release();
  if (!package || !package->ReadEntry(name, &data_, &size_)) return false;
  if (size_ < kEntryHeaderSize || std::memcmp(data_, "QXMP", 4) != 0) return false;
  uint32_t table_offset = ReadU32(data_ + 20);
  if (table_offset > size_) return false;
  table_ = data_ + table_offset;
  return true;
}

const uint8_t* CPDF_PackageEntry::GetItem(uint32_t cid) const {
  if (!table_) return nullptr;
  int32_t first = static_cast<int32_t>(ReadU32(data_ + 8));
  uint32_t last = ReadU32(data_ + 12);
  uint32_t item_size = ReadU32(data_ + 24);
  if (static_cast<int64_t>(cid) < first || cid > last) return nullptr;
  // The item must lie inside the entry: a header may claim more items than were stored.
  uint64_t start = static_cast<uint64_t>(table_ - data_) +
                   static_cast<uint64_t>(static_cast<int64_t>(cid) - first) * item_size;
  uint64_t need = item_size < 2 ? 2 : item_size;
  if (start + need > size_) return nullptr;
  return data_ + start;
}
