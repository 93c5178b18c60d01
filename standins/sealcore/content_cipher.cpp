#include "content_cipher.h"

#include <windows.h>
#include <bcrypt.h>
#include <wincrypt.h>

#include <limits>

namespace sealcore {
namespace {

bool Succeeded(NTSTATUS status) { return status >= 0; }

class AesGcmKey {
 public:
  explicit AesGcmKey(const std::string& key) {
    if (key.size() != kContentKeyBytes) return;
    if (!Succeeded(BCryptOpenAlgorithmProvider(&algorithm_, BCRYPT_AES_ALGORITHM, nullptr, 0))) return;
    if (!Succeeded(BCryptSetProperty(algorithm_, BCRYPT_CHAINING_MODE,
                                     reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(BCRYPT_CHAIN_MODE_GCM)),
                                     sizeof(BCRYPT_CHAIN_MODE_GCM), 0)))
      return;
    BCryptGenerateSymmetricKey(algorithm_, &key_, nullptr, 0,
                               reinterpret_cast<PUCHAR>(const_cast<char*>(key.data())),
                               static_cast<ULONG>(key.size()), 0);
  }
  ~AesGcmKey() {
    if (key_) BCryptDestroyKey(key_);
    if (algorithm_) BCryptCloseAlgorithmProvider(algorithm_, 0);
  }
  AesGcmKey(const AesGcmKey&) = delete;
  AesGcmKey& operator=(const AesGcmKey&) = delete;
  BCRYPT_KEY_HANDLE get() const { return key_; }

 private:
  BCRYPT_ALG_HANDLE algorithm_ = nullptr;
  BCRYPT_KEY_HANDLE key_ = nullptr;
};

PUCHAR Bytes(const std::string& text) { return reinterpret_cast<PUCHAR>(const_cast<char*>(text.data())); }

// The GCM parameters of one call; nonce, tag and associated must outlive it.
BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO GcmInfo(const std::string& nonce, const std::string& tag,
                                              const std::string& associated) {
  BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info;
  BCRYPT_INIT_AUTH_MODE_INFO(info);
  info.pbNonce = Bytes(nonce);
  info.cbNonce = kNonceBytes;
  info.pbTag = Bytes(tag);
  info.cbTag = kTagBytes;
  info.pbAuthData = Bytes(associated);
  info.cbAuthData = static_cast<ULONG>(associated.size());
  return info;
}

constexpr size_t kMaxContent = std::numeric_limits<ULONG>::max() - kNonceBytes - kTagBytes;

}  // namespace

bool RandomBytes(std::string& out, size_t count) {
  out.assign(count, '\0');
  return Succeeded(BCryptGenRandom(nullptr, Bytes(out), static_cast<ULONG>(count), BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

bool SealContent(const std::string& key, const std::string& plain, const std::string& associated,
                 std::string& sealed) {
  if (plain.size() > kMaxContent || associated.size() > kMaxContent) return false;
  AesGcmKey aes(key);
  std::string nonce;
  if (!aes.get() || !RandomBytes(nonce, kNonceBytes)) return false;
  std::string tag(kTagBytes, '\0');
  std::string cipher(plain.size(), '\0');
  BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info = GcmInfo(nonce, tag, associated);
  ULONG written = 0;
  if (!Succeeded(BCryptEncrypt(aes.get(), Bytes(plain), static_cast<ULONG>(plain.size()), &info, nullptr, 0,
                               Bytes(cipher), static_cast<ULONG>(cipher.size()), &written, 0)) ||
      written != cipher.size())
    return false;
  sealed = nonce + cipher + tag;
  return true;
}

bool OpenContent(const std::string& key, const std::string& sealed, const std::string& associated,
                 std::string& plain) {
  if (sealed.size() < kNonceBytes + kTagBytes || sealed.size() > kMaxContent || associated.size() > kMaxContent)
    return false;
  AesGcmKey aes(key);
  if (!aes.get()) return false;
  std::string nonce = sealed.substr(0, kNonceBytes);
  std::string tag = sealed.substr(sealed.size() - kTagBytes);
  std::string cipher = sealed.substr(kNonceBytes, sealed.size() - kNonceBytes - kTagBytes);
  std::string out(cipher.size(), '\0');
  BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info = GcmInfo(nonce, tag, associated);
  ULONG written = 0;
  if (!Succeeded(BCryptDecrypt(aes.get(), Bytes(cipher), static_cast<ULONG>(cipher.size()), &info, nullptr, 0,
                               Bytes(out), static_cast<ULONG>(out.size()), &written, 0)) ||
      written != out.size())
    return false;
  plain = std::move(out);
  return true;
}

bool ProtectKey(const std::string& key, std::string& blob) {
  DATA_BLOB in{static_cast<DWORD>(key.size()), Bytes(key)};
  DATA_BLOB out{};
  if (!CryptProtectData(&in, L"sealcore content key", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
    return false;
  blob.assign(reinterpret_cast<const char*>(out.pbData), out.cbData);
  LocalFree(out.pbData);
  return true;
}

bool UnprotectKey(const std::string& blob, std::string& key) {
  DATA_BLOB in{static_cast<DWORD>(blob.size()), Bytes(blob)};
  DATA_BLOB out{};
  if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) return false;
  key.assign(reinterpret_cast<const char*>(out.pbData), out.cbData);
  SecureZeroMemory(out.pbData, out.cbData);
  LocalFree(out.pbData);
  return key.size() == kContentKeyBytes;
}

std::string ToHex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (unsigned char byte : bytes) {
    hex += digits[byte >> 4];
    hex += digits[byte & 15];
  }
  return hex;
}

bool FromHex(const std::string& hex, std::string& bytes) {
  if (hex.size() % 2 != 0) return false;
  auto value = [](char ch) -> int {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int high = value(hex[i]);
    const int low = value(hex[i + 1]);
    if (high < 0 || low < 0) return false;
    out += static_cast<char>(high * 16 + low);
  }
  bytes = std::move(out);
  return true;
}

}  // namespace sealcore
