/*
 * Protects and unprotects a PDF in place by streaming it through GcmStream into a replacement file
 * that is swapped in only when complete. Protection opens the source and checks its header, makes
 * a content id and a key, and writes head, nonce, sealed content, tag and tail while a
 * PdfInspector looks at the plain bytes. It then stores the wrapped key in the LocalStore and
 * commits the replacement. Unprotection reads the policy, checks revocation and rights, fetches
 * and unwraps the key from the store, and keeps output only when the tag verifies. Attributes and
 * times captured at the start are put back after the swap when asked.
 */
#include "file_protection.h"

#include "call_trace.h"
#include "content_cipher.h"
#include "document_file.h"
#include "file_io.h"
#include "gcm_stream.h"
#include "pdf_inspection.h"
#include "protected_document.h"
#include "text_codec.h"

#include <windows.h>

#include <algorithm>
#include <vector>

namespace sealcore {
namespace {

// Content passes through in chunks of this size (a multiple of the cipher's block): memory stays
// the same whatever the file's size.
constexpr size_t kChunkBytes = 1u << 20;

// The attributes and the three timestamps read before a file is replaced, so they can be put back
// onto the new file.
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
  // Either step failing gives QRMS_E_PRESERVE_ATTRIBUTES, at a point where the content has already
  // been replaced.
  if (file == INVALID_HANDLE_VALUE) return QRMS_E_PRESERVE_ATTRIBUTES;
  const bool timesSet = SetFileTime(file, &state.created, &state.accessed, &state.written);
  CloseHandle(file);
  if (!timesSet || !SetFileAttributesW(path.c_str(), state.attributes))
    return QRMS_E_PRESERVE_ATTRIBUTES;
  return QRMS_S_OK;
}

// Moves the complete, flushed replacement over the file.
QRMS_RESULT Replace(ReplacementFile& replacement, const std::wstring& path, bool preserveAttributes,
                    const FileState& before) {
  QRMS_RESULT injected = 0;
  // When FaultAtStep reports a fault for this step, its code is returned before the commit, so the
  // original file stays in place.
  if (FaultAtStep("Replace.swap", injected)) return injected;
  if (!replacement.Commit()) return QRMS_E_FILE_ACCESS;
  // Attributes are restored only after the commit, so they land on the new file at path.
  return preserveAttributes ? RestoreState(path, before) : QRMS_S_OK;
}

// count bytes of source from offset, through the inspector (when given) and the cipher, into the
// replacement; QRMS_E_ALREADY_PROTECTED as soon as the inspector sees the file is protected.
QRMS_RESULT StreamThrough(const DocumentFile& source, uint64_t offset, uint64_t count,
                          GcmStream& cipher, ReplacementFile& replacement,
                          PdfInspector* inspector = nullptr) {
  // The buffer is sized to the smaller of count and one chunk, so a small file does not need a
  // whole chunk of memory.
  std::vector<unsigned char> chunk(static_cast<size_t>(std::min<uint64_t>(count, kChunkBytes)) + 1);
  uint64_t done = 0;
  // A do-while, so an empty source still makes one pass with a piece of 0 and last set to true,
  // letting the inspector and the cipher see the end.
  do {
    const size_t piece = static_cast<size_t>(std::min<uint64_t>(count - done, kChunkBytes));
    if (!source.ReadInto(offset + done, piece, chunk.data())) return QRMS_E_FILE_ACCESS;
    // For a count of 2.5 MiB, the pieces are 1, 1 and 0.5 MiB, and only the third is last.
    const bool last = done + piece == count;
    // A false from the inspector before the last piece stops the stream as already protected; on
    // the last piece its verdict is left to Finish.
    if (inspector && !inspector->Feed(reinterpret_cast<const char*>(chunk.data()), piece, last) &&
        !last)
      return QRMS_E_ALREADY_PROTECTED;
    // The cipher works in place in chunk, and that same buffer is what gets written.
    if (!cipher.Update(chunk.data(), piece, chunk.data(), last)) return QRMS_E_EXCEPTION;
    QRMS_RESULT injected = 0;
    if (FaultAtStep("Stream.write", injected)) return injected;
    if (!replacement.Write(chunk.data(), piece)) return QRMS_E_FILE_ACCESS;
    done += piece;
  } while (done < count);
  return QRMS_S_OK;
}

std::wstring NewContentId() {
  std::string random;
  // 16 random bytes become a 32-character hex id; failure gives an empty id, which
  // ProtectFileInPlace turns into QRMS_E_EXCEPTION.
  if (!RandomBytes(random, 16)) return {};
  return FromUtf8(ToHex(random));
}

// Plain is the only kind that may be protected; every other kind maps to the code that the caller
// reports.
QRMS_RESULT RefusalOf(PdfKind kind) {
  switch (kind) {
    case PdfKind::NotPdf: return QRMS_E_NOT_PDF;
    case PdfKind::Protected: return QRMS_E_ALREADY_PROTECTED;
    case PdfKind::PasswordEncrypted: return QRMS_E_PASSWORD_PROTECTED;
    case PdfKind::CertificateEncrypted: return QRMS_E_CERTIFICATE_ENCRYPTED;
    case PdfKind::OtherSecurity: return QRMS_E_UNSUPPORTED_SECURITY;
    case PdfKind::Signed: return QRMS_E_SIGNED;
    case PdfKind::XfaForm: return QRMS_E_XFA;
    case PdfKind::Unreadable: return QRMS_E_FILE_ACCESS;
    case PdfKind::Plain: break;
  }
  return QRMS_S_OK;
}

// Protected content needs a cipher that streams; without one (Windows XP) the call fails before
// touching the file.
bool CipherReady() {
  if (ContentCipherAvailable()) return true;
  TraceLine(
      "content cipher unavailable: sealing and opening content needs bcrypt.dll (Windows Vista or "
      "later)");
  return false;
}

// Writes the protected form of source beside path: head, nonce, sealed content, tag, tail.
QRMS_RESULT WriteSealed(const DocumentFile& source, const std::string& key,
                        const std::string& policyText, ReplacementFile& replacement,
                        PdfInspector& inspector) {
  std::string nonce;
  if (!RandomBytes(nonce, kNonceBytes)) return QRMS_E_EXCEPTION;
  const auto cipher = GcmStream::Start(key, nonce, policyText, true);
  if (!cipher) return QRMS_E_EXCEPTION;
  std::string head;
  std::string tail;
  // The sealed size passed on is the source's size plus nonce and tag, matching what is written
  // between head and tail.
  BuildProtectedPdfParts(policyText, source.size() + kNonceBytes + kTagBytes, head, tail);
  if (!replacement.Create() || !replacement.Write(head) || !replacement.Write(nonce))
    return QRMS_E_FILE_ACCESS;
  const QRMS_RESULT streamed =
      StreamThrough(source, 0, source.size(), *cipher, replacement, &inspector);
  if (streamed != QRMS_S_OK) return streamed;
  // The file was inspected on the way through: one that may not be protected goes no further.
  const QRMS_RESULT refusal = RefusalOf(inspector.Finish(source));
  if (refusal != QRMS_S_OK) return refusal;
  std::string tag;
  // The tag exists only after all the content has gone through the cipher, and it is written right
  // after that content.
  if (!cipher->Finish(tag)) return QRMS_E_EXCEPTION;
  if (!replacement.Write(tag) || !replacement.Write(tail) || !replacement.Flush())
    return QRMS_E_FILE_ACCESS;
  return QRMS_S_OK;
}

// Writes the opened content beside path; nothing stays unless the whole content matches its tag.
QRMS_RESULT WriteOpened(const DocumentFile& source, const std::string& key,
                        const std::string& policyText, uint64_t sealedOffset, uint64_t sealedSize,
                        ReplacementFile& replacement) {
  // A sealed span shorter than nonce plus tag cannot hold either of them, so the file is treated
  // as not a valid PDF.
  if (sealedSize < kNonceBytes + kTagBytes) return QRMS_E_NOT_PDF;
  std::string nonce;
  std::string tag;
  // The nonce comes from the start of the span and the tag from its last kTagBytes, both before
  // any content is deciphered.
  if (!source.Read(sealedOffset, kNonceBytes, nonce) ||
      !source.Read(sealedOffset + sealedSize - kTagBytes, kTagBytes, tag))
    return QRMS_E_FILE_ACCESS;
  const auto cipher = GcmStream::Start(key, nonce, policyText, false, tag);
  if (!cipher) return QRMS_E_EXCEPTION;
  if (!replacement.Create()) return QRMS_E_FILE_ACCESS;
  const QRMS_RESULT streamed =
      StreamThrough(source, sealedOffset + kNonceBytes, sealedSize - kNonceBytes - kTagBytes,
                    *cipher, replacement);
  if (streamed != QRMS_S_OK) return streamed;
  std::string unused;
  // A tag that does not match shows up here as QRMS_E_NOT_PDF; the replacement is not committed,
  // so the deciphered bytes never take the file's place.
  if (!cipher->Finish(unused)) return QRMS_E_NOT_PDF;
  return replacement.Flush() ? QRMS_S_OK : QRMS_E_FILE_ACCESS;
}

}  // namespace

