/*
 * Seals and opens content with AES-GCM through CNG, streams GCM over chunks, draws random bytes
 * and wraps the content key with DPAPI. CNG entry points are resolved once into a shared table,
 * and each operation opens its own algorithm and key handles through AesGcmKey, which frees them
 * at scope end. Sealed content is laid out as nonce, ciphertext and tag, and the associated data
 * must be the same when opening as when sealing. Streaming is offered only after a one-time check
 * that chained CNG calls give the same output as a single call.
 */
#include "content_cipher.h"

#include <windows.h>
#include <bcrypt.h>
#include <wincrypt.h>

#include <limits>

namespace sealcore {
namespace {

// NTSTATUS values that are zero or positive count as success.
bool Succeeded(NTSTATUS status) { return status >= 0; }

// Windows' CNG (bcrypt.dll) came with Vista: it is loaded when first needed, from the system folder
// only, so that the library and the programs that link it still start on XP.
struct CngFunctions {
  decltype(&BCryptOpenAlgorithmProvider) openAlgorithmProvider = nullptr;
  decltype(&BCryptCloseAlgorithmProvider) closeAlgorithmProvider = nullptr;
  decltype(&BCryptSetProperty) setProperty = nullptr;
  decltype(&BCryptGenerateSymmetricKey) generateSymmetricKey = nullptr;
  decltype(&BCryptDestroyKey) destroyKey = nullptr;
  decltype(&BCryptEncrypt) encrypt = nullptr;
  decltype(&BCryptDecrypt) decrypt = nullptr;
  decltype(&BCryptGenRandom) genRandom = nullptr;
  bool complete = false;
};

template <typename Function>
bool Resolve(HMODULE module, const char* name, Function& function) {
  function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  return function != nullptr;
}

CngFunctions LoadCng() {
  CngFunctions cng;
  wchar_t folder[MAX_PATH];
  // A length of MAX_PATH or more means the folder did not fit the buffer.
  const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return cng;
  const HMODULE module = LoadLibraryW((std::wstring(folder, length) + L"\\bcrypt.dll").c_str());
  if (!module) return cng;
  // The table is complete only when all eight names resolve; the && stops at the first missing
  // one.
  cng.complete = Resolve(module, "BCryptOpenAlgorithmProvider", cng.openAlgorithmProvider) &&
                 Resolve(module, "BCryptCloseAlgorithmProvider", cng.closeAlgorithmProvider) &&
                 Resolve(module, "BCryptSetProperty", cng.setProperty) &&
                 Resolve(module, "BCryptGenerateSymmetricKey", cng.generateSymmetricKey) &&
                 Resolve(module, "BCryptDestroyKey", cng.destroyKey) &&
                 Resolve(module, "BCryptEncrypt", cng.encrypt) &&
                 Resolve(module, "BCryptDecrypt", cng.decrypt) &&
                 Resolve(module, "BCryptGenRandom", cng.genRandom);
  return cng;
}

// Null where Windows lacks CNG; the library keeps it loaded for the life of the process.
const CngFunctions* Cng() {
  // Loaded once per process; an incomplete table makes every caller treat CNG as absent.
  static const CngFunctions cng = LoadCng();
  return cng.complete ? &cng : nullptr;
}

class AesGcmKey {
 public:
  // Any failure leaves key_ null, which get() reports, and the destructor frees only what was
  // opened. A key of the wrong length fails before CNG is touched.
  AesGcmKey(const CngFunctions& cng, const std::string& key) : cng_(cng) {
    if (key.size() != kContentKeyBytes) return;
    if (!Succeeded(cng_.openAlgorithmProvider(&algorithm_, BCRYPT_AES_ALGORITHM, nullptr, 0)))
      return;
    if (!Succeeded(
            cng_.setProperty(algorithm_, BCRYPT_CHAINING_MODE,
                             reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(BCRYPT_CHAIN_MODE_GCM)),
                             sizeof(BCRYPT_CHAIN_MODE_GCM), 0)))
      return;
    cng_.generateSymmetricKey(algorithm_, &key_, nullptr, 0,
                              reinterpret_cast<PUCHAR>(const_cast<char*>(key.data())),
                              static_cast<ULONG>(key.size()), 0);
  }
  ~AesGcmKey() {
    if (key_) cng_.destroyKey(key_);
    if (algorithm_) cng_.closeAlgorithmProvider(algorithm_, 0);
  }
  AesGcmKey(const AesGcmKey&) = delete;
  AesGcmKey& operator=(const AesGcmKey&) = delete;
  BCRYPT_KEY_HANDLE get() const { return key_; }

