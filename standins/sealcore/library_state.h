// What the library keeps between calls: whether it was started, how, and its store.
#ifndef SEALSUITE_SEALCORE_LIBRARY_STATE_H
#define SEALSUITE_SEALCORE_LIBRARY_STATE_H

#include "local_store.h"

#include <mutex>

namespace sealcore {

struct LibraryState {
  std::recursive_mutex mutex;
  bool initialized = false;
  int32_t mode = 0;
  LocalStore store;
};

LibraryState& Library();

}  // namespace sealcore

#endif
