#ifndef BASE_BASE_TYPES_H_
#define BASE_BASE_TYPES_H_

#include <cstddef>
#include <cstdint>

// Fixed-width names used throughout the engine, independent of the platform's own typedefs.
typedef uint8_t QX_BYTE;
typedef uint16_t QX_WORD;
typedef uint32_t QX_DWORD;
typedef int8_t QX_INT8;
typedef int16_t QX_INT16;
typedef int32_t QX_INT32;
typedef uint32_t QX_UINT32;
typedef int64_t QX_INT64;
typedef uint64_t QX_UINT64;
typedef int QX_BOOL;
typedef float QX_FLOAT;
typedef size_t QX_SIZE;
typedef intptr_t QX_INTPTR;
typedef uintptr_t QX_UINTPTR;

// Wide text is UTF-16 on every platform: the native wide character on Windows, char16_t elsewhere.
#if defined(_WIN32)
typedef wchar_t QX_WCHAR;
#else
typedef char16_t QX_WCHAR;
#endif
static_assert(sizeof(QX_WCHAR) == 2, "wide text must be UTF-16");

// Makes a UTF-16 literal of the engine's wide type: QX_WSTR("text").
#if defined(_WIN32)
#define QX_WSTR_(text) L##text
#else
#define QX_WSTR_(text) u##text
#endif
#define QX_WSTR(text) QX_WSTR_(text)

// For the few small steps of decoders' inner loops that must be inlined where the compiler would
// rather call them: a call there takes the address of state that should stay in registers.
#if defined(__GNUC__)
#define QX_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define QX_ALWAYS_INLINE inline
#endif

#endif  // BASE_BASE_TYPES_H_