 private:
  // Refers to the static table from Cng(), which lives for the whole process.
  const CngFunctions& cng_;
  BCRYPT_ALG_HANDLE algorithm_ = nullptr;
  BCRYPT_KEY_HANDLE key_ = nullptr;
};

PUCHAR Bytes(const std::string& text) {
  return reinterpret_cast<PUCHAR>(const_cast<char*>(text.data()));
}

// The GCM parameters of one call; nonce, tag and associated must outlive it.
BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO GcmInfo(const std::string& nonce, const std::string& tag,
                                              const std::string& associated) {
  // The info holds pointers into the caller's strings. On encryption CNG writes the tag into the
  // tag buffer, and on decryption it compares against it.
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

// Keeps plain, associated and sealed sizes, nonce and tag included, within the ULONG lengths that
// CNG takes.
constexpr size_t kMaxContent = std::numeric_limits<ULONG>::max() - kNonceBytes - kTagBytes;

// XP's CryptoAPI generator, where CNG is missing.
bool CryptoApiRandom(std::string& out) {
  HCRYPTPROV provider = 0;
  // A verify context needs no key container, and CRYPT_SILENT rules out any prompt.
  if (!CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_FULL,
                            CRYPT_VERIFYCONTEXT | CRYPT_SILENT))
    return false;
  const bool filled = CryptGenRandom(provider, static_cast<DWORD>(out.size()), Bytes(out)) != FALSE;
  CryptReleaseContext(provider, 0);
  return filled;
}

}  // namespace

bool ContentCipherAvailable() { return Cng() != nullptr; }

bool RandomBytes(std::string& out, size_t count) {
  // Counts beyond ULONG cannot be passed to either generator. After a false return, out may hold
  // count zero bytes, so only the return value tells success.
  if (count > std::numeric_limits<ULONG>::max()) return false;
  out.assign(count, '\0');
  if (const CngFunctions* cng = Cng())
    return Succeeded(cng->genRandom(nullptr, Bytes(out), static_cast<ULONG>(count),
                                    BCRYPT_USE_SYSTEM_PREFERRED_RNG));
  return CryptoApiRandom(out);
}

bool SealContent(const std::string& key, const std::string& plain, const std::string& associated,
                 std::string& sealed) {
  const CngFunctions* cng = Cng();
  if (!cng || plain.size() > kMaxContent || associated.size() > kMaxContent) return false;
  AesGcmKey aes(*cng, key);
  std::string nonce;
  // A new random nonce for each seal, so one key never reuses a nonce through this path.
  if (!aes.get() || !RandomBytes(nonce, kNonceBytes)) return false;
  std::string tag(kTagBytes, '\0');
  std::string cipher(plain.size(), '\0');
  BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info = GcmInfo(nonce, tag, associated);
  ULONG written = 0;
  if (!Succeeded(cng->encrypt(aes.get(), Bytes(plain), static_cast<ULONG>(plain.size()), &info,
                              nullptr, 0, Bytes(cipher), static_cast<ULONG>(cipher.size()),
                              &written, 0)) ||
      written != cipher.size())
    return false;
  // Example: 10 plain bytes give kNonceBytes + 10 + kTagBytes sealed bytes, which OpenContent
  // splits back in the same order.
  sealed = nonce + cipher + tag;
  return true;
}

bool OpenContent(const std::string& key, const std::string& sealed, const std::string& associated,
                 std::string& plain) {
  const CngFunctions* cng = Cng();
  if (!cng || sealed.size() < kNonceBytes + kTagBytes || sealed.size() > kMaxContent ||
      associated.size() > kMaxContent)
    return false;
  AesGcmKey aes(*cng, key);
  if (!aes.get()) return false;
  std::string nonce = sealed.substr(0, kNonceBytes);
  std::string tag = sealed.substr(sealed.size() - kTagBytes);
  std::string cipher = sealed.substr(kNonceBytes, sealed.size() - kNonceBytes - kTagBytes);
  std::string out(cipher.size(), '\0');
  BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info = GcmInfo(nonce, tag, associated);
  ULONG written = 0;
  // A tag or associated data that does not match makes decrypt fail, and plain is left untouched.
  if (!Succeeded(cng->decrypt(aes.get(), Bytes(cipher), static_cast<ULONG>(cipher.size()), &info,
                              nullptr, 0, Bytes(out), static_cast<ULONG>(out.size()), &written,
                              0)) ||
      written != out.size())
    return false;
  plain = std::move(out);
  return true;
}

namespace {

class CngGcm : public GcmStream {
 public:
  // info_ points into this object's own nonce_, tag_ and associated_, which are set before the
  // body builds it. For encryption tag_ starts as zeros and receives the tag; for decryption it
  // holds the expected tag.
  CngGcm(const CngFunctions& cng, const std::string& key, const std::string& nonce,
         const std::string& associated, bool encrypt, const std::string& expectedTag)
      : cng_(cng),
        aes_(cng, key),
        nonce_(nonce),
        associated_(associated),
        encrypt_(encrypt),
        tag_(encrypt ? std::string(kTagBytes, '\0') : expectedTag) {
    info_ = GcmInfo(nonce_, tag_, associated_);
    info_.pbMacContext = mac_;
    info_.cbMacContext = sizeof(mac_);
    info_.dwFlags = BCRYPT_AUTH_MODE_CHAIN_CALLS_FLAG;
  }
  // False when the key failed or a decrypting stream was given a tag of the wrong length.
  bool ready() const { return aes_.get() && tag_.size() == kTagBytes; }

