#ifndef GRAPHICS_BASE_DEPS_H_
#define GRAPHICS_BASE_DEPS_H_

// The graphics engine's single point of contact with the base library's headers.
#include "base/allocator_calls.h"
#include "base/memory_manager.h"
#include "base/geometry.h"
#include "base/byte_string.h"
#include "base/mutex.h"
#include "base/pause_check.h"

#endif  // GRAPHICS_BASE_DEPS_H_
