#ifndef BASE_MEMORY_PRIMITIVES_H_
#define BASE_MEMORY_PRIMITIVES_H_

#include "base/base_types.h"

// Byte primitives used across the engine in place of the runtime's own. Byte counts are unsigned.

// Copies n bytes forward; the ranges are not expected to overlap.
void* QX_MemCopy(void* destination, const void* source, QX_SIZE n);
// Copies n bytes correctly whatever the overlap.
void* QX_MemMove(void* destination, const void* source, QX_SIZE n);
// Difference of the first differing bytes taken as signed chars (0x80 sorts below 0x7F); 0 if
// equal.
int QX_MemCompare(const void* a, const void* b, QX_SIZE n);
// Unaligned head and tail bytes get the pattern's low byte; each aligned word the whole pattern.
void* QX_MemFill32(void* destination, QX_DWORD pattern, QX_SIZE n);
void* QX_MemFill(void* destination, QX_BYTE value, QX_SIZE n);
// h = h*31 + c over signed chars; negative length = up to the terminating zero; fold lower-cases
// A-Z.
QX_DWORD QX_HashText(const char* text, int length, bool fold);

#endif  // BASE_MEMORY_PRIMITIVES_H_
