// Stand-in for the vendor's envelope library. It opens only messages of its own test form,
// "STANDIN-P7:" followed by the content, and refuses everything else (a real PKCS #7 message
// among them), so that tests can drive the engine's success and refusal paths.
#include <cstdlib>
#include <cstring>

namespace {

const char kPrefix[] = "STANDIN-P7:";
constexpr int kPrefixLength = sizeof(kPrefix) - 1;

}  // namespace

// 0 with a new buffer (freed by CryptoFree) and its length; non-zero when the message is refused.
extern "C" __declspec(dllexport) int DecodeRSAP7EnvelopedData(const unsigned char* message,
                                                              int length, unsigned char** out,
                                                              int* out_length) {
  if (!message || !out || !out_length || length < kPrefixLength ||
      std::memcmp(message, kPrefix, kPrefixLength) != 0) {
    return 1;
  }
  const int content = length - kPrefixLength;
  auto* buffer = static_cast<unsigned char*>(std::malloc(content > 0 ? content : 1));
  if (!buffer) return 2;
  std::memcpy(buffer, message + kPrefixLength, static_cast<size_t>(content));
  *out = buffer;
  *out_length = content;
  return 0;
}

extern "C" __declspec(dllexport) void CryptoFree(void* buffer) { std::free(buffer); }
