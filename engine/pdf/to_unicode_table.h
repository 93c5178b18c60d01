// The "ToUnicode" map of a font: character codes to Unicode text, read from the bfchar and
// bfrange sections of an embedded CMap.
#ifndef PDF_TO_UNICODE_TABLE_H_
#define PDF_TO_UNICODE_TABLE_H_

#include <cstdint>

#include "base/grow_buffer.h"
#include "base/memory_manager.h"
#include "base/sorted_dword_map.h"
#include "base/wide_string.h"

class CPDF_CIDUnicodeTable;
class CPDF_CMapCache;

class CPDF_ToUnicodeTable : public CQX_Object {
 public:
  CPDF_ToUnicodeTable() = default;
  CPDF_ToUnicodeTable(const CPDF_ToUnicodeTable&) = delete;
  CPDF_ToUnicodeTable& operator=(const CPDF_ToUnicodeTable&) = delete;

  // The decoded bytes of the stream; a named collection takes its CID-to-Unicode table from the
  // cache (when one is given) as the fallback for codes the map lacks.
  void Load(const uint8_t* data, uint32_t size, CPDF_CMapCache* cache);
  CQX_WideStr Lookup(uint32_t code) const;
  // The first code whose single unit is `unit`; 0 when there is none.
  uint32_t ReverseLookup(QX_WCHAR unit) const;

  int GetCollection() const { return collection_; }
  int GetEntryCount() const { return map_.GetCount(); }

 private:
  // Adds one destination; false when the buffer of strings is full.
  void SetDestination(uint32_t code, const QX_WCHAR* units, int count);
  uint16_t BufferUnit(uint32_t index) const;

  CQX_SortedDWordMap map_;
  CQX_GrowBuffer buffer_;  // 16-bit units: {length, units...} per string
  int collection_ = 0;
  const CPDF_CIDUnicodeTable* fallback_ = nullptr;
};

#endif  // PDF_TO_UNICODE_TABLE_H_