QRMS_RESULT ReadPolicy(const ByteSource& source, ProtectionPolicy& policy) {
  // The whole file is classified first; only the Protected kind goes on, and a policy that cannot
  // be parsed counts as QRMS_E_NOT_PDF.
  const PdfKind kind = InspectPdf(source);
  if (kind == PdfKind::Unreadable) return QRMS_E_FILE_ACCESS;
  if (kind == PdfKind::NotPdf) return QRMS_E_NOT_PDF;
  if (kind != PdfKind::Protected) return QRMS_E_NOT_PROTECTED;
  std::string policyText;
  uint64_t offset = 0;
  uint64_t size = 0;
  if (!ReadProtectedPdf(source, policyText, offset, size) || !ParsePolicy(policyText, policy))
    return QRMS_E_NOT_PDF;
  return QRMS_S_OK;
}

bool MayUnprotect(const ProtectionPolicy& policy, const std::wstring& user) {
  // Names compare without regard to case; a listed user qualifies when its rights share any bit
  // with QRMS_RIGHT_ALL.
  if (EqualNoCase(policy.owner, user)) return true;
  for (const UserRights& entry : policy.users)
    if (EqualNoCase(entry.user, user) && (entry.rights & QRMS_RIGHT_ALL)) return true;
  return false;
}

