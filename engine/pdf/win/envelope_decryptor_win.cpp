// The envelope through crypt32, or through the vendor's two libraries when both are installed.
// Every library is loaded by full path at run time; a missing one is a plain failure.
#include <windows.h>
#include <wincrypt.h>

#include <cstring>

#include "base/memory_manager.h"
#include "pdf/envelope_decryptor.h"

namespace {

// Decrypted content the store path fetches at most.
constexpr DWORD kMaxStoreContent = 24;
// Certificate and message encodings combined, as CertGetSubjectCertificateFromStore takes them.
constexpr DWORD kEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;  // 0x10001
// Passed to CryptAcquireCertificatePrivateKey so that CNG keys are accepted too. Such a key comes
// back with CERT_NCRYPT_KEY_SPEC, which the release code checks.
constexpr DWORD kAcquireAllowNCryptKey = 0x10000;

// The vendor decoder's signature: a 0 return means success, with *out allocated by the library and
// released through CryptoFreeFn.
typedef int (*DecodeEnvelopedDataFn)(const unsigned char* message, int length, unsigned char** out,
                                     int* out_length);
typedef void (*CryptoFreeFn)(void* buffer);
// The crypt32 entry points are resolved at run time, so each one is declared as a pointer type
// that matches its API.
typedef HCERTSTORE(WINAPI* CertOpenSystemStoreAFn)(HCRYPTPROV_LEGACY, LPCSTR);
typedef HCERTSTORE(WINAPI* PFXImportCertStoreFn)(CRYPT_DATA_BLOB*, LPCWSTR, DWORD);
typedef HCRYPTMSG(WINAPI* CryptMsgOpenToDecodeFn)(DWORD, DWORD, DWORD, HCRYPTPROV_LEGACY,
                                                  PCERT_INFO, PCMSG_STREAM_INFO);
typedef BOOL(WINAPI* CryptMsgUpdateFn)(HCRYPTMSG, const BYTE*, DWORD, BOOL);
typedef BOOL(WINAPI* CryptMsgGetParamFn)(HCRYPTMSG, DWORD, DWORD, void*, DWORD*);
typedef PCCERT_CONTEXT(WINAPI* CertGetSubjectCertificateFromStoreFn)(HCERTSTORE, DWORD, PCERT_INFO);
typedef BOOL(WINAPI* CryptAcquireCertificatePrivateKeyFn)(PCCERT_CONTEXT, DWORD, void*,
                                                          HCRYPTPROV_OR_NCRYPT_KEY_HANDLE*, DWORD*,
                                                          BOOL*);
typedef BOOL(WINAPI* CryptMsgControlFn)(HCRYPTMSG, DWORD, DWORD, const void*);
typedef BOOL(WINAPI* CryptMsgCloseFn)(HCRYPTMSG);
typedef BOOL(WINAPI* CertCloseStoreFn)(HCERTSTORE, DWORD);
typedef BOOL(WINAPI* CertFreeCertificateContextFn)(PCCERT_CONTEXT);
typedef LONG(WINAPI* NCryptFreeObjectFn)(ULONG_PTR);

// A library of the Windows folder, by full path so that no other folder is searched.
HMODULE LoadSystemLibrary(const wchar_t* name) {
  wchar_t path[MAX_PATH];
  const UINT length = GetSystemDirectoryW(path, MAX_PATH);
  // Rejects the path unless the directory, the separator, the name and the terminator all fit in
  // MAX_PATH.
  if (length == 0 || length + 1 + wcslen(name) >= MAX_PATH) return nullptr;
  path[length] = L'\\';
  wcscpy(path + length + 1, name);
  return LoadLibraryW(path);
}

// The vendor's libraries are looked for beside this program, never in the current folder, so
// that a document's folder cannot slip a library in.
HMODULE LoadVendorLibrary(const wchar_t* name) {
  wchar_t path[MAX_PATH];
  DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  // GetModuleFileNameW returns MAX_PATH when it truncates the path, so that length is refused.
  if (length == 0 || length >= MAX_PATH) return nullptr;
  while (length > 0 && path[length - 1] != L'\\' && path[length - 1] != L'/') --length;
  // length now ends just after the last separator, keeping the program's directory; a path with no
  // separator has no directory to use.
  if (length == 0 || length + wcslen(name) >= MAX_PATH) return nullptr;
  wcscpy(path + length, name);
  return LoadLibraryW(path);
}

template <typename T>
T Proc(HMODULE module, const char* name) {
  // A null module yields a null function, so a library that failed to load shows up as missing
  // functions. The cast through void* turns GetProcAddress's result into the requested pointer
  // type.
  return module ? reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(module, name)))
                : nullptr;
}

}  // namespace

