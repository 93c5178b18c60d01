#ifndef JPX_JK_GEOMETRY_H_
#define JPX_JK_GEOMETRY_H_

#include "base/base_types.h"

// The decoder's geometry: vertical (y) first everywhere.
struct jk_point {
  QX_INT32 y = 0;
  QX_INT32 x = 0;
};

struct jk_region {
  jk_point pos;
  jk_point size;
  bool is_empty() const { return size.y <= 0 || size.x <= 0; }
  // The region [y0, y1) x [x0, x1).
  static jk_region from_bounds(QX_INT64 y0, QX_INT64 x0, QX_INT64 y1, QX_INT64 x1) {
    jk_region r;
    r.pos.y = static_cast<QX_INT32>(y0);
    r.pos.x = static_cast<QX_INT32>(x0);
    r.size.y = static_cast<QX_INT32>(y1 - y0);
    r.size.x = static_cast<QX_INT32>(x1 - x0);
    return r;
  }
  // True when both regions are non-empty and overlap.
  bool intersects(const jk_region& other) const {
    if (is_empty() || other.is_empty()) return false;
    auto before = [](QX_INT32 a, QX_INT32 b, QX_INT32 b_size) {
      return static_cast<QX_INT64>(a) < static_cast<QX_INT64>(b) + b_size;
    };
    return before(pos.y, other.pos.y, other.size.y) && before(other.pos.y, pos.y, size.y) &&
           before(pos.x, other.pos.x, other.size.x) && before(other.pos.x, pos.x, size.x);
  }
};

#endif  // JPX_JK_GEOMETRY_H_
