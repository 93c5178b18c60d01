// The codec module manager with every module's implementation, for the code that needs more
// than the interfaces (codec/codec_interfaces.h).
#ifndef CODEC_CODEC_MODULE_MANAGER_H_
#define CODEC_CODEC_MODULE_MANAGER_H_

#include <cstdint>

#include "codec/basic_module.h"
#include "codec/bmp_module.h"
#include "codec/codec_interfaces.h"
#include "codec/fax_module.h"
#include "codec/flate_module.h"
#include "codec/gif_module.h"
#include "codec/icc_module.h"
#include "codec/jbig2/jbig2_module.h"
#include "codec/jpeg_module.h"
#include "codec/png_module.h"
#include "codec/tiff_module.h"
#include "jpx/jpx_module.h"

#endif  // CODEC_CODEC_MODULE_MANAGER_H_
