// The template editor's window-free rules: e-mail syntax and tokens, the request address, the
// rights table against a fake library, the day clamps, the expiration check and the wizard's
// geometry.
#include "template_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

EditorText T(const char* text) {
  return EditorText(text, text + std::char_traits<char>::length(text));
}

TEST(EmailRules, AcceptsAndRejectsAsTheEditorDoes) {
  const struct {
    const char* address;
    bool valid;
  } cases[] = {
      {"someone@example.com", true},
      {"Some.One@Example.COM", true},  // tested in lower case
      {"_x@a.b.org", true},
      {"a@_x.org", true},   // "_" may follow the at sign
      {"a@b-c.org", true},  // between a + 2 and the first dot nothing is tested
      {"", false},
      {"someone.example.com", false},  // no at sign
      {"@example.com", false},         // at sign first
      {"a@b@example.com", false},      // two at signs
      {"a(b@example.com", false},      // forbidden characters before the at sign
      {"a;b@example.com", false},
      {"a\"b@example.com", false},
      {"a<b@example.com", false},
      {"a,b@example.com", false},
      {"someone@examplecom", false},         // no dot after the at sign
      {"someone@.example.com", false},       // dot right after the at sign
      {"someone@x.com", true},               // shortest domain label
      {"someone@example.", false},           // nothing after the dot
      {"someone@example.com.", false},       // ends with a dot
      {"someone@example.c0m", false},        // digit after the last dot
      {"someone@example.co-m", false},       // hyphen after the last dot
      {"someone@mail.ex-ample.com", false},  // hyphen between the first dot and the last
      {"someone@-example.com", false},       // hyphen right after the at sign
  };
  for (const auto& c : cases) EXPECT_EQ(IsValidEmailAddress(T(c.address)), c.valid) << c.address;
}

TEST(EmailRules, AddressListsCutTrailingSeparatorsAndRejectEmptyParts) {
  EditorText rejected = T("untouched");
  EXPECT_TRUE(ValidateAddressList(T(""), rejected));
  EXPECT_TRUE(ValidateAddressList(T("a@b.com; c@d.org ;  ; "), rejected));
  EXPECT_TRUE(ValidateAddressList(T("  a@b.com  "), rejected));
  EXPECT_FALSE(ValidateAddressList(T("a@b.com;;c@d.org"), rejected));
  EXPECT_EQ(rejected, T(""));
  EXPECT_FALSE(ValidateAddressList(T("a@b.com; bad ;c@d.org"), rejected));
  EXPECT_EQ(rejected, T("bad"));
}

TEST(EmailRules, TokensCountEmptyPartsAndEndAfterTheLast) {
  std::vector<EditorText> tokens;
  EditorText token;
  for (int i = 0; GetToken(T("a@b.com;; c@d.org ; ;"), i, token); ++i) tokens.push_back(token);
  ASSERT_EQ(tokens.size(), 3u);
  EXPECT_EQ(tokens[0], T("a@b.com"));
  EXPECT_EQ(tokens[1], T(""));
  EXPECT_EQ(tokens[2], T(" c@d.org"));
  EXPECT_FALSE(GetToken(T(""), 0, token));
  EXPECT_FALSE(GetToken(T("x"), -1, token));
}

TEST(RequestAddress, MailtoIsCleanedAndCheckedOtherTextsPass) {
  EditorText cleaned;
  EXPECT_EQ(CheckRequestAddress(T(""), cleaned), RequestCheck::kEmpty);
  EXPECT_EQ(CheckRequestAddress(T("https://example.com/ask"), cleaned), RequestCheck::kValid);
  EXPECT_EQ(cleaned, T("https://example.com/ask"));
  EXPECT_EQ(CheckRequestAddress(T("mailto:"), cleaned), RequestCheck::kBadAddress);
  EXPECT_EQ(CheckRequestAddress(T("mailto:a@b.com;;mailto:c@d.org;"), cleaned),
            RequestCheck::kValid);
  EXPECT_EQ(cleaned, T("a@b.com;;c@d.org"));
  EXPECT_EQ(CheckRequestAddress(T("mailto:a@b.com;oops"), cleaned), RequestCheck::kBadAddress);
  EXPECT_EQ(cleaned, T("a@b.com;oops"));
  EXPECT_FALSE(StartsWithMailto(T("MAILTO:a@b.com")));  // exact case only
  EXPECT_EQ(CleanRequestAddress(T("mailto:a@b.com;;;")), T("a@b.com"));
}

// The library's rule set: ALL implies every right, any right implies VIEW. Counts its calls and
// can refuse.
class FakeLibrary : public RightsResolver {
 public:
  static uint32_t Normalise(uint32_t mask) {
    if (mask & 1) return 0x7FF;
    return mask ? (mask | 2) : 0;
  }
  bool Resolve(uint32_t& mask) override {
    ++resolves;
    if (refuse) return false;
    mask = Normalise(mask);
    return true;
  }
  bool RemoveRights(uint32_t& mask, uint32_t first, uint32_t second) override {
    ++removals;
    if (refuse) return false;
    uint32_t m = Normalise(mask);
    m &= ~first;
    if (first != 1) m &= ~1u;  // no longer full control
    m &= ~second;
    mask = m;
    return true;
  }
  bool refuse = false;
  int resolves = 0;
  int removals = 0;
};

TEST(RightsTable, ShowStoresTheLibrarysFormAndUntickDropsFillForm) {
  FakeLibrary library;
  UserRightsTable table;
  table[T("a@b.com")] = 0;
  EXPECT_EQ(ShowRights(table, T("a@b.com"), 0x10, library), 0x12u);  // fill form implies view
  EXPECT_EQ(ShowRights(table, T("a@b.com"), 0x1, library), 0x7FFu);  // full control: everything
  EXPECT_EQ(UntickRight(table, T("a@b.com"), 3, library), 0x7FFu & ~(0x8u | 0x1u | 0x10u));
  EXPECT_EQ(table[T("a@b.com")], 0x7FFu & ~(0x8u | 0x1u | 0x10u));
  EXPECT_EQ(library.resolves, 2);
  EXPECT_EQ(library.removals, 1);
}

