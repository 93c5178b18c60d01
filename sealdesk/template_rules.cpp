/*
 * Window-free checks for the template editor. Semicolon lists are normalised by TerminatedList,
 * which cuts trailing blanks and semicolons and appends a single ";". GetToken and
 * ValidateAddressList then walk the parts between semicolons. The rights helpers keep a table of
 * users mapped to rights masks and pass each change through a RightsResolver, so the library's
 * rules decide the stored mask. The day clamps, the spin step and the wizard geometry are plain
 * arithmetic on edit text and pixel sizes.
 */
#include "template_rules.h"

#include <algorithm>
#include <tuple>

namespace {

EditorText Ascii(const char* text) {
  return EditorText(text, text + std::char_traits<char>::length(text));
}

EditorChar Lower(EditorChar c) {
  // Only ASCII letters are folded; any other character is compared as it is.
  return c >= 'A' && c <= 'Z' ? static_cast<EditorChar>(c - 'A' + 'a') : c;
}

bool IsLowerLetter(EditorChar c) { return c >= 'a' && c <= 'z'; }
bool IsDigit(EditorChar c) { return c >= '0' && c <= '9'; }

EditorText CutTrailing(EditorText text, const EditorText& set) {
  const size_t end = text.find_last_not_of(set);
  // When text holds only characters from set, npos erases the whole text.
  text.erase(end == EditorText::npos ? 0 : end + 1);
  return text;
}

// The list as both the tokenizer and the validator see it: trailing blanks and semicolons cut, ";"
// appended.
EditorText TerminatedList(const EditorText& text) {
  return CutTrailing(text, Ascii(" ;")) + EditorChar(';');
}

bool ParseUnsigned(const EditorText& text, unsigned long long& value) {
  if (text.empty()) return false;
  value = 0;
  for (EditorChar c : text) {
    if (!IsDigit(c)) return false;
    // Clamping at 2^40 keeps value * 10 from overflowing on long digit runs, while any clamped
    // value still reads as above 9999.
    value = std::min<unsigned long long>(value * 10 + static_cast<unsigned>(c - '0'), 1ull << 40);
  }
  return true;
}

}  // namespace

bool IsValidEmailAddress(const EditorText& text) {
  EditorText s = text;
  std::transform(s.begin(), s.end(), s.begin(), Lower);
  const size_t n = s.size();
  if (n == 0) return false;
  const size_t a = s.find('@');
  if (a == EditorText::npos || a == 0) return false;
  // A second '@' anywhere after the first rejects the address.
  if (a + 1 < n && s.find('@', a + 1) != EditorText::npos) return false;
  static const EditorText forbidden = Ascii("()[];:\"<>,");
  for (size_t i = 0; i < a; ++i)
    if (forbidden.find(s[i]) != EditorText::npos) return false;
  const size_t d = s.find('.', a);
  // The first '.' after '@' must leave at least one character between them: in "a@.b" d equals a +
  // 1 and is rejected.
  if (d == EditorText::npos || d < a + 2) return false;
  if (d + 1 >= n) return false;
  const EditorChar afterAt = s[a + 1];
  if (afterAt != '_' && !IsLowerLetter(afterAt) && !IsDigit(afterAt)) return false;
  const size_t l = s.rfind('.');
  for (size_t i = d + 1; i < l; ++i)
    if (s[i] != '.' && !IsLowerLetter(s[i]) && !IsDigit(s[i])) return false;
  if (l == n - 1) return false;
  for (size_t i = l + 1; i < n; ++i)
    if (s[i] != '.' && !IsLowerLetter(s[i])) return false;
  return true;
}

EditorText TrimBlanks(const EditorText& text) {
  const size_t first = text.find_first_not_of(EditorChar(' '));
  if (first == EditorText::npos) return {};
  // Only spaces are trimmed; tabs and other whitespace stay.
  return text.substr(first, text.find_last_not_of(EditorChar(' ')) - first + 1);
}

bool ValidateAddressList(const EditorText& text, EditorText& rejected) {
  if (text.empty()) return true;
  // An all-blank text such as " ; " becomes ";", which gives one empty part, and that part is
  // rejected as an empty address.
  const EditorText list = TerminatedList(text);
  size_t start = 0;
  for (size_t end = list.find(';'); end != EditorText::npos;
       start = end + 1, end = list.find(';', start)) {
    const EditorText part = TrimBlanks(list.substr(start, end - start));
    if (!IsValidEmailAddress(part)) {
      rejected = part;
      return false;
    }
  }
  return true;
}

bool GetToken(const EditorText& text, int index, EditorText& token) {
  if (text.empty() || index < 0) return false;
  const EditorText list = TerminatedList(text);
  size_t start = 0;
  for (int i = 0;; ++i) {
    const size_t end = list.find(';', start);
    if (end == EditorText::npos) return false;
    if (i == index) {
      // The token keeps its blanks. For "a; b;;" the list becomes "a; b;", so index 1 gives " b"
      // and index 2 returns false.
      token = list.substr(start, end - start);
      return true;
    }
    start = end + 1;
  }
}

bool EqualNoCase(const EditorText& a, const EditorText& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](EditorChar x, EditorChar y) { return Lower(x) == Lower(y); });
}

bool StartsWithMailto(const EditorText& text) { return text.compare(0, 7, Ascii("mailto:")) == 0; }

