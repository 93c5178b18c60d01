#include "pdf/envelope_decryptor.h"

#include <gtest/gtest.h>

#include <string>

#include "base/memory_stream.h"

#ifdef _WIN32
#include <windows.h>
#endif
#include "test_support.h"

namespace {

#ifdef _WIN32
// Wine imports the PFX and finds the key, but its message decryption cannot use the key it
// hands out; only real Windows opens the message.
bool RunningUnderWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
}
#endif

// The vendor libraries are absent and the user's store holds no key for the message.
TEST(Envelope, FailsCleanlyWithoutAKey) {
  const std::string message = ReadFixture("envelope/message.p7");
  ASSERT_FALSE(message.empty());
  uint8_t out[32] = {0x5A};
  uint32_t length = sizeof out;
  EXPECT_EQ(QX_DecryptEnvelope(reinterpret_cast<const uint8_t*>(message.data()),
                               static_cast<uint32_t>(message.size()), out, &length),
            0);
  EXPECT_EQ(out[0], 0x5A);
  const uint8_t garbage[5] = {1, 2, 3, 4, 5};
  EXPECT_EQ(QX_DecryptEnvelope(garbage, sizeof garbage, out, &length), 0);
}

TEST(Envelope, PfxKeyOpensTheMessage) {
  std::string pfx = ReadFixture("envelope/user.pfx");
  const std::string message = ReadFixture("envelope/message.p7");
  ASSERT_FALSE(pfx.empty());
  auto* stream = new CQX_MemoryStream(&pfx[0], static_cast<int>(pfx.size()), false, nullptr);
  uint8_t out[64] = {};
  uint32_t length = sizeof out;
  const int result =
      QX_DecryptEnvelopeWithPfx(stream, "secret", reinterpret_cast<const uint8_t*>(message.data()),
                                static_cast<uint32_t>(message.size()), out, &length);
  uint32_t wrong_length = sizeof out;
  const int wrong =
      QX_DecryptEnvelopeWithPfx(stream, "wrong", reinterpret_cast<const uint8_t*>(message.data()),
                                static_cast<uint32_t>(message.size()), out, &wrong_length);
  stream->Release();
  EXPECT_EQ(wrong, 0);
#ifdef _WIN32
  if (RunningUnderWine()) GTEST_SKIP() << "Wine cannot decrypt with an imported key";
  ASSERT_EQ(result, 1);
  // The store path fetches at most 24 bytes of content.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), length), "twenty-byte content!");
#else
  EXPECT_EQ(result, 0);
#endif
}

}  // namespace
