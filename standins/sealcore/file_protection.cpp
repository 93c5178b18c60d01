#include "file_protection.h"

#include "call_trace.h"
#include "content_cipher.h"
#include "file_io.h"
#include "pdf_inspection.h"
#include "protected_document.h"
#include "text_codec.h"

#include <windows.h>

namespace sealcore {
namespace {

// Protected content is read whole; a larger file is refused rather than half read.
constexpr uint64_t kMaxFileBytes = 1ull << 30;

struct FileState {
  DWORD attributes = 0;
  FILETIME created{}, accessed{}, written{};
};

QRMS_RESULT ReadState(const std::wstring& path, FileState& state) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
    return QRMS_E_GET_ATTRIBUTES;
  state.attributes = data.dwFileAttributes;
  state.created = data.ftCreationTime;
  state.accessed = data.ftLastAccessTime;
  state.written = data.ftLastWriteTime;
  return QRMS_S_OK;
}

QRMS_RESULT RestoreState(const std::wstring& path, const FileState& state) {
  HANDLE file = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return QRMS_E_PRESERVE_ATTRIBUTES;
  const bool timesSet = SetFileTime(file, &state.created, &state.accessed, &state.written);
  CloseHandle(file);
  if (!timesSet || !SetFileAttributesW(path.c_str(), state.attributes))
    return QRMS_E_PRESERVE_ATTRIBUTES;
  return QRMS_S_OK;
}

// Writes the new content beside the file and moves it over the original.
QRMS_RESULT ReplaceContent(const std::wstring& path, const std::string& content,
                           bool preserveAttributes, const FileState& before) {
  const std::wstring temporary = path + L".sealcore-new";
  if (!WriteNewFile(temporary, content)) return QRMS_E_FILE_ACCESS;
  QRMS_RESULT injected = 0;
  if (FaultAtStep("Replace.swap", injected)) {
    DeleteFileW(temporary.c_str());
    return injected;
  }
  if (!MoveOver(temporary, path)) return QRMS_E_FILE_ACCESS;
  return preserveAttributes ? RestoreState(path, before) : QRMS_S_OK;
}

std::wstring NewContentId() {
  std::string random;
  if (!RandomBytes(random, 16)) return {};
  return FromUtf8(ToHex(random));
}

}  // namespace

QRMS_RESULT ReadWholeFileShared(const std::wstring& path, std::string& bytes) {
  return ReadFileBytes(path, bytes, kMaxFileBytes);
}

QRMS_RESULT ReadPolicy(const std::string& bytes, ProtectionPolicy& policy) {
  const PdfKind kind = InspectPdf(bytes);
  if (kind == PdfKind::NotPdf) return QRMS_E_NOT_PDF;
  if (kind != PdfKind::Protected) return QRMS_E_NOT_PROTECTED;
  std::string policyText;
  std::string sealed;
  if (!ReadProtectedPdf(bytes, policyText, sealed) || !ParsePolicy(policyText, policy))
    return QRMS_E_NOT_PDF;
  return QRMS_S_OK;
}

bool MayUnprotect(const ProtectionPolicy& policy, const std::wstring& user) {
  if (EqualNoCase(policy.owner, user)) return true;
  for (const UserRights& entry : policy.users)
    if (EqualNoCase(entry.user, user) && (entry.rights & QRMS_RIGHT_ALL)) return true;
  return false;
}

// Protected content needs CNG; without it (Windows XP) the call fails before touching the file.
bool CipherReady() {
  if (ContentCipherAvailable()) return true;
  TraceLine(
      "content cipher unavailable: sealing and opening content needs bcrypt.dll (Windows Vista or "
      "later)");
  return false;
}

