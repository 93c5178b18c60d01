#include "pdf_inspection.h"

#include "protected_document.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

namespace sealcore {
namespace {

// Blocks of a pass over the source; every token (with the byte after it) is shorter than kKeep,
// so a match across two blocks is seen whole in the second.
constexpr size_t kBlockBytes = 1u << 20;
constexpr size_t kKeep = 64;
constexpr size_t kHeaderWindow = 1024 + 5;
constexpr uint64_t kDictionaryBytes = 4096;

bool IsDelimiter(char ch) {
  return std::isspace(static_cast<unsigned char>(ch)) || ch == '/' || ch == '<' || ch == '>' ||
         ch == '[' || ch == ']' || ch == '(' || ch == ')';
}

// The first position at or after from where buffer holds ch, or size; eight bytes at a time.
size_t FindByte(const char* buffer, size_t from, size_t size, char ch) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHighs = 0x8080808080808080ull;
  const uint64_t pattern = kOnes * static_cast<unsigned char>(ch);
  size_t at = from;
  for (; at + 8 <= size; at += 8) {
    uint64_t word;
    std::memcpy(&word, buffer + at, 8);
    word ^= pattern;
    if ((word - kOnes) & ~word & kHighs) break;
  }
  while (at < size && buffer[at] != ch) ++at;
  return at;
}

bool MatchesAt(const std::string& buffer, size_t at, const ScanToken& token) {
  if (buffer.compare(at, token.text.size(), token.text) != 0) return false;
  const size_t after = at + token.text.size();
  return !token.delimited || after >= buffer.size() || IsDelimiter(buffer[after]);
}

// Looks for the first match of each token among the positions [0, limit) of buffer, in one walk
// over the places where a token's first byte stands.
bool MatchTokens(const std::string& buffer, size_t limit, uint64_t base,
                 std::vector<ScanToken>& tokens) {
  std::string walked;
  for (const ScanToken& lead : tokens) {
    if (lead.first != kNotFound || lead.text.empty() ||
        walked.find(lead.text[0]) != std::string::npos)
      continue;
    const char first = lead.text[0];
    walked += first;
    for (size_t at = FindByte(buffer.data(), 0, limit, first); at < limit;
         at = FindByte(buffer.data(), at + 1, limit, first)) {
      bool open = false;
      for (ScanToken& token : tokens) {
        if (token.first != kNotFound || token.text.empty() || token.text[0] != first) continue;
        if (MatchesAt(buffer, at, token)) token.first = base + at;
        else open = true;
      }
      if (!open) break;
    }
  }
  for (const ScanToken& token : tokens)
    if (token.first == kNotFound) return false;
  return true;
}

// One pass from `from` that finds the first match of each token; it ends early once every token,
// or the token at stopAt, is found. False when the source cannot be read.
bool ScanTokens(const ByteSource& source, uint64_t from, std::vector<ScanToken>& tokens,
                size_t stopAt) {
  TokenScan scan(std::move(tokens), stopAt, from);
  const uint64_t size = source.size();
  std::string block;
  bool more = true;
  for (uint64_t next = from; more && (next < size || next == from);) {
    const size_t count =
        next < size ? static_cast<size_t>(std::min<uint64_t>(kBlockBytes, size - next)) : 0;
    if (count && (!source.Read(next, count, block) || block.size() != count)) return false;
    next += count;
    more = scan.Feed(block.data(), count, next >= size) && next < size;
  }
  tokens = scan.tokens();
  return true;
}

// The name after /Filter in the dictionary text at [begin, end), without its slash.
bool FilterName(const ByteSource& source, uint64_t begin, uint64_t end, std::string& name) {
  name.clear();
  uint64_t filter = kNotFound;
  if (!FindInSource(source, "/Filter", begin, filter)) return false;
  if (filter == kNotFound || filter + 7 > end) return true;
  std::string text;
  if (!source.Read(filter + 7, static_cast<size_t>(std::min<uint64_t>(256, end - filter - 7)),
                   text))
    return false;
  size_t at = 0;
  while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
  if (at >= text.size() || text[at] != '/') return true;
  const size_t nameBegin = ++at;
  while (at < text.size() && !IsDelimiter(text[at])) ++at;
  name = text.substr(nameBegin, at - nameBegin);
  return true;
}

// Where the first "number 0 obj" not preceded by a digit begins, and where its text ends.
bool ObjectText(const ByteSource& source, const std::string& number, uint64_t& begin,
                uint64_t& end) {
  begin = kNotFound;
  const std::string opening = number + " 0 obj";
  for (uint64_t from = 0;; from = begin + 1) {
    if (!FindInSource(source, opening, from, begin)) return false;
    if (begin == kNotFound) return true;
    std::string before;
    if (begin > 0 && !source.Read(begin - 1, 1, before)) return false;
    if (begin == 0 || !std::isdigit(static_cast<unsigned char>(before[0]))) break;
  }
  uint64_t close = kNotFound;
  if (!FindInSource(source, "endobj", begin, close)) return false;
  end = close == kNotFound ? begin + kDictionaryBytes : close;
  return true;
}

// The /Filter of the encryption dictionary that /Encrypt at `encrypt` names, inline or by
// reference; empty when there is none.
bool EncryptionFilter(const ByteSource& source, uint64_t encrypt, std::string& filter) {
  filter.clear();
  std::string text;
  if (!source.Read(encrypt + 8, kKeep, text)) return false;
  size_t at = 0;
  while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
  if (at < text.size() && text[at] == '<') {
    const uint64_t begin = encrypt + 8 + at;
    return FilterName(source, begin, begin + kDictionaryBytes, filter);
  }
  size_t numberEnd = at;
  while (numberEnd < text.size() && std::isdigit(static_cast<unsigned char>(text[numberEnd])) &&
         numberEnd - at < 10)
    ++numberEnd;
  if (numberEnd == at) return true;
  uint64_t begin = kNotFound;
  uint64_t end = kNotFound;
  if (!ObjectText(source, text.substr(at, numberEnd - at), begin, end)) return false;
  return begin == kNotFound || FilterName(source, begin, end, filter);
}

}  // namespace