EditorText CleanRequestAddress(const EditorText& text) {
  static const EditorText mailto = Ascii("mailto:");
  EditorText cleaned = text;
  // The search resumes at the erase point, so occurrences that follow one another are all removed.
  for (size_t at = cleaned.find(mailto); at != EditorText::npos; at = cleaned.find(mailto, at))
    cleaned.erase(at, mailto.size());
  return CutTrailing(cleaned, Ascii(";"));
}

RequestCheck CheckRequestAddress(const EditorText& text, EditorText& cleaned) {
  cleaned = text;
  if (text.empty()) return RequestCheck::kEmpty;
  // Any text not starting with "mailto:" is accepted unchanged, however it is formed.
  if (!StartsWithMailto(text)) return RequestCheck::kValid;
  cleaned = CleanRequestAddress(text);
  size_t start = 0;
  while (true) {
    const size_t end = cleaned.find(';', start);
    const EditorText part =
        cleaned.substr(start, end == EditorText::npos ? EditorText::npos : end - start);
    // Empty parts between semicolons are skipped; the part after the last one is always checked.
    if ((end == EditorText::npos || !part.empty()) && !IsValidEmailAddress(part))
      return RequestCheck::kBadAddress;
    if (end == EditorText::npos) return RequestCheck::kValid;
    start = end + 1;
  }
}

const EditorText* FindUserNoCase(const UserRightsTable& table, const EditorText& user) {
  for (const auto& entry : table)
    if (EqualNoCase(entry.first, user)) return &entry.first;
  return nullptr;
}

EditorText AddUserKeepingCase(UserRightsTable& table, const EditorText& user) {
  if (const EditorText* existing = FindUserNoCase(table, user)) return *existing;
  // A new user starts with mask 0, which UsersPageComplete treats as incomplete until rights are
  // given.
  table.emplace(user, 0u);
  return user;
}

uint32_t ShowRights(UserRightsTable& table, const EditorText& user, uint32_t mask,
                    RightsResolver& library) {
  // When Resolve fails, mask keeps the caller's value, and it is still stored.
  library.Resolve(mask);
  table[user] = mask;
  return mask;
}

uint32_t UntickRight(UserRightsTable& table, const EditorText& user, int row,
                     RightsResolver& library) {
  // row is expected to be below 32 for the shift; the rows of the rights list number
  // kRightsRowCount.
  const uint32_t bit = 1u << row;
  // operator[] inserts user with mask 0 when the user is absent.
  uint32_t mask = table[user];
  // On refusal the bit and the "Fill in a form" right are both cleared locally. For example, mask
  // 0x13 with row 0 becomes 0x02.
  if (!library.RemoveRights(mask, bit, kFillFormRight)) mask &= ~(bit | kFillFormRight);
  table[user] = mask;
  return mask;
}

bool UsersPageComplete(const UserRightsTable& table, bool requestOn,
                       const EditorText& requestText) {
  if (table.empty()) return false;
  for (const auto& entry : table)
    if (entry.second == 0) return false;
  return !requestOn || !requestText.empty();
}

bool ExpirationAccepted(const LocalMoment& m, const LocalMoment& now) {
  const auto key = [](const LocalMoment& t) {
    // Seconds are left out of the key, so a moment later in the current minute is rejected.
    return std::make_tuple(t.year, t.month, t.day, t.hour, t.minute);
  };
  return key(m) > key(now);
}

ClampedText ClampDaysText(const EditorText& text) {
  unsigned long long value = 0;
  // Unreadable text includes anything with a non-digit, such as "-5" or " 7".
  if (!ParseUnsigned(text, value) || value == 0) return {1, true, true};
  if (value > 9999) return {9999, true, false};
  return {static_cast<unsigned>(value), false, false};
}

ClampedText ClampReverifyText(const EditorText& text) {
  unsigned long long value = 0;
  if (text.empty()) return {0, true, true};
  // Non-digit text or 0 keeps the edit's text as typed and only selects it; empty text is replaced
  // by 0.
  if (!ParseUnsigned(text, value) || value == 0) return {0, false, true};
  if (value > 9999) return {9999, true, false};
  return {static_cast<unsigned>(value), false, false};
}

unsigned StepDays(unsigned member, int delta, unsigned low) {
  // The spin reports the change with the opposite sign. For example, member 5 with delta -1 gives
  // 6.
  const long long proposed = static_cast<long long>(member) - delta;
  // The low == 1 test is also covered by proposed < low, since proposed <= 0 is below 1.
  if (proposed < static_cast<long long>(low) || (low == 1 && proposed <= 0)) return low;
  if (proposed > 9999) return 9999;
  return static_cast<unsigned>(proposed);
}

// Integer division truncates: a width of 420 gives 180, and a width of 500 gives 214.
int WizardPanelWidth(int sheetWidthBefore) { return sheetWidthBefore * 3 / 7; }

PagePlace WizardPagePlace(int originX, int originY, int sheetWindowWidth) {
  // For example, a sheet 600 pixels wide moves the page 180 + 12 pixels right of its origin, and
  // kBannerHeight down.
  return {originX + sheetWindowWidth * 3 / 10 + 12, originY + kBannerHeight};
}

// Steps sit 32 pixels apart from 72, so step 3 is at 168.
int WizardStepTop(int index) { return 72 + 32 * index; }
