// What the library keeps between calls: whether it was started, and its store.
#ifndef SEALSUITE_SEALCORE_LIBRARY_STATE_H
#define SEALSUITE_SEALCORE_LIBRARY_STATE_H

#include "local_store.h"

#include <mutex>
#include <string>
#include <vector>

namespace sealcore {

struct LibraryState {
  std::recursive_mutex mutex;
  bool initialized = false;
  LocalStore store;
  // The template files of the folder that QRMSCusTemplate_GetCount listed last; Load reads by
  // index.
  std::vector<std::wstring> templateListing;
  // Likewise the profile files of the folder that QRMSWatermark_GetCount listed last.
  std::vector<std::wstring> watermarkListing;
};

LibraryState& Library();

}  // namespace sealcore

#endif
