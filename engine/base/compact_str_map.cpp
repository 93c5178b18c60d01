/*
 * Maps byte-string keys to pointers, keeping entries in a chunked array where they never move.
 * Lookups scan entries in order, comparing the hash and then the key. Keys up to kInlineKeyBytes
 * sit in the entry; longer ones sit in an allocation whose length and pointer are packed into
 * key_area. Removal marks an entry rather than taking it out, and iteration positions are the
 * entry index plus 1.
 */
#include "base/compact_str_map.h"

#include <cstring>

#include "base/allocator_calls.h"
#include "base/memory_primitives.h"

uint32_t QX_CompactKeyHash(int length, const char* bytes) {
  if (!bytes || length <= 0) return 0;
  // The low 16 bits come from QX_HashText and bits 16 to 30 from the loop. Bit 31 is always 0, so
  // no live hash equals the 0xFFFFFFFF that RemoveKey writes.
  const uint32_t low = QX_HashText(bytes, length, false) & 0xFFFF;
  uint32_t b = 0;
  uint32_t m = 63689;
  for (int i = 0; i < length; ++i) {
    // Each byte is sign-extended before it is added.
    b = b * m + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(bytes[i])));
    m *= 378551;
  }
  return (b & 0x7FFF0000) | low;
}

// Entries go in segments of 16 under index nodes of fan-out 4.
CQX_CompactStrMap::CQX_CompactStrMap(QX_Allocator* allocator)
    : allocator_(allocator), entries_(sizeof(Entry), 16, 4, allocator) {}

CQX_CompactStrMap::~CQX_CompactStrMap() { RemoveAll(); }

CQX_ByteSpan CQX_CompactStrMap::KeyOf(const Entry& entry) {
  if (entry.key_length <= kInlineKeyBytes)
    return CQX_ByteSpan(reinterpret_cast<const char*>(entry.key_area), entry.key_length);
  // Any other length above the inline limit, such as kRemoved, has no key.
  if (entry.key_length != kLongKey) return CQX_ByteSpan();
  const char* bytes;
  std::memcpy(&bytes, entry.key_area + 3, sizeof bytes);
  // A long key's length is kept big-endian in two bytes: 300 is stored as 1 and 44 and read back
  // as 1 * 256 + 44.
  return CQX_ByteSpan(bytes, entry.key_area[0] * 256 + entry.key_area[1]);
}

void CQX_CompactStrMap::FreeLongKey(Entry& entry) {
  if (entry.key_length != kLongKey) return;
  void* bytes;
  std::memcpy(&bytes, entry.key_area + 3, sizeof bytes);
  QX_AllocatorFree(allocator_, bytes);
}

CQX_CompactStrMap::Entry* CQX_CompactStrMap::FindEntry(const CQX_ByteSpan& key) const {
  struct Search {
    uint32_t hash;
    const CQX_ByteSpan* key;
  } search = {QX_CompactKeyHash(key.GetLength(), key.GetPtr()), &key};
  // Returning 0 stops Iterate at this entry; removed entries never match.
  auto matches = [](void* user, void* unit) -> int {
    const auto* s = static_cast<Search*>(user);
    const auto* entry = static_cast<Entry*>(unit);
    if (entry->hash != s->hash || entry->key_length == kRemoved) return 1;
    return KeyOf(*entry) == *s->key ? 0 : 1;
  };
  return static_cast<Entry*>(entries_.Iterate(matches, &search));
}

bool CQX_CompactStrMap::Lookup(const CQX_ByteSpan& key, void*& value) const {
  const Entry* entry = FindEntry(key);
  if (!entry) return false;
  value = entry->value;
  return true;
}

bool CQX_CompactStrMap::SetAt(const CQX_ByteSpan& key, void* value) {
  const int length = key.GetLength();
  if (length > kMaxKeyLength) return false;
  // An existing key only takes the new value.
  if (Entry* entry = FindEntry(key)) {
    entry->value = value;
    return true;
  }
  // New keys always take a new entry: an empty key's entry (key length 0) is never taken over.
  void* long_copy = nullptr;
  if (length > kInlineKeyBytes) {
    long_copy = QX_AllocatorAllocate(allocator_, length);
    if (!long_copy) return false;
    std::memcpy(long_copy, key.GetPtr(), length);
  }
  auto* entry = static_cast<Entry*>(entries_.Add());
  if (!entry) {
    QX_AllocatorFree(allocator_, long_copy);
    return false;
  }
  // Units come from Add with their bytes uninitialised, so the entry is zeroed before its fields
  // are set.
  std::memset(entry, 0, sizeof *entry);
  entry->hash = QX_CompactKeyHash(length, key.GetPtr());
  entry->value = value;
  if (long_copy) {
    entry->key_length = kLongKey;
    entry->key_area[0] = static_cast<uint8_t>(length / 256);
    entry->key_area[1] = static_cast<uint8_t>(length % 256);
    std::memcpy(entry->key_area + 3, &long_copy, sizeof long_copy);
  } else {
    entry->key_length = static_cast<uint8_t>(length);
    if (length) std::memcpy(entry->key_area, key.GetPtr(), length);
  }
  return true;
}

bool CQX_CompactStrMap::RemoveKey(const CQX_ByteSpan& key) {
  Entry* entry = FindEntry(key);
  if (!entry) return false;
  FreeLongKey(*entry);
  entry->key_length = kRemoved;
  // The entry stays in the array at its index, so positions stay in step with entry indexes.
  entry->hash = 0xFFFFFFFF;
  return true;
}

QX_Position CQX_CompactStrMap::NextLive(int from) const {
  // Positions are index + 1, so entry 0 is position 1 and null marks the end.
  for (int i = from; i < entries_.GetCount(); ++i) {
    if (GetEntry(i)->key_length != kRemoved)
      return reinterpret_cast<QX_Position>(static_cast<uintptr_t>(i) + 1);
  }
  return nullptr;
}

QX_Position CQX_CompactStrMap::GetStartPosition() const { return NextLive(0); }

const CQX_CompactStrMap::Entry* CQX_CompactStrMap::Step(QX_Position& position) const {
  const uintptr_t index = reinterpret_cast<uintptr_t>(position);
  const Entry* entry = index ? GetEntry(static_cast<int>(index - 1)) : nullptr;
  // A null position gives no entry and stays null.
  position = entry ? NextLive(static_cast<int>(index)) : nullptr;
  return entry;
}

void CQX_CompactStrMap::GetNextAssoc(QX_Position& position, CQX_ByteStr& key, void*& value) const {
  // At the end, key and value are left unchanged.
  if (const Entry* entry = Step(position)) {
    key = KeyOf(*entry);
    value = entry->value;
  }
}

void* CQX_CompactStrMap::GetNextValue(QX_Position& position) const {
  const Entry* entry = Step(position);
  return entry ? entry->value : nullptr;
}

// Removed entries no longer carry kLongKey, so their keys are not freed a second time.
void CQX_CompactStrMap::RemoveAll() {
  for (int i = 0; i < entries_.GetCount(); ++i)
    FreeLongKey(*static_cast<Entry*>(entries_.GetAt(i)));
  entries_.RemoveAll();
}