  bool Update(const unsigned char* in, size_t size, unsigned char* out, bool last) override {
    if (done_ || size > std::numeric_limits<ULONG>::max()) return false;
    // Clearing the chain flag on the last chunk makes CNG finish the tag: it is written on
    // encryption and checked on decryption.
    if (last) info_.dwFlags &= ~static_cast<ULONG>(BCRYPT_AUTH_MODE_CHAIN_CALLS_FLAG);
    ULONG written = 0;
    const auto call = encrypt_ ? cng_.encrypt : cng_.decrypt;
    const bool ok =
        Succeeded(call(aes_.get(), const_cast<PUCHAR>(in), static_cast<ULONG>(size), &info_, chain_,
                       sizeof(chain_), out, static_cast<ULONG>(size), &written, 0)) &&
        written == size;
    // After the last chunk, further updates are refused, and one failed chunk spoils Finish.
    done_ = last;
    failed_ = failed_ || !ok;
    return ok;
  }
  bool Finish(std::string& tag) override {
    // True only after a last chunk with no failures; a decrypting stream's success stands for a
    // verified tag.
    if (!done_ || failed_) return false;
    if (encrypt_) tag = tag_;
    return true;
  }

 private:
  const CngFunctions& cng_;
  AesGcmKey aes_;
  std::string nonce_, associated_;
  bool encrypt_;
  std::string tag_;
  BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info_;
  UCHAR mac_[kTagBytes] = {};
  // Carries CNG's chaining state between calls, one AES block long.
  UCHAR chain_[16] = {};
  bool done_ = false;
  bool failed_ = false;
};

// Two chained calls against one call over the same bytes.
bool ChainedCallsChain(const CngFunctions& cng) {
  // Fixed test inputs; only the equality of the two results matters, not the values.
  const std::string key(kContentKeyBytes, '\x5a');
  const std::string nonce(kNonceBytes, '\x21');
  const std::string associated = "check";
  std::string plain(64, '\x33');
  std::string whole(plain.size(), '\0');
  std::string wholeTag(kTagBytes, '\0');
  AesGcmKey aes(cng, key);
  BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info = GcmInfo(nonce, wholeTag, associated);
  ULONG written = 0;
  if (!aes.get() || !Succeeded(cng.encrypt(aes.get(), Bytes(plain), 64, &info, nullptr, 0,
                                           Bytes(whole), 64, &written, 0)))
    return false;
  CngGcm chained(cng, key, nonce, associated, true, {});
  std::string out(plain.size(), '\0');
  std::string tag;
  // Splits the 64 bytes into two 32-byte chunks and requires both the ciphertext and the tag to
  // match the one-call result.
  return chained.ready() && chained.Update(Bytes(plain), 32, Bytes(out), false) &&
         chained.Update(Bytes(plain) + 32, 32, Bytes(out) + 32, true) && chained.Finish(tag) &&
         out == whole && tag == wholeTag;
}

}  // namespace

std::unique_ptr<GcmStream> StartCngGcmStream(const std::string& key, const std::string& nonce,
                                             const std::string& associated, bool encrypt,
                                             const std::string& expectedTag) {
  const CngFunctions* cng = Cng();
  // Runs once per process; where the check fails, every request returns null.
  static const bool chains = cng && ChainedCallsChain(*cng);
  if (!chains) return nullptr;
  auto stream = std::make_unique<CngGcm>(*cng, key, nonce, associated, encrypt, expectedTag);
  return stream->ready() ? std::move(stream) : nullptr;
}

bool ProtectKey(const std::string& key, std::string& blob) {
  // Without CRYPTPROTECT_LOCAL_MACHINE the blob can be opened only by the same Windows user.
  // UI_FORBIDDEN makes a call that would need a prompt fail.
  DATA_BLOB in{static_cast<DWORD>(key.size()), Bytes(key)};
  DATA_BLOB out{};
  if (!CryptProtectData(&in, L"sealcore content key", nullptr, nullptr, nullptr,
                        CRYPTPROTECT_UI_FORBIDDEN, &out))
    return false;
  // DPAPI allocates the output with LocalAlloc, so it is copied out and then released with
  // LocalFree.
  blob.assign(reinterpret_cast<const char*>(out.pbData), out.cbData);
  LocalFree(out.pbData);
  return true;
}

bool UnprotectKey(const std::string& blob, std::string& key) {
  DATA_BLOB in{static_cast<DWORD>(blob.size()), Bytes(blob)};
  DATA_BLOB out{};
  if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
    return false;
  key.assign(reinterpret_cast<const char*>(out.pbData), out.cbData);
  // The decrypted copy is wiped before it is freed. A blob that opens to a key of another length
  // returns false.
  SecureZeroMemory(out.pbData, out.cbData);
  LocalFree(out.pbData);
  return key.size() == kContentKeyBytes;
}

}  // namespace sealcore