// Owns the crypt32 module, the decode message and the certificate store for one decryption.
// LoadCrypt32 must succeed, and SetStore must hand over a store, before DecryptWithStore runs; the
// destructor closes all three.
class CQX_EnvelopeDecryptor {
 public:
  CQX_EnvelopeDecryptor() = default;
  ~CQX_EnvelopeDecryptor() {
    // The message and the store are closed before crypt32 is freed, because the close functions
    // live in that library.
    if (message_ && close_message_) close_message_(message_);
    if (store_ && close_store_) close_store_(store_, store_close_flags_);
    if (crypt32_) FreeLibrary(crypt32_);
  }
  CQX_EnvelopeDecryptor(const CQX_EnvelopeDecryptor&) = delete;
  CQX_EnvelopeDecryptor& operator=(const CQX_EnvelopeDecryptor&) = delete;

  bool LoadCrypt32() {
    crypt32_ = LoadSystemLibrary(L"crypt32.dll");
    close_message_ = Proc<CryptMsgCloseFn>(crypt32_, "CryptMsgClose");
    close_store_ = Proc<CertCloseStoreFn>(crypt32_, "CertCloseStore");
    // Fails unless both close functions resolve, so the destructor can release whatever gets
    // opened.
    return crypt32_ && close_message_ && close_store_;
  }
  HMODULE crypt32() const { return crypt32_; }
  // Takes ownership of the store: the destructor closes it with these flags.
  void SetStore(HCERTSTORE store, DWORD close_flags) {
    store_ = store;
    store_close_flags_ = close_flags;
  }

  int DecryptWithStore(const uint8_t* message, uint32_t length, uint8_t* out, uint32_t* out_length);

 private:
  HMODULE crypt32_ = nullptr;
  HCRYPTMSG message_ = nullptr;
  HCERTSTORE store_ = nullptr;
  DWORD store_close_flags_ = 0;
  CryptMsgCloseFn close_message_ = nullptr;
  CertCloseStoreFn close_store_ = nullptr;
};