TEST(RightsTable, ARefusingLibraryStillRemovesTheUntickedRight) {
  FakeLibrary library;
  library.refuse = true;
  UserRightsTable table;
  table[T("u@x.org")] = 0x3E;
  EXPECT_EQ(UntickRight(table, T("u@x.org"), 5, library), 0x3Eu & ~0x30u);
  EXPECT_EQ(ShowRights(table, T("u@x.org"), 0x4, library), 0x4u);  // kept unresolved
}

TEST(RightsTable, AnotherLetterCaseFindsTheListedUser) {
  UserRightsTable table;
  EXPECT_EQ(AddUserKeepingCase(table, T("Someone@Example.com")), T("Someone@Example.com"));
  table[T("Someone@Example.com")] = 2;
  EXPECT_EQ(AddUserKeepingCase(table, T("someone@example.COM")), T("Someone@Example.com"));
  EXPECT_EQ(AddUserKeepingCase(table, T("ANYONE")), T("ANYONE"));
  EXPECT_EQ(AddUserKeepingCase(table, T("anyone")), T("ANYONE"));
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table[T("Someone@Example.com")], 2u);
}

TEST(RightsTable, PageIsCompleteWhenEveryUserHasARight) {
  UserRightsTable table;
  EXPECT_FALSE(UsersPageComplete(table, false, T("")));
  table[T("a@b.com")] = 2;
  table[T("c@d.org")] = 0;
  EXPECT_FALSE(UsersPageComplete(table, false, T("")));
  table[T("c@d.org")] = 4;
  EXPECT_TRUE(UsersPageComplete(table, false, T("")));
  EXPECT_FALSE(UsersPageComplete(table, true, T("")));
  EXPECT_TRUE(UsersPageComplete(table, true, T("mailto:a@b.com")));
}

TEST(Expiration, OnlyALaterMinuteIsAccepted) {
  const LocalMoment now = {2026, 12, 12, 19, 30, 45};
  const struct {
    LocalMoment moment;
    bool accepted;
  } cases[] = {
      {{2026, 12, 12, 19, 30, 59}, false},  // the same minute, even later in it
      {{2026, 12, 12, 19, 30, 0}, false},
      {{2026, 12, 12, 19, 29, 59}, false},
      {{2025, 12, 31, 23, 59, 0}, false},
      {{2026, 12, 12, 19, 31, 0}, true},  // the start of the next minute
      {{2026, 12, 13, 0, 0, 0}, true},
      {{2027, 1, 1, 0, 0, 0}, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ExpirationAccepted(c.moment, now), c.accepted)
        << c.moment.year << "-" << c.moment.month << "-" << c.moment.day << " " << c.moment.hour
        << ":" << c.moment.minute;
}

TEST(Expiration, DayEditsAndSpinsStayInRange) {
  const struct {
    const char* text;
    unsigned days;
    bool replace, selectAll;
    unsigned reverify;
    bool reverifyReplace, reverifySelectAll;
  } cases[] = {
      {"", 1, true, true, 0, true, true},
      {"0", 1, true, true, 0, false, true},
      {"12x", 1, true, true, 0, false, true},
      {"30", 30, false, false, 30, false, false},
      {"9999", 9999, false, false, 9999, false, false},
      {"12345", 9999, true, false, 9999, true, false},
      {"99999999999999999999999", 9999, true, false, 9999, true, false},
  };
  for (const auto& c : cases) {
    const ClampedText days = ClampDaysText(T(c.text));
    EXPECT_EQ(days.value, c.days) << c.text;
    EXPECT_EQ(days.replace, c.replace) << c.text;
    EXPECT_EQ(days.selectAll, c.selectAll) << c.text;
    const ClampedText reverify = ClampReverifyText(T(c.text));
    EXPECT_EQ(reverify.value, c.reverify) << c.text;
    EXPECT_EQ(reverify.replace, c.reverifyReplace) << c.text;
    EXPECT_EQ(reverify.selectAll, c.reverifySelectAll) << c.text;
  }
  EXPECT_EQ(StepDays(1, 1, 1), 1u);         // the down arrow stops at 1
  EXPECT_EQ(StepDays(9999, -1, 1), 9999u);  // the up arrow at 9999
  EXPECT_EQ(StepDays(5, -1, 1), 6u);
  EXPECT_EQ(StepDays(0, 1, 0), 0u);
  EXPECT_EQ(StepDays(1, 1, 0), 0u);
}

TEST(WizardGeometry, PagesGoBesideThePanelFromTheirFirstPlaceEveryTime) {
  const int before = 700;
  const int panel = WizardPanelWidth(before);
  EXPECT_EQ(panel, 300);
  const int after = before + panel;
  const PagePlace first = WizardPagePlace(7, 7, after);
  EXPECT_EQ(first.x, 7 + after * 3 / 10 + 12);
  EXPECT_EQ(first.y, 7 + 64);
  // Placing again from the same origin gives the same place: Back and Next do not drift the page.
  const PagePlace again = WizardPagePlace(7, 7, after);
  EXPECT_EQ(again.x, first.x);
  EXPECT_EQ(again.y, first.y);
  EXPECT_GE(first.x, panel);  // right of the step panel
  EXPECT_EQ(WizardStepTop(0), 72);
  EXPECT_EQ(WizardStepTop(3), 168);
}

}  // namespace
