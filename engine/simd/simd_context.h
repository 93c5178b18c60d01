#ifndef SIMD_SIMD_CONTEXT_H_
#define SIMD_SIMD_CONTEXT_H_

#include <cstdint>

#include "base/memory_manager.h"

// A row compositor: Init once, then per row one load, Run and one store, then Release and
// deletion. Every operation returns non-zero for success; the root's defaults return 0 and touch
// nothing, so a row driven through a load a class does not have is left as it was.
class CQXHAL_SIMDContext : public CQX_Object {
 public:
  virtual ~CQXHAL_SIMDContext() {}

  virtual int Init(int blend_mode, int width, int src_Bpp, int dest_Bpp, void* icc_transform);
  virtual int Release();
  // Loads of the fill and palette families; no entry wrapper drives them.
  virtual int LoadRectRow(const uint8_t* color, uint8_t* dest, uint8_t* dest_alpha,
                          int dest_has_alpha, int unused, int alpha);
  virtual int ReservedLoad1(const uint8_t* a, const uint8_t* b, const uint8_t* c, const uint8_t* d);
  virtual int LoadMaskRow(const uint8_t* mask, uint8_t* dest, const uint8_t* clip,
                          uint8_t* dest_alpha, int gray, int alpha, int src_left, int red,
                          int green, int blue);
  virtual int LoadPaletteRgbRow(const uint8_t* src, uint8_t* dest, const uint8_t* clip,
                                uint8_t* dest_alpha, const uint8_t* src_alpha,
                                const uint32_t* palette, int src_left);
  virtual int LoadPaletteGrayRow(const uint8_t* src, uint8_t* dest, const uint8_t* clip,
                                 uint8_t* dest_alpha, const uint8_t* src_alpha,
                                 const uint8_t* palette, int src_left);
  virtual int LoadPaletteRgbRowByteOrder(const uint8_t* src, uint8_t* dest, const uint8_t* clip,
                                         const uint32_t* palette, int src_left);
  virtual int LoadRowAlphas(const uint8_t* src, uint8_t* dest, const uint8_t* clip,
                            uint8_t* dest_alpha, const uint8_t* src_alpha);
  virtual int LoadRowSrcAlpha(const uint8_t* src, uint8_t* dest, const uint8_t* clip,
                              const uint8_t* src_alpha);
  virtual int LoadRowDestAlpha(const uint8_t* src, uint8_t* dest, const uint8_t* clip,
                               uint8_t* dest_alpha);
  virtual int LoadRow(const uint8_t* src, uint8_t* dest, const uint8_t* clip);
  virtual int ReservedLoad2(const uint8_t* a, const uint8_t* b, const uint8_t* c);
  virtual int LoadRowNoClip(const uint8_t* src, uint8_t* dest);
  virtual int LoadClipOnlyRow(uint8_t* dest, const uint8_t* clip);
  virtual int StoreRowDestAlpha(uint8_t* dest, uint8_t* dest_alpha);
  virtual int StoreRow(uint8_t* dest);
  virtual int Run() = 0;
};

// Row geometry and the working planes, carved out of one allocation by each family's Init.
class CQXHAL_SIMDContext_Base : public CQXHAL_SIMDContext {
 public:
  enum { kPlaneCount = 13, kStep = 16 };

  CQXHAL_SIMDContext_Base();
  // Planes are freed by Release only; the owner calls it before deleting.
  ~CQXHAL_SIMDContext_Base() override {}

  int Release() override;

  // Width rounded up to a multiple of the 16-pixel step; 0 for a negative width.
  static int WorkingWidth(int width);
  // Pixels a Run processes: an aligned row's own width (its planes may be the caller's rows),
  // the working width of an unaligned one (its planes are all allocated).
  int RunWidth() const { return aligned_ ? width_ : working_width_; }

