/*
 * Checks QX_SHA1 against known vectors and fixture digests, and checks that the streaming Start,
 * Update and Finish calls agree with the one-shot call.
 */
#include "pdf/sha1.h"

#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace {

// Hashes the whole string in one call and returns the 20-byte digest as hex.
std::string Digest(const std::string& data) {
  uint8_t digest[20];
  QX_SHA1(reinterpret_cast<const uint8_t*>(data.data()), static_cast<uint32_t>(data.size()),
          digest);
  return Hex(digest, 20);
}

TEST(Sha1, PublishedVectors) {
  const struct {
    std::string input;
    const char* digest;
  } cases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  // On failure only the input's size is printed, keeping the million-byte case readable.
  for (const auto& c : cases) EXPECT_EQ(Digest(c.input), c.digest) << c.input.size();
}

// Padding crosses a block boundary at 56 bytes; the Python digests cover the sizes around it.
TEST(Sha1, MatchesPythonHashlib) {
  // Each manifest line is a fixture id, a space, and the expected hex digest; the id names a .bin
  // file.
  const auto lines = FixtureLines("sha1/manifest.txt");
  ASSERT_FALSE(lines.empty());
  for (const std::string& line : lines) {
    const std::string id = line.substr(0, line.find(' '));
    const std::string expected = line.substr(line.find(' ') + 1);
    EXPECT_EQ(Digest(ReadFixture("sha1/" + id + ".bin")), expected) << id;
  }
}

TEST(Sha1, PiecesGiveTheDigestOfTheWhole) {
  std::string data;
  // Byte values wrap modulo 256, giving 1000 varied bytes.
  for (int i = 0; i < 1000; ++i) data += static_cast<char>(i * 31 + 7);
  const std::string whole = Digest(data);
  // One-byte and 63-byte pieces straddle 64-byte block boundaries; 64-byte pieces match them.
  for (uint32_t piece : {1u, 63u, 64u}) {
    QX_SHA1Context context;
    QX_SHA1Start(&context);
    for (size_t at = 0; at < data.size(); at += piece) {
      const uint32_t n = static_cast<uint32_t>(std::min<size_t>(piece, data.size() - at));
      QX_SHA1Update(&context, reinterpret_cast<const uint8_t*>(data.data()) + at, n);
    }
    uint8_t digest[20];
    QX_SHA1Finish(&context, digest);
    EXPECT_EQ(Hex(digest, 20), whole) << piece;
  }
}

}  // namespace
