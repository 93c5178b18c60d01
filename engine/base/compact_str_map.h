#ifndef BASE_COMPACT_STR_MAP_H_
#define BASE_COMPACT_STR_MAP_H_

#include <cstdint>

#include "base/byte_string.h"
#include "base/chunked_array.h"
#include "base/container_types.h"
#include "base/memory_manager.h"
#include "base/string_span.h"

// The 31-bit hash that the compact map files keys under: 0 for an empty key, never 0xFFFFFFFF.
uint32_t QX_CompactKeyHash(int length, const char* bytes);

// Byte-string keys to pointers in small fixed entries that never move. Entries stay in insertion
// order; removed ones are only marked. A key is found by its hash and then its bytes, so two keys
// that share a hash remain two keys.
class CQX_CompactStrMap {
 public:
  static constexpr int kInlineKeyBytes = 7;
  static constexpr int kMaxKeyLength = 0xFFFF;
  static constexpr uint8_t kRemoved = 254;
  static constexpr uint8_t kLongKey = 255;
  // Inline bytes, or a long key's length (high byte, low byte), a spare byte and its pointer.
  static constexpr int kKeyAreaBytes = 3 + sizeof(void*) > kInlineKeyBytes ? 3 + sizeof(void*)
                                                                           : kInlineKeyBytes;

  struct Entry {
    uint32_t hash;       // 0xFFFFFFFF once removed
    uint8_t key_length;  // 0-7 inline, kRemoved, kLongKey
    uint8_t key_area[kKeyAreaBytes];
    void* value;
  };

  explicit CQX_CompactStrMap(QX_Allocator* allocator = nullptr);
  ~CQX_CompactStrMap();
  CQX_CompactStrMap(const CQX_CompactStrMap&) = delete;
  CQX_CompactStrMap& operator=(const CQX_CompactStrMap&) = delete;

  bool Lookup(const CQX_ByteSpan& key, void*& value) const;
  // Replaces the value of a present key, else adds an entry at the end. False, changing nothing,
  // for a key longer than kMaxKeyLength or when memory runs out.
  bool SetAt(const CQX_ByteSpan& key, void* value);
  bool RemoveKey(const CQX_ByteSpan& key);
  QX_Position GetStartPosition() const;
  void GetNextAssoc(QX_Position& position, CQX_ByteStr& key, void*& value) const;
  void* GetNextValue(QX_Position& position) const;
  void RemoveAll();

  // Entries in the array, removed ones included.
  int GetEntryCount() const { return entries_.GetCount(); }
  const Entry* GetEntry(int index) const {
    return static_cast<const Entry*>(entries_.GetAt(index));
  }

 private:
  Entry* FindEntry(const CQX_ByteSpan& key) const;
  static CQX_ByteSpan KeyOf(const Entry& entry);
  QX_Position NextLive(int from) const;
  // The entry at the position, moving the position to the next live entry; null, with the position
  // cleared, at the end.
  const Entry* Step(QX_Position& position) const;
  void FreeLongKey(Entry& entry);

  QX_Allocator* allocator_;
  CQX_ChunkedArray entries_;
};

#endif  // BASE_COMPACT_STR_MAP_H_