 protected:
  // Stores the geometry and computes the working width and the aligned flag.
  void SetGeometry(int width, int src_Bpp, int dest_Bpp, int blend_mode);
  // One zero-filled allocation of `bytes`; false when the size is impossible or memory is short.
  bool AllocatePlanes(uint64_t bytes);
  // One allocation of `extra` bytes plus units[i] x working width bytes per slot, carved in slot
  // order: slot i gets its share (null for 0 units) and plane i starts as slot i.
  bool CarvePlanes(const uint64_t (&units)[kPlaneCount], uint64_t extra,
                   uint8_t* (&slots)[kPlaneCount]);

  int width_ = 0;
  int working_width_ = 0;
  int dest_bpp_ = 0;
  int src_bpp_ = 0;
  int blend_mode_ = 0;
  int fill_[5] = {0, 0, 0, 0, 0};
  uint8_t* allocation_;
  uint8_t* planes_[kPlaneCount];
  int aligned_ = 0;
};

// Wrapper of a blending family: a separable inner compositor for modes up to 11, a non-separable
// one from 12. Forwards Init, Release, Run and the row operations of its family.
template <typename Separate, typename NoneSeparate>
class CQXHAL_SIMDComp_Wrapper : public CQXHAL_SIMDContext {
 public:
  explicit CQXHAL_SIMDComp_Wrapper(int blend_mode) {
    if (blend_mode >= 12) inner_ = new NoneSeparate;
    else inner_ = new Separate;
  }
  ~CQXHAL_SIMDComp_Wrapper() override { delete inner_; }
  CQXHAL_SIMDComp_Wrapper(const CQXHAL_SIMDComp_Wrapper&) = delete;
  CQXHAL_SIMDComp_Wrapper& operator=(const CQXHAL_SIMDComp_Wrapper&) = delete;

  int Init(int blend_mode, int width, int src_Bpp, int dest_Bpp, void* icc_transform) override {
    blend_mode_ = blend_mode;
    return inner_ && inner_->Init(blend_mode, width, src_Bpp, dest_Bpp, icc_transform) ? 1 : 0;
  }
  int Release() override { return inner_ && inner_->Release() ? 1 : 0; }
  int Run() override { return inner_ && inner_->Run() ? 1 : 0; }

 protected:
  CQXHAL_SIMDContext* inner_ = nullptr;
  int blend_mode_ = 0;
};

// Wrapper that forwards every row operation to its inner compositor; an inner class answers 0 to
// the loads it does not have, as the root would.
template <typename Separate, typename NoneSeparate>
class CQXHAL_SIMDComp_ForwardWrapper : public CQXHAL_SIMDComp_Wrapper<Separate, NoneSeparate> {
 public:
  using CQXHAL_SIMDComp_Wrapper<Separate, NoneSeparate>::CQXHAL_SIMDComp_Wrapper;
  int LoadRowAlphas(const uint8_t* src, uint8_t* dest, const uint8_t* clip, uint8_t* dest_alpha,
                    const uint8_t* src_alpha) override {
    return Inner() && Inner()->LoadRowAlphas(src, dest, clip, dest_alpha, src_alpha) ? 1 : 0;
  }
  int LoadRowSrcAlpha(const uint8_t* src, uint8_t* dest, const uint8_t* clip,
                      const uint8_t* src_alpha) override {
    return Inner() && Inner()->LoadRowSrcAlpha(src, dest, clip, src_alpha) ? 1 : 0;
  }
  int LoadRow(const uint8_t* src, uint8_t* dest, const uint8_t* clip) override {
    return Inner() && Inner()->LoadRow(src, dest, clip) ? 1 : 0;
  }
  int LoadRowNoClip(const uint8_t* src, uint8_t* dest) override {
    return Inner() && Inner()->LoadRowNoClip(src, dest) ? 1 : 0;
  }
  int StoreRowDestAlpha(uint8_t* dest, uint8_t* dest_alpha) override {
    return Inner() && Inner()->StoreRowDestAlpha(dest, dest_alpha) ? 1 : 0;
  }
  int StoreRow(uint8_t* dest) override { return Inner() && Inner()->StoreRow(dest) ? 1 : 0; }

 private:
  CQXHAL_SIMDContext* Inner() { return this->inner_; }
};

#endif  // SIMD_SIMD_CONTEXT_H_
