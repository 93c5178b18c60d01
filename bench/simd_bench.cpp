// Vector compositors and kernels beside the scalar paths doing the same rows: "qx" is the
// vector path, "peer" the graphics engine's row member (or the portable kernel).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include <pixman.h>

#include <cstring>
#include <functional>
#include <memory>

#include "graphics/row_compositors.h"
#include "simd/blend_kernels.h"
#include "simd/compositor_factory.h"

namespace {

// Uses the same linear congruential step as the other fills. Distinct seeds give src, dest, clip
// and the other rows different but repeatable contents.
std::vector<uint8_t> Bytes(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  for (auto& b : v) {
    seed = seed * 1103515245 + 12345;
    b = static_cast<uint8_t>(seed >> 16);
  }
  return v;
}

// index and blend go to QXHAL_CreateCompositor on the vector side, and blend also goes into
// QX_RowArgs on the scalar side. clip decides whether either side receives a clip row, and member
// is the scalar row function measured as the peer.
struct Case {
  const char* name;
  int index;
  int blend;
  bool clip;
  QX_RowCompositeFunc member;
};

// Only index-1 cases go through QXHAL_CompositeRowAlphas in Vector; every other index goes through
// QXHAL_CompositeRowDestAlpha. The NoBlend case passes blend -1 to the compositor.
const Case kCases[] = {
    {"Argb2Argb_Normal", 1, 0, false, QX_CompositeRow_Argb2Argb},
    {"Argb2Argb_Multiply", 1, 1, true, QX_CompositeRow_Argb2Argb},
    {"Argb2Argb_SoftLight", 1, 9, false, QX_CompositeRow_Argb2Argb},
    {"Argb2Argb_Hue", 1, 21, false, QX_CompositeRow_Argb2Argb},
    {"Rgb2Argb_Blend_Clip_Screen", 7, 2, true, QX_CompositeRow_Rgb2Argb_Blend_Clip},
    {"Rgb2Argb_NoBlend_Clip", 10, -1, true, QX_CompositeRow_Rgb2Argb_NoBlend_Clip},
};

// The width comes from range(0), which is 640 or 4096 as registered. src and dest hold 4 bytes per
// pixel and clip holds one. dest is composited in place every pass, so later passes work on
// earlier results, exactly as in Scalar.
void Vector(benchmark::State& state, const Case& c) {
  const int width = static_cast<int>(state.range(0));
  std::vector<uint8_t> src = Bytes(static_cast<size_t>(width) * 4, 1),
                       dest = Bytes(static_cast<size_t>(width) * 4, 2);
  const std::vector<uint8_t> clip = Bytes(static_cast<size_t>(width), 3);
  CQXHAL_SIMDContext* comp = QXHAL_CreateCompositor(c.index, c.blend, width, 4, 4, nullptr);
  if (!comp) {
    state.SkipWithError("no compositor");
    return;
  }
  // A null clip is passed when the case has none, matching the null a.clip that Scalar sets.
  const uint8_t* k = c.clip ? clip.data() : nullptr;
  for (auto _ : state) {
    if (c.index == 1) QXHAL_CompositeRowAlphas(comp, src.data(), dest.data(), k, nullptr, nullptr);
    else QXHAL_CompositeRowDestAlpha(comp, src.data(), dest.data(), k, nullptr);
    benchmark::DoNotOptimize(dest.data());
  }
  // The compositor is released and then deleted, the same sequence the deleter in Compositor uses.
  comp->Release();
  delete comp;
  state.SetItemsProcessed(state.iterations() * width);
}

void Scalar(benchmark::State& state, const Case& c) {
  const int width = static_cast<int>(state.range(0));
  std::vector<uint8_t> src = Bytes(static_cast<size_t>(width) * 4, 1),
                       dest = Bytes(static_cast<size_t>(width) * 4, 2);
  const std::vector<uint8_t> clip = Bytes(static_cast<size_t>(width), 3);
  // The buffers are made with the same seeds as in Vector, so both sides start from identical
  // bytes. Only the fields set below are filled for the member.
  QX_RowArgs a;
  a.dest = dest.data();
  a.src = src.data();
  a.width = width;
  a.blend = c.blend;
  a.src_Bpp = 4;
  a.dest_Bpp = 4;
  a.clip = c.clip ? clip.data() : nullptr;
  for (auto _ : state) {
    c.member(a);
    benchmark::DoNotOptimize(dest.data());
  }
  state.SetItemsProcessed(state.iterations() * width);
}

// One kernel over a 4096-value row: best instruction set against the portable reference.
void Kernel(benchmark::State& state, int mode, QXHAL_KernelIsa isa) {
  // A null table means the requested instruction set is unavailable, so the run is skipped rather
  // than timed.
  const QXHAL_KernelTable* table = QXHAL_KernelTableFor(isa);
  if (!table) {
    state.SkipWithError("instruction set missing");
    return;
  }
  // There are 512 lane groups per array. Each input group takes 8 of 16 consecutive bytes: the
  // first 8 go to s and the next 8 to b, while r receives results.
  std::vector<QXHAL_Lanes> s(512), b(512), r(512);
  const std::vector<uint8_t> bytes = Bytes(512 * 16, 9);
  for (size_t i = 0; i < 512; ++i)
    for (int k = 0; k < 8; ++k) {
      s[i].lane[k] = bytes[i * 16 + k];
      b[i].lane[k] = bytes[i * 16 + 8 + k];
    }
  for (auto _ : state) {
    // Separable kernels take two groups of s, b and r per call, giving 256 calls per pass.
    // Non-separable kernels take three groups of each per call.
    if (mode < 12) {
      const QXHAL_SeparableKernel kernel = table->separable[mode];
      for (size_t i = 0; i < 512; i += 2)
        kernel(&s[i], &s[i + 1], &b[i], &b[i + 1], &r[i], &r[i + 1]);
    } else {
      // The registered modes 21 and 24 select entries 0 and 3 of the non-separable table.
      const QXHAL_NonSeparableKernel kernel = table->non_separable[mode - 21];
      for (size_t i = 0; i + 6 <= 512; i += 6)
        kernel(&s[i], &s[i + 1], &s[i + 2], &b[i], &b[i + 1], &b[i + 2], &r[i], &r[i + 1],
               &r[i + 2]);
    }
    benchmark::DoNotOptimize(r.data());
  }
}

// Each mode here is either below 12, which indexes the separable table directly, or 21 and above,
// which is offset by 21 into non_separable.
const int kKernelModes[] = {1, 3, 6, 9, 11, 21, 24};

// The lambda runs during static initialisation, so every benchmark is registered before the
// framework's main lists or runs them. Each Case yields /qx and /peer at widths 640 and 4096, and
// each kernel mode pits the detected instruction set against the portable one.
const bool kRegistered = [] {
  for (const Case& c : kCases) {
    benchmark::RegisterBenchmark((std::string(c.name) + "/qx").c_str(), Vector, c)
        ->Arg(640)
        ->Arg(4096);
    benchmark::RegisterBenchmark((std::string(c.name) + "/peer").c_str(), Scalar, c)
        ->Arg(640)
        ->Arg(4096);
  }
  for (int mode : kKernelModes) {
    const std::string name = "Kernel_mode" + std::to_string(mode);
    benchmark::RegisterBenchmark((name + "/qx").c_str(), Kernel, mode, QXHAL_DetectKernelIsa());
    benchmark::RegisterBenchmark((name + "/peer").c_str(), Kernel, mode, QXHAL_ISA_PORTABLE);
  }
  return true;
}();

// The other families on 1920-pixel rows, each measured against the graphics engine's member,
// against pixman where pixman has the operation (OVER of ARGB onto RGB or ARGB, masks, solid
// fills) and against memcpy of the same bytes for the unblended copies.
constexpr int kRow = 1920;

// Each buffer is sized for kRow pixels with its own seed. src and dest hold 4 bytes per pixel so
// they can serve both 3- and 4-byte formats. The palette has 256 identical entries.
struct FamilyRows {
  std::vector<uint8_t> src = Bytes(kRow * 4, 11), dest = Bytes(kRow * 4, 12);
  std::vector<uint8_t> clip = Bytes(kRow, 13), mask = Bytes(kRow, 14), alpha = Bytes(kRow, 15);
  std::vector<uint32_t> palette = std::vector<uint32_t>(256, 0x00336699u);
};

using RowOp = std::function<void(FamilyRows&)>;

// A fresh FamilyRows is built per benchmark run, but dest is not reset between passes, so each
// pass composites onto the previous one's output.
void RunRows(benchmark::State& state, RowOp setup_and_run) {
  FamilyRows rows;
  for (auto _ : state) {
    setup_and_run(rows);
    benchmark::DoNotOptimize(rows.dest.data());
  }
  state.SetItemsProcessed(state.iterations() * kRow);
}

// A compositor of `index` kept for the whole benchmark, driven by `drive`.
RowOp Compositor(int index, int blend, int src_Bpp, int dest_Bpp,
                 std::function<void(CQXHAL_SIMDContext*, FamilyRows&)> drive) {
  // The shared_ptr owns the context, and its deleter releases and deletes it, skipping null.
  // Copies of the returned op share one context, which is freed when the last copy is destroyed.
  // If creation failed, the op does nothing.
  std::shared_ptr<CQXHAL_SIMDContext> c(
      QXHAL_CreateCompositor(index, blend, kRow, src_Bpp, dest_Bpp, nullptr),
      [](CQXHAL_SIMDContext* p) {
        if (p) {
          p->Release();
          delete p;
        }
      });
  return [c, drive](FamilyRows& r) {
    if (c) drive(c.get(), r);
  };
}

// The arguments are rebuilt on every call. With mask set, src points at the one-byte mask row. The
// mask alpha, colour and gray values are the same numbers mask_row passes to LoadMaskRow. The
// palette's 32-bit entries are passed as bytes.
RowOp Member(QX_RowCompositeFunc member, int blend, int src_Bpp, int dest_Bpp, bool clip,
             bool src_alpha_row, bool palette = false, bool mask = false) {
  return [=](FamilyRows& r) {
    QX_RowArgs a;
    a.dest = r.dest.data();
    a.src = mask ? r.mask.data() : r.src.data();
    a.width = kRow;
    a.blend = blend;
    a.src_Bpp = src_Bpp;
    a.dest_Bpp = dest_Bpp;
    a.clip = clip ? r.clip.data() : nullptr;
    a.src_alpha = src_alpha_row ? r.alpha.data() : nullptr;
    a.palette = palette ? reinterpret_cast<const uint8_t*>(r.palette.data()) : nullptr;
    a.mask_alpha = 200;
    a.mask_color[0] = 10;
    a.mask_color[1] = 20;
    a.mask_color[2] = 30;
    a.mask_gray = 90;
    member(a);
  };
}

// pixman over one row: `op` with a source image (or solid colour), an optional a8 mask and a
// destination, all 1920 x 1 and wrapping the rows' own bytes.
RowOp Pixman(pixman_op_t op, pixman_format_code_t src_format, bool solid, bool with_mask,
             pixman_format_code_t dest_format) {
  // All three images are created and unreferenced inside each call, so pixman's image setup is
  // timed along with the composite. The solid colour uses 16-bit channels.
  return [=](FamilyRows& r) {
    pixman_image_t* src;
    if (solid) {
      const pixman_color_t colour = {0x3000, 0x2000, 0x1000, 0xC800};
      src = pixman_image_create_solid_fill(&colour);
    } else {
      src = pixman_image_create_bits(src_format, kRow, 1, reinterpret_cast<uint32_t*>(r.src.data()),
                                     kRow * 4);
    }
    pixman_image_t* mask =
        with_mask ? pixman_image_create_bits(PIXMAN_a8, kRow, 1,
                                             reinterpret_cast<uint32_t*>(r.mask.data()), kRow)
                  : nullptr;
    // An a8 destination uses one byte per pixel, so its stride is kRow. Every other format here
    // gets kRow × 4, which is enough for r8g8b8's three bytes per pixel.
    const int dest_stride = dest_format == PIXMAN_a8 ? kRow : kRow * 4;
    pixman_image_t* dest = pixman_image_create_bits(
        dest_format, kRow, 1, reinterpret_cast<uint32_t*>(r.dest.data()), dest_stride);
    pixman_image_composite32(op, src, mask, dest, 0, 0, 0, 0, 0, 0, kRow, 1);
    pixman_image_unref(src);
    if (mask) pixman_image_unref(mask);
    pixman_image_unref(dest);
  };
}

// Copies kRow × 4 bytes, the size of the 4-byte destination rows that the copy cases write.
RowOp Memcpy(size_t bytes) {
  return [bytes](FamilyRows& r) { std::memcpy(r.dest.data(), r.src.data(), bytes); };
}

struct FamilyCase {
  const char* name;
  RowOp qx;
  RowOp member;  // null: none
  RowOp pixman;  // null: pixman has no such operation
  RowOp copy;    // null: not an unblended copy
};

// Registers one qx/peer pair for each peer that is present, named after the case and the peer. For
// example, Rgb2Rgb_Copy yields Rgb2Rgb_Copy_vs_member and Rgb2Rgb_Copy_vs_memcpy, both reusing
// c.qx.
void Register(const FamilyCase& c) {
  const std::string name = c.name;
  // pair captures name by reference, which is safe because it is only called within Register.
  auto pair = [&](const char* peer_name, const RowOp& peer) {
    if (!peer) return;
    const std::string area = name + "_vs_" + peer_name;
    benchmark::RegisterBenchmark((area + "/qx").c_str(), RunRows, c.qx);
    benchmark::RegisterBenchmark((area + "/peer").c_str(), RunRows, peer);
  };
  pair("member", c.member);
  pair("pixman", c.pixman);
  pair("memcpy", c.copy);
}

// The drive lambdas are shared by several cases. Each calls the row entry point, or the load, Run
// and store sequence, that matches its compositor's family.
const bool kFamiliesRegistered = [] {
  auto src_alpha = [](CQXHAL_SIMDContext* c, FamilyRows& r) {
    QXHAL_CompositeRowSrcAlpha(c, r.src.data(), r.dest.data(), nullptr, nullptr);
  };
  auto row = [](CQXHAL_SIMDContext* c, FamilyRows& r) {
    QXHAL_CompositeRow(c, r.src.data(), r.dest.data(), r.clip.data());
  };
  auto no_clip = [](CQXHAL_SIMDContext* c, FamilyRows& r) {
    QXHAL_CompositeRowNoClip(c, r.src.data(), r.dest.data());
  };
  auto mask_row = [](CQXHAL_SIMDContext* c, FamilyRows& r) {
    // The mask row is loaded together with the current destination, then Run computes and StoreRow
    // writes the result back into dest.
    c->LoadMaskRow(r.mask.data(), r.dest.data(), nullptr, nullptr, 90, 200, 0, 30, 20, 10);
    c->Run();
    c->StoreRow(r.dest.data());
  };
  // Rect_Fill has no member and is compared only with pixman. The two copy cases are also compared
  // with a memcpy of 4 bytes per pixel.
  const FamilyCase cases[] = {
      {"Argb2Rgb32_Over", Compositor(9, 0, 4, 4, src_alpha),
       Member(QX_CompositeRow_Argb2Rgb_NoBlend, 0, 4, 4, false, false),
       Pixman(PIXMAN_OP_OVER, PIXMAN_a8r8g8b8, false, false, PIXMAN_x8r8g8b8), nullptr},
      {"Argb2Rgb24_Over", Compositor(9, 0, 4, 3, src_alpha),
       Member(QX_CompositeRow_Argb2Rgb_NoBlend, 0, 4, 3, false, false),
       Pixman(PIXMAN_OP_OVER, PIXMAN_a8r8g8b8, false, false, PIXMAN_r8g8b8), nullptr},
      {"Argb2Rgb_Multiply", Compositor(11, 1, 4, 4, src_alpha),
       Member(QX_CompositeRow_Argb2Rgb_Blend, 1, 4, 4, false, false), nullptr, nullptr},
      {"Argb2Rgb_Hue", Compositor(11, 21, 4, 4, src_alpha),
       Member(QX_CompositeRow_Argb2Rgb_Blend, 21, 4, 4, false, false), nullptr, nullptr},
      {"Rgb2Rgb_Clip", Compositor(14, -1, 4, 4, row),
       Member(QX_CompositeRow_Rgb2Rgb_NoBlend_Clip, 0, 4, 4, true, false), nullptr, nullptr},
      {"Rgb2Rgb_Copy", Compositor(12, 0, 4, 4, no_clip),
       Member(QX_CompositeRow_Rgb2Rgb_NoBlend_NoClip, 0, 4, 4, false, false), nullptr,
       Memcpy(kRow * 4)},
      {"Argb2Gray",
       Compositor(28, 0, 4, 1,
                  [](CQXHAL_SIMDContext* c, FamilyRows& r) {
                    QXHAL_CompositeRowSrcAlphaOnly(c, r.src.data(), r.dest.data(), nullptr,
                                                   nullptr);
                  }),
       Member(QX_CompositeRow_Argb2Gray, 0, 4, 1, false, false), nullptr, nullptr},
      {"Argb2Mask",
       Compositor(3, 0, 4, 1,
                  [](CQXHAL_SIMDContext* c, FamilyRows& r) {
                    QXHAL_CompositeRow(c, r.src.data(), r.dest.data(), nullptr);
                  }),
       Member(QX_CompositeRow_Argb2Mask, 0, 4, 1, false, false),
       Pixman(PIXMAN_OP_OVER, PIXMAN_a8r8g8b8, false, false, PIXMAN_a8), nullptr},
      {"ByteMask2Argb", Compositor(43, 0, 1, 4, mask_row),
       Member(QX_CompositeRow_ByteMask2Argb, 0, 1, 4, false, false, false, true),
       Pixman(PIXMAN_OP_OVER, PIXMAN_a8r8g8b8, true, true, PIXMAN_a8r8g8b8), nullptr},
      {"ByteMask2Rgb", Compositor(46, 0, 1, 4, mask_row),
       Member(QX_CompositeRow_ByteMask2Rgb, 0, 1, 4, false, false, false, true),
       Pixman(PIXMAN_OP_OVER, PIXMAN_a8r8g8b8, true, true, PIXMAN_x8r8g8b8), nullptr},
      {"Rect_Fill",
       Compositor(48, 0, 4, 4,
                  [](CQXHAL_SIMDContext* c, FamilyRows& r) {
                    // The colour is a static three-byte array, so it is not rebuilt on each pass.
                    static const uint8_t colour[3] = {10, 20, 30};
                    c->LoadRectRow(colour, r.dest.data(), nullptr, 0, 0, 200);
                    c->Run();
                    c->StoreRowDestAlpha(r.dest.data(), nullptr);
                  }),
       nullptr, Pixman(PIXMAN_OP_OVER, PIXMAN_a8r8g8b8, true, false, PIXMAN_x8r8g8b8), nullptr},
      {"8bppPal2Rgb_Copy",
       Compositor(61, 0, 1, 4,
                  [](CQXHAL_SIMDContext* c, FamilyRows& r) {
                    c->LoadPaletteRgbRow(r.src.data(), r.dest.data(), nullptr, nullptr, nullptr,
                                         r.palette.data(), 0);
                    c->Run();
                    c->StoreRow(r.dest.data());
                  }),
       Member(QX_CompositeRow_8bppPal2Rgb, 0, 1, 4, false, false, true), nullptr, Memcpy(kRow * 4)},
  };
  // Each case registers between one and three pairs, depending on which peers are non-null.
  for (const FamilyCase& c : cases) Register(c);
  return true;
}();

// ARGB over ARGB and over 32-bit RGB on 1920-pixel rows, beside pixman's OVER and the graphics
// engine's members, with two kinds of source alpha: "aa" rows of antialiased shapes (long
// opaque and transparent spans joined by short ramps) and "random" alpha in every pixel. In the
// "_Member_vs_qx" areas the member stands on the qx side, so the ratio reads member time over
// vector time (the goal keeps it within 2).
void SetSourceAlpha(FamilyRows& r, bool antialiased) {
  // Only the alpha byte of each src pixel changes; the colour bytes keep their seed-11 values. In
  // random mode, each alpha comes from the seed-21 noise.
  const std::vector<uint8_t> noise = Bytes(kRow, 21);
  if (!antialiased) {
    for (int i = 0; i < kRow; ++i)
      r.src[static_cast<size_t>(i) * 4 + 3] = noise[static_cast<size_t>(i)];
    return;
  }
  // Antialiased rows alternate spans of 20 + noise % 180 pixels (20 to 199), starting transparent.
  // After a transparent span come edge alphas 85 and 165; after an opaque span come 170 and 90.
  int i = 0, span = 0;
  bool opaque = false;
  while (i < kRow) {
    const int length = 20 + noise[static_cast<size_t>(span++) % kRow] % 180;
    for (int k = 0; k < length && i < kRow; ++k, ++i)
      r.src[static_cast<size_t>(i) * 4 + 3] = opaque ? 255 : 0;
    // Two edge pixels of partial coverage between spans.
    for (int k = 0; k < 2 && i < kRow; ++k, ++i)
      r.src[static_cast<size_t>(i) * 4 + 3] =
          static_cast<uint8_t>(opaque ? 170 - 80 * k : 85 + 80 * k);
    opaque = !opaque;
  }
}

// dest is snapshotted once after the alpha is set, and the restoring memcpy sits inside the timed
// loop on both sides.
void RunAlphaRows(benchmark::State& state, RowOp op, bool antialiased) {
  FamilyRows rows;
  SetSourceAlpha(rows, antialiased);
  const std::vector<uint8_t> start = rows.dest;
  for (auto _ : state) {
    // Every pass starts from the same destination, so that repeated passes do not drift every
    // destination alpha to 255; the copy is the same for both sides.
    std::memcpy(rows.dest.data(), start.data(), start.size());
    op(rows);
    benchmark::DoNotOptimize(rows.dest.data());
  }
  state.SetItemsProcessed(state.iterations() * kRow);
}

const bool kOverRegistered = [] {
  auto alphas = [](CQXHAL_SIMDContext* c, FamilyRows& r) {
    QXHAL_CompositeRowAlphas(c, r.src.data(), r.dest.data(), nullptr, nullptr, nullptr);
  };
  auto src_alpha = [](CQXHAL_SIMDContext* c, FamilyRows& r) {
    QXHAL_CompositeRowSrcAlpha(c, r.src.data(), r.dest.data(), nullptr, nullptr);
  };
  struct OverCase {
    const char* area;
    RowOp qx, peer;
  };
  const OverCase cases[] = {
      {"Argb2Argb_Over_vs_pixman", Compositor(1, 0, 4, 4, alphas),
       Pixman(PIXMAN_OP_OVER, PIXMAN_a8r8g8b8, false, false, PIXMAN_a8r8g8b8)},
      {"Argb2Rgb32_Over_vs_pixman", Compositor(9, 0, 4, 4, src_alpha),
       Pixman(PIXMAN_OP_OVER, PIXMAN_a8r8g8b8, false, false, PIXMAN_x8r8g8b8)},
      {"Argb2Argb_Member_vs_qx", Member(QX_CompositeRow_Argb2Argb, 0, 4, 4, false, false),
       Compositor(1, 0, 4, 4, alphas)},
      {"Argb2Rgb32_Member_vs_qx", Member(QX_CompositeRow_Argb2Rgb_NoBlend, 0, 4, 4, false, false),
       Compositor(9, 0, 4, 4, src_alpha)},
  };
  // Each case is registered for both alpha kinds on each side. For example, this gives
  // Argb2Argb_Over_vs_pixman/qx/aa and Argb2Argb_Over_vs_pixman/peer/random.
  for (const OverCase& c : cases)
    for (bool aa : {true, false}) {
      const std::string arg = aa ? "/aa" : "/random";
      benchmark::RegisterBenchmark((std::string(c.area) + "/qx" + arg).c_str(), RunAlphaRows, c.qx,
                                   aa);
      benchmark::RegisterBenchmark((std::string(c.area) + "/peer" + arg).c_str(), RunAlphaRows,
                                   c.peer, aa);
    }
  return true;
}();

}  // namespace
