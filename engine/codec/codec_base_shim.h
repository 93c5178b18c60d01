// Stand-ins for the few base-library services the codecs need until engine/base lands:
// array allocation with the engine's size rule, free, and the pause check of progressive work.
// Every block here comes from the runtime heap, as the engine's default memory manager does,
// so a buffer allocated here may be freed with the engine's free and the other way round.
#ifndef CODEC_CODEC_BASE_SHIM_H_
#define CODEC_CODEC_BASE_SHIM_H_

#include <cstddef>
#include <cstdint>

namespace codec_shim {

// Null for a zero size or when count * unit exceeds 0x7FFFFFFF, like the engine's array allocation.
void* AllocateArray(size_t count, size_t unit);
void* ReallocateArray(void* block, size_t count, size_t unit);
void Free(void* block);

}  // namespace codec_shim

#ifndef QX_HAS_PAUSE_CHECK
#define QX_HAS_PAUSE_CHECK
// Asked by progressive work whether to stop; a null pause object never pauses.
class IQX_PauseCheck {
 public:
  virtual ~IQX_PauseCheck() = default;
  virtual bool ShouldPause() = 0;
};
#endif

#endif  // CODEC_CODEC_BASE_SHIM_H_
