// AES-256-GCM over content that passes in chunks, giving byte for byte what one call over the
// whole content gives (nonce | ciphertext | tag stays the stored form). The processor's AES and
// carry-less multiply instructions do the work where it has them; elsewhere Windows' CNG with
// chained calls, where those calls chain correctly.
#ifndef SEALSUITE_SEALCORE_GCM_STREAM_H
#define SEALSUITE_SEALCORE_GCM_STREAM_H

#include <cstddef>
#include <memory>
#include <string>

namespace sealcore {

class GcmStream {
 public:
  // key: 32 bytes, nonce: 12 bytes; associated is authenticated with the content. Decrypting,
  // expectedTag is the stored tag, checked by Finish. Null when neither way is available.
  static std::unique_ptr<GcmStream> Start(const std::string& key, const std::string& nonce,
                                          const std::string& associated, bool encrypt,
                                          const std::string& expectedTag = {});
  virtual ~GcmStream() = default;

  // Every chunk but the last holds a multiple of 16 bytes; out may be in.
  virtual bool Update(const unsigned char* in, size_t size, unsigned char* out, bool last) = 0;
  // Encrypting: the tag; decrypting: true only when the content matches the expected tag.
  virtual bool Finish(std::string& tag) = 0;
};

constexpr size_t kGcmBlockBytes = 16;

}  // namespace sealcore

#endif