bool FindInSource(const ByteSource& source, const std::string& token, uint64_t from, uint64_t& at) {
  std::vector<ScanToken> tokens{{token, false, kNotFound}};
  if (!ScanTokens(source, from, tokens, 0)) return false;
  at = tokens[0].first;
  return true;
}

TokenScan::TokenScan(std::vector<ScanToken> tokens, size_t stopAt, uint64_t from)
    : tokens_(std::move(tokens)), stopAt_(stopAt), base_(from) {}

bool TokenScan::Feed(const char* data, size_t size, bool last) {
  if (done_) return false;
  buffer_.append(data, size);
  const size_t limit = last ? buffer_.size() : buffer_.size() - std::min(buffer_.size(), kKeep);
  done_ =
      MatchTokens(buffer_, limit, base_, tokens_) || tokens_[stopAt_].first != kNotFound || last;
  buffer_.erase(0, limit);
  base_ += limit;
  return !done_;
}

namespace {

// The marker decides alone; the first /Encrypt (not /EncryptMetadata) before signatures and XFA.
std::vector<ScanToken> InspectionTokens() {
  return {{kProtectionMarker, false, kNotFound},
          {"/Encrypt", true, kNotFound},
          {"/ByteRange", false, kNotFound},
          {"/XFA", false, kNotFound}};
}

}  // namespace

PdfInspector::PdfInspector() : scan_(InspectionTokens(), 0, 0) {}

PdfKind InspectHeader(const ByteSource& source) {
  std::string head;
  if (!source.Read(0, kHeaderWindow, head)) return PdfKind::Unreadable;
  const size_t header = head.find("%PDF-");
  return header == std::string::npos || header > 1024 ? PdfKind::NotPdf : PdfKind::Plain;
}

PdfKind PdfInspector::Finish(const ByteSource& source) const {
  const PdfKind header = InspectHeader(source);
  if (header != PdfKind::Plain) return header;
  const std::vector<ScanToken>& tokens = scan_.tokens();
  if (tokens[0].first != kNotFound) return PdfKind::Protected;
  if (tokens[1].first != kNotFound) {
    std::string filter;
    if (!EncryptionFilter(source, tokens[1].first, filter)) return PdfKind::Unreadable;
    if (filter == "Standard") return PdfKind::PasswordEncrypted;
    if (filter == "Adobe.PubSec" || filter == "PubSec") return PdfKind::CertificateEncrypted;
    return PdfKind::OtherSecurity;
  }
  if (tokens[2].first != kNotFound) return PdfKind::Signed;
  if (tokens[3].first != kNotFound) return PdfKind::XfaForm;
  return PdfKind::Plain;
}

PdfKind InspectPdf(const ByteSource& source) {
  const PdfKind header = InspectHeader(source);
  if (header != PdfKind::Plain) return header;
  PdfInspector inspector;
  const uint64_t size = source.size();
  std::string block;
  for (uint64_t next = 0;;) {
    const size_t count = static_cast<size_t>(std::min<uint64_t>(kBlockBytes, size - next));
    if (!source.Read(next, count, block) || block.size() != count) return PdfKind::Unreadable;
    next += count;
    if (!inspector.Feed(block.data(), count, next >= size) || next >= size) break;
  }
  return inspector.Finish(source);
}

PdfKind InspectPdf(const std::string& bytes) { return InspectPdf(MemorySource(bytes)); }

}  // namespace sealcore