int CQX_EnvelopeDecryptor::DecryptWithStore(const uint8_t* message, uint32_t length, uint8_t* out,
                                            uint32_t* out_length) {
  auto open = Proc<CryptMsgOpenToDecodeFn>(crypt32_, "CryptMsgOpenToDecode");
  auto update = Proc<CryptMsgUpdateFn>(crypt32_, "CryptMsgUpdate");
  auto get_param = Proc<CryptMsgGetParamFn>(crypt32_, "CryptMsgGetParam");
  auto find_certificate =
      Proc<CertGetSubjectCertificateFromStoreFn>(crypt32_, "CertGetSubjectCertificateFromStore");
  auto acquire_key =
      Proc<CryptAcquireCertificatePrivateKeyFn>(crypt32_, "CryptAcquireCertificatePrivateKey");
  auto control = Proc<CryptMsgControlFn>(crypt32_, "CryptMsgControl");
  auto free_certificate =
      Proc<CertFreeCertificateContextFn>(crypt32_, "CertFreeCertificateContext");
  // Every entry point, the store and the buffers are required, and the length must fit the DWORD
  // that CryptMsgUpdate takes.
  if (!open || !update || !get_param || !find_certificate || !acquire_key || !control ||
      !free_certificate || !store_ || !message || !out || !out_length || length > MAXDWORD)
    return 0;

  // Kept in message_ so that the destructor closes it on every return path. Message type 0 lets
  // crypt32 detect the type, and the final flag TRUE passes the whole message in one update.
  message_ = open(PKCS_7_ASN_ENCODING, 0, 0, 0, nullptr, nullptr);
  if (!message_ || !update(message_, message, static_cast<DWORD>(length), TRUE)) return 0;
  DWORD recipients = 0;
  DWORD size = sizeof recipients;
  if (!get_param(message_, CMSG_RECIPIENT_COUNT_PARAM, 0, &recipients, &size) || recipients == 0)
    return 0;

  for (DWORD index = 0; index < recipients; ++index) {
    DWORD info_size = 0;
    // The first call gets the size of the recipient's CERT_INFO and the second fills it; a
    // recipient whose info cannot be read or matched is skipped.
    if (!get_param(message_, CMSG_RECIPIENT_INFO_PARAM, index, nullptr, &info_size) || !info_size)
      continue;
    auto* info = static_cast<CERT_INFO*>(QX_Allocate(info_size, QX_ALLOC_QUIET));
    if (!info) continue;
    PCCERT_CONTEXT certificate = nullptr;
    if (get_param(message_, CMSG_RECIPIENT_INFO_PARAM, index, info, &info_size))
      certificate = find_certificate(store_, kEncoding, info);
    QX_Free(info, 0);
    if (!certificate) continue;

    HCRYPTPROV_OR_NCRYPT_KEY_HANDLE key = 0;
    DWORD key_spec = 0;
    BOOL caller_frees = FALSE;
    const BOOL have_key =
        acquire_key(certificate, kAcquireAllowNCryptKey, nullptr, &key, &key_spec, &caller_frees);
    // The certificate context is released right after the key attempt, whether or not a key was
    // acquired.
    free_certificate(certificate);
    if (!have_key) continue;

    CMSG_CTRL_DECRYPT_PARA para;
    std::memset(&para, 0, sizeof para);
    para.cbSize = sizeof para;  // 16 bytes on 32-bit Windows, wider on 64-bit
    para.hCryptProv = key;
    para.dwKeySpec = key_spec;
    para.dwRecipientIndex = index;
    int result = 0;
    // Decrypts for this recipient index with its private key.
    if (control(message_, 0, CMSG_CTRL_DECRYPT, &para)) {
      // Never more than the caller's buffer holds.
      DWORD content_size = *out_length < kMaxStoreContent ? *out_length : kMaxStoreContent;
      // Fetches the content into out. When the content is larger than content_size the call fails,
      // and the next recipient is tried.
      if (get_param(message_, CMSG_CONTENT_PARAM, 0, out, &content_size)) {
        *out_length = content_size;
        result = 1;
      }
    }
    // caller_frees tells whether this code must release the key. An NCrypt key is released through
    // NCryptFreeObject from ncrypt.dll, loaded only for this; any other key is released as a
    // legacy provider through CryptReleaseContext.
    if (caller_frees) {
      if (key_spec == CERT_NCRYPT_KEY_SPEC) {
        HMODULE ncrypt = LoadSystemLibrary(L"ncrypt.dll");
        if (auto free_object = Proc<NCryptFreeObjectFn>(ncrypt, "NCryptFreeObject"))
          free_object(key);
        if (ncrypt) FreeLibrary(ncrypt);
      } else {
        CryptReleaseContext(key, 0);
      }
    }
    // The first recipient that decrypts ends the search.
    if (result) return 1;
  }
  return 0;
}

