/* The thread library of the MinGW runtime (winpthread) calls GetTickCount64, which Windows XP
   lacks, through its import pointer. Defining that pointer here binds the call to a function that
   asks kernel32 at run time and, on XP, widens GetTickCount itself, so no program imports it. */
#include <windows.h>

typedef ULONGLONG(WINAPI* TickCount64Function)(void);

/* The widened count for a GetTickCount value read after the state `seen` was stored. The state
   holds the wraps of GetTickCount seen so far in its high 32 bits and the last value read in its
   low 32 bits; a value below the last one means GetTickCount wrapped (every 49.7 days). */
LONGLONG sealsuite_widen_tick_count(LONGLONG seen, DWORD now) {
  ULONGLONG high = (ULONGLONG)seen >> 32;
  if (now < (DWORD)seen) ++high;
  return (LONGLONG)((high << 32) | now);
}

static volatile LONGLONG widened_ticks;

static ULONGLONG WidenedTickCount(void) {
  for (;;) {
    /* The state is read before the tick, so a newer state stored meanwhile fails the exchange. */
    const LONGLONG seen = widened_ticks;
    const LONGLONG next = sealsuite_widen_tick_count(seen, GetTickCount());
    if (InterlockedCompareExchange64(&widened_ticks, next, seen) == seen) return (ULONGLONG)next;
  }
}

static ULONGLONG WINAPI TickCount64(void) {
  static TickCount64Function system_function;
  static volatile LONG looked_up;
  if (!looked_up) {
    system_function = (TickCount64Function)(void*)GetProcAddress(GetModuleHandleW(L"kernel32.dll"),
                                                                 "GetTickCount64");
    InterlockedExchange(&looked_up, 1);
  }
  return system_function ? system_function() : WidenedTickCount();
}

#if defined(_M_X64) || defined(__x86_64__)
#define SEALSUITE_TICK_IMPORT "__imp_GetTickCount64"
#else
#define SEALSUITE_TICK_IMPORT "__imp__GetTickCount64@0"
#endif

__attribute__((used))
TickCount64Function const sealsuite_tick_count_import __asm__(SEALSUITE_TICK_IMPORT) = TickCount64;
