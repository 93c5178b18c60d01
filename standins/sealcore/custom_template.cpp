/*
 * Turns a custom template into its stored text and back, and checks the values it holds.
 * SerializeTemplate writes the magic line, then one "key=fields" record per line, with
 * tab-separated fields passed through EscapeField. It leaves out optional records that still hold
 * their default value. ParseTemplate reads the records from ReadRecords, dispatches on the key and
 * range-checks every number. It rejects the whole text on a malformed known record and skips
 * unknown keys. ValidMoment and ValidIPv4 back both the parser and other callers.
 */
#include "custom_template.h"

#include "file_io.h"
#include "record_text.h"
#include "sealcore.h"
#include "text_codec.h"

#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdlib>

namespace sealcore {
namespace {

constexpr char kTemplateMagic[] = "sealcore-template 1";

// strtoll accepts leading blanks and a sign, so " +5" passes. "12a" fails because end stops at
// 'a'. An overflowing number is clamped by strtoll and then fails the range check. Empty text is
// refused first because strtoll would read it as 0 with end already at '\0'.
bool ParseInt(const std::string& text, long long low, long long high, long long& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  value = std::strtoll(text.c_str(), &end, 10);
  return *end == '\0' && value >= low && value <= high;
}

}  // namespace

std::string SerializeTemplate(const CustomTemplate& custom) {
  std::string text = std::string(kTemplateMagic) + "\n";
  text += "id=" + EscapeField(custom.id) + "\n";
  for (const Identification& entry : custom.identifications)
    text += "identification=" + std::to_string(entry.lcid) + "\t" + EscapeField(entry.name) + "\t" +
            EscapeField(entry.description) + "\n";
  for (const UserRights& entry : custom.users)
    text += "user=" + std::to_string(entry.rights) + "\t" + EscapeField(entry.user) + "\n";
  // Always written. The mode is not stored itself: a date record is written only in mode 2, and
  // the parser sets mode 2 only when it finds one.
  text += "contentexpiration=" + std::to_string(custom.contentNeverExpires) + "\t" +
          std::to_string(custom.contentDays) + "\n";
  text += "uselicensedays=" + std::to_string(custom.useLicenseDays) + "\n";
  if (custom.functionMode == 2) {
    const ExpirationMoment& m = custom.expiration;
    text += "contentexpirationdate=" + std::to_string(m.year) + "\t" + std::to_string(m.month) +
            "\t" + std::to_string(m.day) + "\t" + std::to_string(m.hour) + "\t" +
            std::to_string(m.minute) + "\t" + std::to_string(m.second) + "\n";
  }
  if (custom.requestKind != 0)
    text += "request=" + std::to_string(custom.requestKind) + "\t" +
            EscapeField(custom.requestText) + "\n";
  if (custom.hasWatermark)
    text += "watermark=" + EscapeField(custom.watermarkName) + "\t" +
            EscapeField(custom.watermarkValue) + "\n";
  // -1 means no limit and is left out. The parser accepts only 0 and above, so -1 can only come
  // back by omission.
  if (custom.accessCount != -1) text += "accesscount=" + std::to_string(custom.accessCount) + "\n";
  if (custom.printCount != -1) text += "printcount=" + std::to_string(custom.printCount) + "\n";
  if (!custom.ipFirst.empty())
    text += "iprestrict=" + EscapeField(custom.ipFirst) + "\t" + EscapeField(custom.ipLast) + "\n";
  if (!custom.viewablePages.empty())
    text += "viewablepages=" + EscapeField(custom.viewablePages) + "\n";
  return text;
}

// Appends identifications and users to whatever custom already holds, so pass a fresh object.
// Lines without '=' and unknown keys are skipped rather than rejected.
bool ParseTemplate(const std::string& text, CustomTemplate& custom) {
  std::vector<std::string> records;
  if (!ReadRecords(text, kTemplateMagic, records)) return false;
  for (const std::string& line : records) {
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals);
    const std::vector<std::string> fields = SplitFields(line.substr(equals + 1));
    long long a = 0;
    long long b = 0;
    if (key == "id") {
      custom.id = UnescapeField(fields[0]);
    } else if (key == "identification") {
      if (fields.size() != 3 || !ParseInt(fields[0], 0, 0xFFFFFFFFll, a)) return false;
      custom.identifications.push_back(
          {static_cast<uint32_t>(a), UnescapeField(fields[1]), UnescapeField(fields[2])});
    } else if (key == "user") {
      // A user record needs at least one right bit and a non-empty name. Rights are stored as
      // read; they are not normalized here.
      if (fields.size() != 2 || !ParseInt(fields[0], 1, 0xFFFFFFFFll, a) || fields[1].empty())
        return false;
      custom.users.push_back({UnescapeField(fields[1]), static_cast<uint32_t>(a)});
    } else if (key == "contentexpiration") {
      if (fields.size() != 2 || !ParseInt(fields[0], 0, 1, a) ||
          !ParseInt(fields[1], 0, 0x7FFFFFFF, b))
        return false;
      custom.contentNeverExpires = static_cast<int32_t>(a);
      custom.contentDays = static_cast<int32_t>(b);
    } else if (key == "uselicensedays") {
      // -1 is allowed here because it is the field's default.
      if (!ParseInt(fields[0], -1, 0x7FFFFFFF, a)) return false;
      custom.useLicenseDays = static_cast<int32_t>(a);
    } else if (key == "contentexpirationdate") {
      long long v[6] = {};
      if (fields.size() != 6) return false;
      // Each part is first range-checked against the widest value any part may take. ValidMoment
      // then applies the real limits: 2023, 2, 29 fails because 2023 is not a leap year.
      for (size_t i = 0; i < 6; ++i)
        if (!ParseInt(fields[i], 0, 30827, v[i])) return false;
      custom.expiration = {static_cast<int32_t>(v[0]), static_cast<int32_t>(v[1]),
                           static_cast<int32_t>(v[2]), static_cast<int32_t>(v[3]),
                           static_cast<int32_t>(v[4]), static_cast<int32_t>(v[5])};
      if (!ValidMoment(custom.expiration)) return false;
      custom.functionMode = 2;
    } else if (key == "request") {
      if (fields.size() != 2 || !ParseInt(fields[0], 1, 2, a)) return false;
      custom.requestKind = static_cast<int32_t>(a);
      custom.requestText = UnescapeField(fields[1]);
    } else if (key == "watermark") {
      if (fields.size() != 2) return false;
      custom.hasWatermark = true;
      custom.watermarkName = UnescapeField(fields[0]);
      custom.watermarkValue = UnescapeField(fields[1]);
    } else if (key == "accesscount" || key == "printcount") {
      // The conditional picks the target field, so both keys share one range check.
      if (!ParseInt(fields[0], 0, 0x7FFFFFFF, a)) return false;
      (key == "accesscount" ? custom.accessCount : custom.printCount) = static_cast<int32_t>(a);
    } else if (key == "iprestrict") {
      if (fields.size() != 2) return false;
      custom.ipFirst = UnescapeField(fields[0]);
      custom.ipLast = UnescapeField(fields[1]);
      // Both ends are stored before the check, so a rejected text leaves invalid addresses in
      // custom.
      if (!ValidIPv4(custom.ipFirst) || !ValidIPv4(custom.ipLast)) return false;
    } else if (key == "viewablepages") {
      custom.viewablePages = UnescapeField(fields[0]);
    }
  }
  // A text without an id record, or with an empty one, fails even if every other record parsed.
  return !custom.id.empty();
}

