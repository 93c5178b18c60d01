#ifndef JPX_JK_DECODER_H_
#define JPX_JK_DECODER_H_

#include "base/base_types.h"
#include "base/memory_manager.h"
#include "jpx/jk_line_buffer.h"

class jk_band;
class jk_resolution_level;

// Handle of a line engine of one tile-component: rows are pulled in order, one per call, into a
// line of the region's width (16-bit lines, or 32-bit integers when reversible, floats when not).
// Reversible lines hold integers at the component's scale, irreversible ones the nominal range
// [-0.5, 0.5) (times 8192 in 16-bit lines), each times the normalisation given.
class j2k_pull_ifc {
 public:
  j2k_pull_ifc() = default;
  j2k_pull_ifc(const j2k_pull_ifc&) = delete;
  j2k_pull_ifc& operator=(const j2k_pull_ifc&) = delete;
  ~j2k_pull_ifc() { destroy(); }

  bool exists() const { return engine != nullptr; }
  void pull(jk_line_buffer& line) {
    if (engine) engine->pull(line, true);
  }
  void destroy() {
    delete engine;
    engine = nullptr;
  }

 protected:
  j2k_pull_ifc_base* engine = nullptr;
};

// The rows of one band of a tile-component with no DWT level left to synthesise.
class j2k_decoder : public j2k_pull_ifc {
 public:
  j2k_decoder() = default;
  j2k_decoder(jk_band* band, jk_sample_store* store, bool use_shorts, float normalization = 1.0f) {
    create(band, store, use_shorts, normalization);
  }
  void create(jk_band* band, jk_sample_store* store, bool use_shorts, float normalization = 1.0f);
};

// The rows of a resolution reconstructed by the inverse DWT from the levels below it.
class j2k_synthesis : public j2k_pull_ifc {
 public:
  j2k_synthesis() = default;
  j2k_synthesis(jk_resolution_level* resolution, jk_sample_store* store, bool use_shorts,
                float normalization = 1.0f) {
    create(resolution, store, use_shorts, normalization);
  }
  void create(jk_resolution_level* resolution, jk_sample_store* store, bool use_shorts,
              float normalization = 1.0f);
};

#endif  // JPX_JK_DECODER_H_
