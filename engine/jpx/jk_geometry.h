#ifndef QX_JPX_JK_GEOMETRY_H
#define QX_JPX_JK_GEOMETRY_H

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
};

#endif  // QX_JPX_JK_GEOMETRY_H
