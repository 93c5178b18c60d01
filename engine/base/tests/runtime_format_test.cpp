// Windows only: the engine's formatter must give the Windows runtime's own text.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "base/byte_string.h"
#include "base/wide_string.h"

namespace {

// Taken from the runtime DLL itself, so no compatibility layer of the compiler stands between.
template <typename Function>
Function RuntimeFunction(const char* name) {
  // Gives null when the DLL or the named export cannot be found, which Check asserts against.
  HMODULE runtime = LoadLibraryW(L"msvcrt.dll");
  return runtime
             ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(runtime, name)))
             : nullptr;
}

// The runtime's printf and the engine's string for each character width.
template <typename Char>
struct Width;

// The narrow side uses _snprintf and the byte string, and its format prints in messages as it is.
template <>
struct Width<char> {
  typedef int(__cdecl* Printf)(char*, size_t, const char*, ...);
  typedef CQX_ByteStr String;
  static constexpr const char* kPrintf = "_snprintf";
  static std::string Describe(const char* format) { return format; }
};

// The wide side converts its format to bytes so failure messages can print it.
template <>
struct Width<wchar_t> {
  typedef int(__cdecl* Printf)(wchar_t*, size_t, const wchar_t*, ...);
  typedef CQX_WideStr String;
  static constexpr const char* kPrintf = "_snwprintf";
  static std::string Describe(const wchar_t* format) {
    return CQX_ByteStr::FromWide(CQX_WideStr(format)).c_str();
  }
};

template <typename Char, typename... Args>
void Check(const Char* format, Args... args) {
  typedef Width<Char> W;
  // Being static, the lookup runs once per instantiation of Check rather than on every call.
  static const typename W::Printf runtime = RuntimeFunction<typename W::Printf>(W::kPrintf);
  ASSERT_NE(runtime, nullptr);
  // The buffer is zeroed and the runtime may write at most 1023 characters, so a terminator always
  // remains. A negative length means the output did not fit.
  Char expected[1024] = {};
  const int length = runtime(expected, 1023, format, args...);
  ASSERT_GE(length, 0) << format;
  typename W::String ours;
  ours.Format(format, args...);
  // Both sides are compared as counted strings, so a difference in length is caught even when one
  // is a prefix of the other.
  EXPECT_EQ(std::basic_string<Char>(ours.c_str(), ours.GetLength()),
            std::basic_string<Char>(expected, length))
      << "format " << W::Describe(format);
}

TEST(RuntimeFormat, IntegersMatchTheRuntime) {
  // -1 under %u checks that the bit pattern prints as unsigned, as the runtime does.
  Check(L"%d|%i|%u", -123, 45, -1);
  Check(L"%5d|%-5d|%05d|%+d|% d", 42, 42, -42, 7, 7);
  // "%08.3d" is left out: Wine's runtime zero-fills it, Windows' own pads with blanks.
  Check(L"%.3d|%.0d|%8.3d", 5, 0, 5);
  Check(L"%x|%X|%#x|%#X|%#o|%o", 255, 0xABCDEF, 255, 0, 8, 0);
  Check(L"%hd|%hu|%ld", 70000, -1, -5);
  Check(L"%I64d|%I64u|%I64X", -1234567890123LL, 18446744073709551615ULL, 0x123456789ABCLL);
  Check(L"%*d|%-*d|%.*d", 6, 1, 6, 2, 4, 3);
  Check("%d|%5x|%-#8X|%I64d", INT_MIN, 255, 255, 9000000000LL);
}

TEST(RuntimeFormat, TextsAndCharactersMatchTheRuntime) {
  // In a wide format %s takes wide text and %S narrow text, the runtime's convention that the
  // engine must follow.
  Check(L"%s|%S|%hs|%ls", L"wide", "narrow", "bytes", L"units");
  Check(L"[%10s][%-10s][%.2s]", L"ab", L"ab", L"abcdef");
  Check(L"%c|%C|%5c|%-3c|", L'x', 'y', L'z', L'w');
  // A null wide text is compared too, whatever the runtime prints for it.
  Check(L"%s", static_cast<const wchar_t*>(nullptr));
  Check(L"100%% %d%%", 5);
  Check("%s|%S|%hs|%ls|%c|%C", "bytes", L"wide", "h", L"l", 'c', L'C');
  Check("[%8.3s][%-6s]", "abcdef", "xy");
  Check("[%5s][%-5s]", "abcd", "abcd");
}

TEST(RuntimeFormat, FloatsMatchTheRuntime) {
  Check(L"%e|%E", 1234.5, 1e-10);
  Check(L"%g|%G|%g", 1e20, 1e-20, 0.0001);
  Check(L"%.3e|%12.3e|%-13.3e|", -2.5, -2.5, 2.5);
  Check(L"%10.2f|%-10.2f|%010.2f|%+f", 3.14159, 3.14159, -3.14159, 1.0);
  Check(L"%f|%.0f|%#.0f", 1e15, 3.0, 3.0);
  // Zero padding combined with '#' and a trailing point must match the runtime's choice of fill.
  Check(L"%#020.0f|%0#20.5G|%0#20.3G", 289.0, 289.0, 289.0);
  Check(L"%.2f|%g", 3.14159, 123456789.0);
  Check("%e|%.1f|%g", 6.02e23, 0.75, 100000.0);
}

TEST(RuntimeFormat, ExactHalvesMatchTheRuntime) {
  Check(L"%.0f|%.0f|%.0f|%.1f|%.3f|%.2f", 0.5, -2.5, 9.5, 0.25, 1.0625, 1.005);
  Check(L"%+.0f|%#.0f|%.1f", 0.5, 2.5, 1125899906842624.25);
  Check(L"%.0e|%.1e|%.0e|%.1E|%.2e", 2.5, 0.125, 9.5, -0.125, 1.0625);
  Check(L"%.2g|%.1g|%.3g|%.2g|%.1g|%#.3g", 0.125, 0.25, 25050000000.0, 10.5, 9.5, 0.125);
  Check(L"%.2G|%12.1f|%-6.1f|%06.1f|", 0.00000762939453125, 0.25, -0.25, 0.25);
  Check("%.0f|%.1e|%.2g", 4.5, 0.375, 0.0625);
}

TEST(RuntimeFormat, FlagsPrefixesAndLongTextsMatchTheRuntime) {
  Check(L"[%05s][%-05s][%05c]", L"ab", L"ab", L'c');
  Check(L"[%#.3g][%#g][%g][%.0e]", 1.0, 2.0, 1e-5, 12345.0);
  Check(L"[%f][%e]", 1e300, -1e-300);
  Check(L"[%Id][%Iu]", (INT_PTR)-5, (UINT_PTR)7);
  Check(L"[%lld][%llx]", -5LL, 255LL);
  // The second character lies beyond the Basic Multilingual Plane, so it takes two wchar_t units
  // that must pass through unchanged.
  Check(L"[%s]", L"\u3042\U0001F600");
  Check(L"[%+s][% s][%#s][%#c]", L"a", L"b", L"c", L'd');
  Check(L"[%+u][% u][%+x]", 5, 5, 5);
  Check(L"[%hhd][%hx]", 300, 0x12345);
}

TEST(RuntimeFormat, PointersMatchTheRuntime) {
  Check(L"%p", reinterpret_cast<void*>(static_cast<UINT_PTR>(0xABCDEF)));
  Check("%p", reinterpret_cast<void*>(static_cast<UINT_PTR>(0x1234)));
}

}  // namespace
