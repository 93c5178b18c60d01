// The CMap resource package is a file on disk that a damaged or replaced installation can spoil:
// open it, read entries by the names documents ask for and load them as CID tables.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "base/memory_manager.h"
#include "pdf/cmap_package.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  static const std::string path = "/tmp/cmap_package_fuzzer." + std::to_string(getpid());
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  CPDF_CMapPackage* package = CPDF_CMapPackage::Open(path.c_str());
  // The package reads through the handle it keeps open: the name goes at once, before any entry
  // is read, so that neither the process's end nor a crash in the reading leaves the file behind.
  std::remove(path.c_str());
  if (!package) return 0;
  // Predefined CMaps and the CID-to-Unicode tables of the collections, as the CMap cache asks.
  static const char* const kNames[] = {
      "GB-EUC-H",      "UniGB-UCS2-H", "Adobe-Japan1-UCS2", "90ms-RKSJ-H",
      "UniJIS-UCS2-H", "CIDInfo_GB1",  "CIDInfo_Japan1",    "x"};
  for (const char* name : kNames) {
    uint8_t* entry = nullptr;
    uint32_t entry_size = 0;
    if (package->ReadEntry(name, &entry, &entry_size)) QX_Free(entry, 0);
    CPDF_PackageEntry loaded;
    if (loaded.Load(package, name)) {
      for (uint32_t cid : {0u, 1u, 100u, 0xFFFFu, 0xFFFFFFFFu}) (void)loaded.GetItem(cid);
    }
  }
  CPDF_CMapPackage::Close(package);
  return 0;
}
