/*
 * Byte copy, move, compare and fill routines built on the runtime's, plus a 31-multiplier text
 * hash. They differ from the runtime where overlap, signed byte order or an unsplit 32-bit fill
 * pattern matter.
 */
#include "base/memory_primitives.h"

#include <cstring>

void* QX_MemCopy(void* destination, const void* source, QX_SIZE n) {
  if (n == 0) return destination;
  auto* to = static_cast<unsigned char*>(destination);
  const auto* from = static_cast<const unsigned char*>(source);
  // A block copy of overlapping ranges is undefined; keep the forward byte copy's result instead.
  if (to < from + n && from < to + n) {
    // Copying forward repeats bytes when the destination lies just after the source: "abcd" copied
    // from offset 0 to offset 1 with n = 3 gives "aaaa".
    for (QX_SIZE i = 0; i < n; ++i) to[i] = from[i];
    return destination;
  }
  memcpy(to, from, n);
  return destination;
}

void* QX_MemMove(void* destination, const void* source, QX_SIZE n) {
  if (n == 0) return destination;
  memmove(destination, source, n);
  return destination;
}

int QX_MemCompare(const void* a, const void* b, QX_SIZE n) {
  const auto* p = static_cast<const unsigned char*>(a);
  const auto* q = static_cast<const unsigned char*>(b);
  // The runtime's compare finds the first differing chunk quickly; the bytes inside it are then
  // compared as signed chars, which the runtime's unsigned order cannot give.
  const QX_SIZE kChunk = 256;
  QX_SIZE i = 0;
  while (i < n) {
    const QX_SIZE size = n - i < kChunk ? n - i : kChunk;
    // On a mismatch, i stays at the start of the differing chunk, so the loops below find the
    // exact byte.
    if (memcmp(p + i, q + i, size) != 0) break;
    i += size;
  }
  for (; i + 8 <= n; i += 8) {
    QX_UINT64 x, y;
    memcpy(&x, p + i, 8);
    memcpy(&y, q + i, 8);
    if (x != y) break;
  }
  for (; i < n; ++i) {
    // For 0x80 against 0x7F this gives -128 - 127 = -255.
    if (p[i] != q[i]) return static_cast<signed char>(p[i]) - static_cast<signed char>(q[i]);
  }
  return 0;
}

void* QX_MemFill32(void* destination, QX_DWORD pattern, QX_SIZE n) {
  auto* to = static_cast<unsigned char*>(destination);
  const auto low = static_cast<unsigned char>(pattern);
  // The pattern passes this test only when all four of its bytes are equal. Then one memset fills
  // the range, which is always the case for QX_MemFill.
  if (pattern == low * 0x01010101u) {
    if (n) memset(to, low, n);
    return destination;
  }
  // This counts the bytes up to the next 4-byte boundary; an address ending in 1 gives (4 - 1) & 3
  // = 3.
  QX_SIZE head = (4 - (reinterpret_cast<QX_UINTPTR>(to) & 3)) & 3;
  if (head > n) head = n;
  QX_SIZE i = 0;
  for (; i < head; ++i) to[i] = low;
  // Each word is stored in native byte order.
  for (; i + 4 <= n; i += 4) memcpy(to + i, &pattern, 4);
  for (; i < n; ++i) to[i] = low;
  return destination;
}

void* QX_MemFill(void* destination, QX_BYTE value, QX_SIZE n) {
  return QX_MemFill32(destination, value * 0x01010101u, n);
}

QX_DWORD QX_HashText(const char* text, int length, bool fold) {
  // A null text hashes to 0, the same as an empty one.
  if (!text) return 0;
  QX_SIZE count = length < 0 ? strlen(text) : static_cast<QX_SIZE>(length);
  QX_DWORD h = 0;
  for (QX_SIZE i = 0; i < count; ++i) {
    char c = text[i];
    if (fold && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // With fold, "Ab" hashes to 97 * 31 + 98 = 3105. Bytes above 0x7F are sign-extended before
    // they are added.
    h = h * 31 + static_cast<QX_DWORD>(static_cast<int>(static_cast<signed char>(c)));
  }
  return h;
}