QRMS_RESULT ProtectFileInPlace(const std::wstring& path, const ProtectionPolicy& basePolicy,
                               bool preserveAttributes, LocalStore& store) {
  FileState before;
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return QRMS_E_CANNOT_OPEN;
  if (ReadState(path, before) != QRMS_S_OK) return QRMS_E_GET_ATTRIBUTES;
  ReplacementFile::RemoveLeftover(path);
  DocumentFile source;
  const QRMS_RESULT opened = source.Open(path);
  if (opened != QRMS_S_OK) return opened;
  // The header check refuses a file that is not a PDF before any full inspection.
  const QRMS_RESULT notPdf = RefusalOf(InspectHeader(source));
  if (notPdf != QRMS_S_OK) return notPdf;
  // A read-only file is not replaced behind its owner's back; what the file is still comes first.
  const bool readOnly = (before.attributes & FILE_ATTRIBUTE_READONLY) != 0;
  // For a read-only file, or when no cipher is available, a full inspection still runs, so a
  // reason the file itself gives, such as being signed, is reported ahead of QRMS_E_FILE_ACCESS or
  // QRMS_E_EXCEPTION.
  if (readOnly || !CipherReady()) {
    const QRMS_RESULT refusal = RefusalOf(InspectPdf(source));
    if (refusal != QRMS_S_OK) return refusal;
    return readOnly ? QRMS_E_FILE_ACCESS : QRMS_E_EXCEPTION;
  }

  ProtectionPolicy policy = basePolicy;
  // The owner and content id are always set here, whatever the base policy held.
  policy.owner = store.currentUser();
  policy.contentId = NewContentId();
  std::string key;
  std::string keyBlob;
  if (policy.contentId.empty() || !RandomBytes(key, kContentKeyBytes) || !ProtectKey(key, keyBlob))
    return QRMS_E_EXCEPTION;
  ReplacementFile replacement(path);
  PdfInspector inspector;
  const QRMS_RESULT written =
      WriteSealed(source, key, SerializePolicy(policy), replacement, inspector);
  // The plain key is wiped as soon as the write is done, whether it succeeded or not; only the
  // wrapped blob goes on to the store.
  SecureZeroMemory(&key[0], key.size());
  if (written != QRMS_S_OK) return written;
  source.Close();
  // The key is in the store before the protected file takes the original's place.
  if (!store.AddKey(policy.contentId, ToHex(keyBlob))) return QRMS_E_EXCEPTION;
  return Replace(replacement, path, preserveAttributes, before);
}

QRMS_RESULT UnprotectFileInPlace(const std::wstring& path, bool preserveAttributes,
                                 const LocalStore& store) {
  FileState before;
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return QRMS_E_FILE_ACCESS;
  if (ReadState(path, before) != QRMS_S_OK) return QRMS_E_GET_ATTRIBUTES;
  ReplacementFile::RemoveLeftover(path);
  DocumentFile source;
  if (source.Open(path) != QRMS_S_OK) return QRMS_E_FILE_ACCESS;
  ProtectionPolicy policy;
  const QRMS_RESULT policyResult = ReadPolicy(source, policy);
  if (policyResult != QRMS_S_OK) return policyResult;
  // Refusals come in this order: revoked content, missing rights, a read-only file, then a missing
  // cipher; all of them come before any key is fetched.
  if (store.IsRevoked(policy.contentId)) return QRMS_E_FILE_REVOKED;
  if (!MayUnprotect(policy, store.currentUser())) return QRMS_E_NO_OWNER_RIGHT;
  if (before.attributes & FILE_ATTRIBUTE_READONLY) return QRMS_E_FILE_ACCESS;
  if (!CipherReady()) return QRMS_E_EXCEPTION;

  std::string policyText;
  uint64_t sealedOffset = 0;
  uint64_t sealedSize = 0;
  std::string blobHex;
  std::string blob;
  std::string key;
  // The file is read again here to get the sealed span's offset and size, which ReadPolicy does
  // not return.
  if (!ReadProtectedPdf(source, policyText, sealedOffset, sealedSize)) return QRMS_E_NOT_PDF;
  if (!store.FindKey(policy.contentId, blobHex) || !FromHex(blobHex, blob) ||
      !UnprotectKey(blob, key))
    return QRMS_E_EXCEPTION;
  ReplacementFile replacement(path);
  const QRMS_RESULT written =
      WriteOpened(source, key, policyText, sealedOffset, sealedSize, replacement);
  // The unwrapped key is wiped whether or not the opened content was written.
  SecureZeroMemory(&key[0], key.size());
  if (written != QRMS_S_OK) return written;
  source.Close();
  return Replace(replacement, path, preserveAttributes, before);
}

}  // namespace sealcore
