// The custom-template editor's rules that need no window: e-mail syntax and the semicolon
// tokenizer, the request address, the users-and-rights table, the day clamps, the expiration check
// and the wizard's geometry. Built into sealdesk and tested natively.
#ifndef SEALSUITE_SEALDESK_TEMPLATE_RULES_H
#define SEALSUITE_SEALDESK_TEMPLATE_RULES_H

#include <cstdint>
#include <map>
#include <string>

// UTF-16 text: the native wide character on Windows, char16_t elsewhere.
#if defined(_WIN32)
using EditorChar = wchar_t;
#else
using EditorChar = char16_t;
#endif
using EditorText = std::basic_string<EditorChar>;

// --- addresses
bool IsValidEmailAddress(const EditorText& text);
// True when every ";"-separated address is valid (an empty text is); else false with the first
// rejected one (an empty part between two semicolons is rejected as an empty address).
bool ValidateAddressList(const EditorText& text, EditorText& rejected);
// The index-th (from 0) ";"-separated part, trailing blanks and semicolons cut first; empty parts
// count. False when there is none.
bool GetToken(const EditorText& text, int index, EditorText& token);
EditorText TrimBlanks(const EditorText& text);
bool EqualNoCase(const EditorText& a, const EditorText& b);

// --- the request address of a template
bool StartsWithMailto(const EditorText& text);
// Every "mailto:" removed and trailing ";" cut.
EditorText CleanRequestAddress(const EditorText& text);
enum class RequestCheck { kValid, kEmpty, kBadAddress };
// The page's check: empty fails quietly, a text not starting with "mailto:" passes unchanged, else
// every non-empty part of the cleaned text must be an e-mail address. cleaned gets the cleaned
// text.
RequestCheck CheckRequestAddress(const EditorText& text, EditorText& cleaned);

// --- users and rights
constexpr int kRightsRowCount = 11;
constexpr uint32_t kFillFormRight = 0x10;
using UserRightsTable = std::map<EditorText, uint32_t>;

// The library's rule set for rights, reached through a scratch template.
class RightsResolver {
 public:
  virtual ~RightsResolver() = default;
  // The mask as the library keeps it; false leaves mask as given.
  virtual bool Resolve(uint32_t& mask) = 0;
  // The mask after the library removed the given bits from it, in that order; false when the
  // library refused a step (mask then unchanged).
  virtual bool RemoveRights(uint32_t& mask, uint32_t first, uint32_t second) = 0;
};

// The key of the table that equals user without regard to case, or null.
const EditorText* FindUserNoCase(const UserRightsTable& table, const EditorText& user);
// Adds user with no rights unless the table holds it in any letter case; returns the key in use.
EditorText AddUserKeepingCase(UserRightsTable& table, const EditorText& user);
// The show path: the library's form of mask is stored for user and returned.
uint32_t ShowRights(UserRightsTable& table, const EditorText& user, uint32_t mask,
                    RightsResolver& library);
// The untick path: bit and "Fill in a form" removed through the library; a refusal keeps the
// table's mask without the bits.
uint32_t UntickRight(UserRightsTable& table, const EditorText& user, int row,
                     RightsResolver& library);
// Next may be offered: users present, none without rights, and a request address when asked for.
bool UsersPageComplete(const UserRightsTable& table, bool requestOn, const EditorText& requestText);

// --- expiration
struct LocalMoment {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
// Accepted when the moment lies in a later minute than now.
bool ExpirationAccepted(const LocalMoment& moment, const LocalMoment& now);
// The days edit: empty, 0 or unreadable -> 1 (selected whole); above 9999 -> 9999.
struct ClampedText {
  unsigned value;
  bool replace;    // the edit's text is to be replaced by value
  bool selectAll;  // and left selected
};
ClampedText ClampDaysText(const EditorText& text);
ClampedText ClampReverifyText(const EditorText& text);
// A spin step: member minus the reported change, kept within low .. 9999.
unsigned StepDays(unsigned member, int delta, unsigned low);

// --- the wizard's geometry
constexpr int kBannerHeight = 64;
int WizardPanelWidth(int sheetWidthBefore);
// Where a page goes: its place as the sheet first put it, moved past the step panel and below the
// banner. Always from that first place, so that activating a page again does not move it further.
struct PagePlace {
  int x, y;
};
PagePlace WizardPagePlace(int originX, int originY, int sheetWindowWidth);
// The step static's top for step i (0..3).
int WizardStepTop(int index);

#endif
