// AES-256-GCM through Windows' CNG for protected content, and the user's data protection for the
// content keys that the local store keeps (no key is ever stored in clear). CNG is loaded at run
// time: without it (Windows XP) content can be neither sealed nor opened.
#ifndef SEALSUITE_SEALCORE_CONTENT_CIPHER_H
#define SEALSUITE_SEALCORE_CONTENT_CIPHER_H

#include "gcm_stream.h"

#include <memory>
#include <string>

#include "hex_text.h"

namespace sealcore {

constexpr size_t kContentKeyBytes = 32;
constexpr size_t kNonceBytes = 12;
constexpr size_t kTagBytes = 16;

// False where Windows has no CNG.
bool ContentCipherAvailable();

bool RandomBytes(std::string& out, size_t count);

// sealed = nonce | ciphertext | tag; associated binds the policy to the content.
bool SealContent(const std::string& key, const std::string& plain, const std::string& associated,
                 std::string& sealed);
bool OpenContent(const std::string& key, const std::string& sealed, const std::string& associated,
                 std::string& plain);

// GCM through CNG's chained calls; null without CNG or where chained calls do not give what one
// call gives (some emulations restart the counter at every call).
std::unique_ptr<GcmStream> StartCngGcmStream(const std::string& key, const std::string& nonce,
                                             const std::string& associated, bool encrypt,
                                             const std::string& expectedTag);

bool ProtectKey(const std::string& key, std::string& blob);
bool UnprotectKey(const std::string& blob, std::string& key);

}  // namespace sealcore

#endif
