// The libtiff that the Windows builds link has no memory functions of its own: every block it
// holds must come from, and go back to, the engine's memory manager.
#include <gtest/gtest.h>

#include "base/memory_manager.h"
#include "base/memory_stream.h"
#include "codec/tests/engine_memory_watch.h"
#include "codec/tests/fixtures.h"
#include "codec/tiff_module.h"
#include "graphics/dib_bitmap.h"

namespace {

using codec_test::Bytes;

Bytes Fixture(const char* name) {
  Bytes data;
  codec_test::ReadFile(codec_test::FixturePath(name), &data);
  return data;
}

CQX_MemoryStream* OpenBytes(const Bytes& data) {
  return new CQX_MemoryStream(const_cast<uint8_t*>(data.data()), static_cast<int>(data.size()),
                              false, nullptr);
}

TEST(TiffMemory, LibtiffTakesAndReturnsItsBlocksThroughTheEngine) {
  const Bytes data = Fixture("rgb_tiff_lzw.tif");
  ASSERT_FALSE(data.empty());
  CQX_MemoryStream* stream = OpenBytes(data);
  CCodec_TiffModule module;
  {
    codec_test::EngineMemoryWatch watch;
    const size_t before = watch.blocks();
    CCodec_TiffContext* context = module.CreateDecoder(static_cast<IQX_FileRead*>(stream));
    ASSERT_NE(context, nullptr);
    // The module's own context is one block; libtiff's handle and directory are the others.
    EXPECT_GT(watch.blocks(), before + 1);
    uint32_t width = 0, height = 0, components = 0;
    uint16_t bits = 0;
    ASSERT_EQ(module.LoadFrameInfo(context, 0, &width, &height, &components, &bits, nullptr), 1);
    {
      CQX_DIBitmap bitmap;
      ASSERT_TRUE(bitmap.Create(static_cast<int>(width), static_cast<int>(height), QX_DIB_Argb));
      const size_t with_bitmap = watch.held();
      watch.ResetPeak();
      ASSERT_EQ(module.Decode(context, &bitmap), 1);
      // libtiff's strip buffer and LZW state, while it decodes.
      EXPECT_GT(watch.peak(), with_bitmap);
    }
    module.DestroyDecoder(context);
    // Everything libtiff took went back through the engine, none of it to the runtime's heap.
    EXPECT_EQ(watch.blocks(), before);
  }
  stream->Release();
}

// The system allocator's first requests succeed, then every one fails.
int gRequestsLeft = 0;
QX_SystemAllocator* gRealAllocator = nullptr;

void* AllocateWhileRequestsLeft(QX_SystemAllocator*, QX_SIZE size, QX_DWORD flags) {
  if (gRequestsLeft <= 0) return nullptr;
  --gRequestsLeft;
  return gRealAllocator->Allocate(gRealAllocator, size, flags);
}

TEST(TiffMemory, WhenTheEngineHasNoMemoryLibtiffHasNone) {
  const Bytes data = Fixture("rgb_tiff_lzw.tif");
  ASSERT_FALSE(data.empty());
  CQX_MemoryStream* stream = OpenBytes(data);
  CCodec_TiffModule module;
  QX_MemoryManager* manager = QX_GetDefaultMemoryManager();
  QX_SystemAllocator* saved = manager->system;
  QX_SystemAllocator failing = *saved;
  failing.Allocate = AllocateWhileRequestsLeft;
  gRealAllocator = saved;
  // One request for the module's context; libtiff's handle is the next.
  gRequestsLeft = 1;
  manager->system = &failing;
  CCodec_TiffContext* context = module.CreateDecoder(static_cast<IQX_FileRead*>(stream));
  manager->system = saved;
  EXPECT_EQ(context, nullptr);
  EXPECT_EQ(gRequestsLeft, 0);
  if (context) module.DestroyDecoder(context);
  stream->Release();
}

}  // namespace
