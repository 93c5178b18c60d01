// The envelope through the vendor's libraries, here our stand-ins built beside this program: the
// decrypted content reaches the caller only when it fits the caller's buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "pdf/envelope_decryptor.h"
#include "test_support.h"

namespace {

int Decrypt(const std::string& message, uint8_t* out, uint32_t* length) {
  return QX_DecryptEnvelope(reinterpret_cast<const uint8_t*>(message.data()),
                            static_cast<uint32_t>(message.size()), out, length);
}

TEST(EnvelopeVendor, OpensAMessageTheLibraryDecrypts) {
  uint8_t out[64] = {};
  uint32_t length = sizeof out;
  ASSERT_EQ(Decrypt("STANDIN-P7:twenty-byte content!", out, &length), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), length), "twenty-byte content!");
}

TEST(EnvelopeVendor, ContentLongerThanTheBufferIsRefusedUntouched) {
  uint8_t out[8];
  std::memset(out, 0x5A, sizeof out);
  uint32_t length = sizeof out;
  EXPECT_EQ(Decrypt("STANDIN-P7:twenty-byte content!", out, &length), 0);
  EXPECT_EQ(length, sizeof out);
  for (uint8_t byte : out) EXPECT_EQ(byte, 0x5A);
  // Exactly the buffer's size fits.
  length = 5;
  EXPECT_EQ(Decrypt("STANDIN-P7:12345", out, &length), 1);
  EXPECT_EQ(length, 5u);
}

// With both libraries present their answer is final: a message they refuse is not retried
// through the system's key store.
TEST(EnvelopeVendor, AMessageTheLibraryRefusesFails) {
  const std::string message = ReadFixture("envelope/message.p7");
  ASSERT_FALSE(message.empty());
  uint8_t out[32] = {};
  uint32_t length = sizeof out;
  EXPECT_EQ(Decrypt(message, out, &length), 0);
}

}  // namespace
