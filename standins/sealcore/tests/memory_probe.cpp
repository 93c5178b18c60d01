// Protects and then opens one file through the library's calls, and prints how far the peak
// working set rose above the program's own at its start.
#include "sealcore.h"

#include <windows.h>
#include <psapi.h>

#include <cstdio>

namespace {

// Reads the process's peak working set in bytes. The peak never falls, so each later reading is
// the highest point reached so far, and the rise caused by protecting or opening shows up even
// after the memory is given back.
SIZE_T PeakWorkingSet() {
  PROCESS_MEMORY_COUNTERS counters = {};
  counters.cb = sizeof(counters);
  GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters));
  return counters.PeakWorkingSetSize;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // Taken before the library starts, so the printed start value is the program's own peak and the
  // later values show how far the library's work raised it.
  const SIZE_T start = PeakWorkingSet();
  // Exit code 2 marks a wrong argument count or a failed start, which keeps it apart from the 1
  // returned when protect or open fails.
  if (argc != 2 || QRMS_Initialize(QRMS_MODE_USER) != QRMS_S_OK) return 2;
  QRMSSealerHandle sealer = nullptr;
  QRMSDecryptorHandle decryptor = nullptr;
  QRMSSealer_Create(&sealer);
  QRMSDecryptor_Create(&decryptor);
  QRMSSealer_SetSource(sealer, argv[1]);
  QRMSSealer_SetTemplate(sealer, L"", L"Confidential", 0);
  const QRMS_RESULT sealed = QRMSSealer_Protect(sealer, 0, 0);
  const SIZE_T afterSealing = PeakWorkingSet();
  // The decryptor opens the same path the sealer just protected in place, so the open step reads
  // the protected file.
  QRMSDecryptor_SetSource(decryptor, argv[1]);
  const QRMS_RESULT opened = QRMSDecryptor_Decrypt(decryptor, 0, 0);
  const SIZE_T afterOpening = PeakWorkingSet();
  QRMSSealer_Release(sealer);
  QRMSDecryptor_Release(decryptor);
  std::printf("protect=%08X open=%08X start=%llu sealing=%llu opening=%llu\n",
              static_cast<unsigned>(sealed), static_cast<unsigned>(opened),
              static_cast<unsigned long long>(start), static_cast<unsigned long long>(afterSealing),
              static_cast<unsigned long long>(afterOpening));
  return sealed == QRMS_S_OK && opened == QRMS_S_OK ? 0 : 1;
}
