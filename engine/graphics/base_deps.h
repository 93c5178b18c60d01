#ifndef GRAPHICS_BASE_DEPS_H_
#define GRAPHICS_BASE_DEPS_H_

// The base library's headers that nearly every graphics file needs, in one include; a file that
// needs more of base includes that header itself.
#include "base/allocator_calls.h"
#include "base/byte_string.h"
#include "base/geometry.h"
#include "base/memory_manager.h"
#include "base/mutex.h"
#include "base/pause_check.h"

#endif  // GRAPHICS_BASE_DEPS_H_
