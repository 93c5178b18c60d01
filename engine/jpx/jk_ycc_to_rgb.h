#ifndef JPX_JK_YCC_TO_RGB_H_
#define JPX_JK_YCC_TO_RGB_H_

#include "base/base_types.h"

class jk_line_buffer;

// Inverse component transform in place: Y, Cb, Cr in lines 0, 1, 2 become R, G, B. Reversible
// lines take the integer transform, others the irreversible one. A negative width means the width
// of line 0; the width is limited to the narrowest line.
void jk_ycc_to_rgb(jk_line_buffer& line0, jk_line_buffer& line1, jk_line_buffer& line2,
                   QX_INT32 width = -1);

#endif  // JPX_JK_YCC_TO_RGB_H_