int QX_DecryptEnvelope(const uint8_t* message, uint32_t message_length, uint8_t* out,
                       uint32_t* out_length) {
  if (!message || !out || !out_length) return 0;
  // The vendor path is taken only when both libraries load, and its result is final, with no
  // crypt32 attempt after a failure.
  HMODULE crypto = LoadVendorLibrary(L"jrsysCryptoDll.dll");
  HMODULE ms_crypto = LoadVendorLibrary(L"jrsysMSCryptoDll.dll");
  if (crypto && ms_crypto) {
    int result = 0;
    auto decode = Proc<DecodeEnvelopedDataFn>(ms_crypto, "DecodeRSAP7EnvelopedData");
    auto crypto_free = Proc<CryptoFreeFn>(ms_crypto, "CryptoFree");
    // Both lengths must fit an int. length goes in as the buffer size and comes back as the
    // decrypted length, which must not exceed that size before the copy.
    if (decode && crypto_free && message_length <= 0x7FFFFFFF && *out_length <= 0x7FFFFFFF) {
      unsigned char* decrypted = nullptr;
      int length = static_cast<int>(*out_length);
      if (decode(message, static_cast<int>(message_length), &decrypted, &length) == 0 &&
          decrypted && length > 0 && static_cast<uint32_t>(length) <= *out_length) {
        std::memcpy(out, decrypted, static_cast<size_t>(length));
        *out_length = static_cast<uint32_t>(length);
        result = 1;
      }
      // The decoder's buffer is freed with the library's own CryptoFree.
      if (decrypted) crypto_free(decrypted);
    }
    FreeLibrary(ms_crypto);
    FreeLibrary(crypto);
    return result;
  }
  // When only one vendor library was found, it is unloaded and crypt32 is used instead.
  if (crypto) FreeLibrary(crypto);
  if (ms_crypto) FreeLibrary(ms_crypto);

  CQX_EnvelopeDecryptor decryptor;
  if (!decryptor.LoadCrypt32()) return 0;
  auto open_store = Proc<CertOpenSystemStoreAFn>(decryptor.crypt32(), "CertOpenSystemStoreA");
  // Opens the current user's personal certificate store; it is closed with flags 0.
  HCERTSTORE store = open_store ? open_store(0, "MY") : nullptr;
  if (!store) return 0;
  decryptor.SetStore(store, 0);
  return decryptor.DecryptWithStore(message, message_length, out, out_length);
}

int QX_DecryptEnvelopeWithPfx(IQX_FileRead* pfx, const char* password, const uint8_t* message,
                              uint32_t message_length, uint8_t* out, uint32_t* out_length) {
  if (!pfx || !message || !out || !out_length) return 0;
  CQX_EnvelopeDecryptor decryptor;
  if (!decryptor.LoadCrypt32()) return 0;
  auto import = Proc<PFXImportCertStoreFn>(decryptor.crypt32(), "PFXImportCertStore");
  if (!import) return 0;
  // Reads the whole PFX into memory; an empty or unreadable file fails.
  const int size = pfx->Size();
  if (size <= 0) return 0;
  auto* content = static_cast<BYTE*>(QX_Allocate(static_cast<QX_SIZE>(size), QX_ALLOC_QUIET));
  if (!content) return 0;
  if (!pfx->ReadAt(content, 0, size)) {
    QX_Free(content, 0);
    return 0;
  }
  // A null password is imported as the empty string.
  const char* text = password ? password : "";
  // With -1 the returned length counts the terminator, so the second call converts the terminator
  // too and wide ends up terminated.
  const int wide_length = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  wchar_t* wide = wide_length > 0
                      ? static_cast<wchar_t*>(QX_AllocateArray(static_cast<QX_SIZE>(wide_length),
                                                               sizeof(wchar_t), QX_ALLOC_QUIET))
                      : nullptr;
  HCERTSTORE store = nullptr;
  if (wide && MultiByteToWideChar(CP_ACP, 0, text, -1, wide, wide_length) > 0) {
    CRYPT_DATA_BLOB blob;
    blob.cbData = static_cast<DWORD>(size);
    blob.pbData = content;
    store = import(&blob, wide, CRYPT_EXPORTABLE);
  }
  // The password does not outlive the import.
  if (wide) SecureZeroMemory(wide, static_cast<size_t>(wide_length) * sizeof(wchar_t));
  QX_Free(wide, 0);
  QX_Free(content, 0);
  if (!store) return 0;
  // The force flag frees any contexts still open on the imported store when it is closed.
  decryptor.SetStore(store, CERT_CLOSE_STORE_FORCE_FLAG);
  return decryptor.DecryptWithStore(message, message_length, out, out_length);
}