QRMS_RESULT ProtectFileInPlace(const std::wstring& path, const ProtectionPolicy& basePolicy,
                               bool preserveAttributes, LocalStore& store) {
  FileState before;
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return QRMS_E_CANNOT_OPEN;
  if (ReadState(path, before) != QRMS_S_OK) return QRMS_E_GET_ATTRIBUTES;
  std::string original;
  const QRMS_RESULT read = ReadWholeFileShared(path, original);
  if (read != QRMS_S_OK) return read;
  switch (InspectPdf(original)) {
    case PdfKind::NotPdf: return QRMS_E_NOT_PDF;
    case PdfKind::Protected: return QRMS_E_ALREADY_PROTECTED;
    case PdfKind::PasswordEncrypted: return QRMS_E_PASSWORD_PROTECTED;
    case PdfKind::CertificateEncrypted: return QRMS_E_CERTIFICATE_ENCRYPTED;
    case PdfKind::OtherSecurity: return QRMS_E_UNSUPPORTED_SECURITY;
    case PdfKind::Signed: return QRMS_E_SIGNED;
    case PdfKind::XfaForm: return QRMS_E_XFA;
    case PdfKind::Plain: break;
  }
  // A read-only file is not replaced behind its owner's back.
  if (before.attributes & FILE_ATTRIBUTE_READONLY) return QRMS_E_FILE_ACCESS;
  if (!CipherReady()) return QRMS_E_EXCEPTION;

  ProtectionPolicy policy = basePolicy;
  policy.owner = store.currentUser();
  policy.contentId = NewContentId();
  std::string key;
  std::string keyBlob;
  if (policy.contentId.empty() || !RandomBytes(key, kContentKeyBytes) || !ProtectKey(key, keyBlob))
    return QRMS_E_EXCEPTION;
  const std::string policyText = SerializePolicy(policy);
  std::string sealed;
  if (!SealContent(key, original, policyText, sealed)) return QRMS_E_EXCEPTION;
  SecureZeroMemory(key.data(), key.size());
  // The key is in the store before any protected file can exist.
  if (!store.AddKey(policy.contentId, ToHex(keyBlob))) return QRMS_E_EXCEPTION;
  return ReplaceContent(path, BuildProtectedPdf(policyText, sealed), preserveAttributes, before);
}

QRMS_RESULT UnprotectFileInPlace(const std::wstring& path, bool preserveAttributes,
                                 const LocalStore& store) {
  FileState before;
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return QRMS_E_FILE_ACCESS;
  if (ReadState(path, before) != QRMS_S_OK) return QRMS_E_GET_ATTRIBUTES;
  std::string bytes;
  const QRMS_RESULT read = ReadWholeFileShared(path, bytes);
  if (read != QRMS_S_OK) return QRMS_E_FILE_ACCESS;
  ProtectionPolicy policy;
  const QRMS_RESULT policyResult = ReadPolicy(bytes, policy);
  if (policyResult != QRMS_S_OK) return policyResult;
  if (store.IsRevoked(policy.contentId)) return QRMS_E_FILE_REVOKED;
  if (!MayUnprotect(policy, store.currentUser())) return QRMS_E_NO_OWNER_RIGHT;
  if (before.attributes & FILE_ATTRIBUTE_READONLY) return QRMS_E_FILE_ACCESS;
  if (!CipherReady()) return QRMS_E_EXCEPTION;

  std::string policyText;
  std::string sealed;
  std::string blobHex;
  std::string blob;
  std::string key;
  std::string original;
  if (!ReadProtectedPdf(bytes, policyText, sealed)) return QRMS_E_NOT_PDF;
  if (!store.FindKey(policy.contentId, blobHex) || !FromHex(blobHex, blob) ||
      !UnprotectKey(blob, key))
    return QRMS_E_EXCEPTION;
  const bool opened = OpenContent(key, sealed, policyText, original);
  SecureZeroMemory(key.data(), key.size());
  if (!opened) return QRMS_E_NOT_PDF;
  return ReplaceContent(path, original, preserveAttributes, before);
}

}  // namespace sealcore
