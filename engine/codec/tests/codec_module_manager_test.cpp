/*
 * Checks that a manager from Create hands out every codec module, that two managers keep separate
 * module instances with separate error state, and that a decoder made from a module keeps working
 * after its manager is destroyed.
 */
#include "codec/codec_module_manager.h"

#include <gtest/gtest.h>

namespace {

TEST(CodecModuleManager, EveryModulePresent) {
  CCodec_ModuleManager* manager = CCodec_ModuleManager::Create();
  ASSERT_NE(manager, nullptr);
  EXPECT_NE(manager->GetBasicModule(), nullptr);
  EXPECT_NE(manager->GetFlateModule(), nullptr);
  EXPECT_NE(manager->GetPngModule(), nullptr);
  EXPECT_NE(manager->GetFaxModule(), nullptr);
  EXPECT_NE(manager->GetJpegModule(), nullptr);
  EXPECT_NE(manager->GetJpxModule(), nullptr);
  EXPECT_NE(manager->GetJbig2Module(), nullptr);
  EXPECT_NE(manager->GetIccModule(), nullptr);
  EXPECT_NE(manager->GetGifModule(), nullptr);
  EXPECT_NE(manager->GetBmpModule(), nullptr);
  EXPECT_NE(manager->GetTiffModule(), nullptr);
  CCodec_ModuleManager::Destroy(manager);
  // Destroy must accept null; a crash here fails the test.
  CCodec_ModuleManager::Destroy(nullptr);
}

TEST(CodecModuleManager, TwoManagersShareNothing) {
  CCodec_ModuleManager* first = CCodec_ModuleManager::Create();
  CCodec_ModuleManager* second = CCodec_ModuleManager::Create();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first->GetPngModule(), second->GetPngModule());
  EXPECT_NE(first->GetIccModule(), second->GetIccModule());
  const uint8_t not_png[16] = {'G', 'I', 'F', '8', '9', 'a'};
  EXPECT_EQ(first->GetPngModule()->CreateDecoder(not_png, sizeof(not_png), nullptr), nullptr);
  EXPECT_STREQ(first->GetPngModule()->GetLastError(), "Not A PNG File");
  // Only the first manager's PNG module saw the failed decoder, so the second one's last error
  // stays empty.
  EXPECT_STREQ(second->GetPngModule()->GetLastError(), "");
  CCodec_ModuleManager::Destroy(first);
  CCodec_ModuleManager::Destroy(second);
}

TEST(CodecModuleManager, DecoderOutlivesItsManager) {
  CCodec_ModuleManager* manager = CCodec_ModuleManager::Create();
  ASSERT_NE(manager, nullptr);
  // In run-length data a length byte of 249 repeats the next byte 257 − 249 = 8 times, enough for
  // two rows of four bytes of 3, and 128 ends the data.
  const uint8_t data[] = {static_cast<uint8_t>(257 - 8), 3, 128};
  ICodec_ScanlineDecoder* decoder =
      manager->GetBasicModule()->CreateRunLengthDecoder(data, sizeof(data), 4, 2, 1, 8);
  CCodec_ModuleManager::Destroy(manager);
  ASSERT_NE(decoder, nullptr);
  EXPECT_EQ(decoder->GetScanline(1)[3], 3);
  delete decoder;
}

}  // namespace
