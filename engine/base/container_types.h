#ifndef BASE_CONTAINER_TYPES_H_
#define BASE_CONTAINER_TYPES_H_

#include <cstdint>

// An opaque iteration cursor of the engine's maps: null ends an iteration. The chained maps start
// at the all-ones value and then point at nodes; the compact map stores an entry index plus one.
typedef void* QX_Position;

inline QX_Position QX_StartPositionMark() {
  return reinterpret_cast<QX_Position>(~static_cast<uintptr_t>(0));
}

#endif  // BASE_CONTAINER_TYPES_H_