uint32_t NormalizeRights(uint32_t rights) {
  if (rights & QRMS_RIGHT_ALL) return kAllRights;
  // Zero stays zero, so a user listed with no rights does not gain VIEW.
  return rights ? (rights | QRMS_RIGHT_VIEW) : 0;
}

// The lower year bound and the Gregorian leap rule are applied to every year. For example, 1900 is
// not a leap year but 2000 is.
bool ValidMoment(const ExpirationMoment& m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m.year < 1601 || m.year > 30827 || m.month < 1 || m.month > 12 || m.day < 1) return false;
  const bool leap = (m.year % 4 == 0 && m.year % 100 != 0) || m.year % 400 == 0;
  const int days = kDays[m.month - 1] + (m.month == 2 && leap ? 1 : 0);
  return m.day <= days && m.hour >= 0 && m.hour <= 23 && m.minute >= 0 && m.minute <= 59 &&
         m.second >= 0 && m.second <= 59;
}

// Each part reads at most four digits, so "0001" is refused as four digits instead of being read
// as 1. "1.2.3" reaches the end with three parts, "1.2.3.4.5" stops at the fifth dot, and a
// trailing dot fails because the empty part after it has no digits.
bool ValidIPv4(const std::wstring& text) {
  int parts = 0;
  size_t pos = 0;
  while (pos <= text.size()) {
    int value = 0;
    size_t digits = 0;
    while (pos < text.size() && text[pos] >= L'0' && text[pos] <= L'9' && digits < 4) {
      value = value * 10 + (text[pos] - L'0');
      ++pos;
      ++digits;
    }
    if (digits == 0 || digits > 3 || value > 255) return false;
    ++parts;
    if (pos == text.size()) return parts == 4;
    if (text[pos] != L'.' || parts == 4) return false;
    ++pos;
  }
  return false;
}

std::wstring DefaultTemplateFolder() {
  wchar_t base[MAX_PATH] = {};
  // Returns an empty path when the shell cannot report the folder, so callers must check before
  // joining names to it.
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, base))) return {};
  return std::wstring(base) + L"\\Quvex Software\\RMS\\UnofficialTemplates";
}

std::vector<std::wstring> ListTemplateFiles(const std::wstring& folder) {
  return ListFolderFiles(folder, std::wstring(L"*") + kTemplateExtension);
}

}  // namespace sealcore
