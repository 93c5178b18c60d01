// The watermark editor's rules that need no window: the shapes the filtered edits accept and the
// typing they let through, the values read from them, unique profile names, the export file's
// bytes, the dynamic-text macros and the default profile. Portable, so that they are tested
// natively.
#ifndef SEALSUITE_SEALDESK_WATERMARK_RULES_H
#define SEALSUITE_SEALDESK_WATERMARK_RULES_H

#include <functional>
#include <string>

// UTF-16 text: the system's wide string on Windows, a 16-bit string elsewhere.
#ifdef _WIN32
using WatermarkText = std::wstring;
#define WMTEXT(literal) L##literal
#else
using WatermarkText = std::u16string;
#define WMTEXT(literal) u##literal
#endif

namespace watermark_rules {

// Classification of a filtered edit's text.
enum TextState { kInvalid = -1, kPartial = 0, kComplete = 1 };

// The four filtered edits: decimal number, signed integer with a degree mark, unsigned integer with
// a percent mark, page list ("1-3,5,9-*").
enum class EditKind { Float, Integer, UInteger, PageList };

constexpr char16_t kDegreeMark = 0x00BA;

TextState ClassifyText(EditKind kind, const WatermarkText& text);

// The page list that both the node dialog and the extended policy page accept: a complete list
// whose every item names a page, so each number lies in 1..2147483647 and no range ends before it
// starts ("1-0", "9-2" name no page).
bool PageListAccepted(const WatermarkText& text);
// An accepted list as it is handed to the library: without the trailing comma that typing allows.
WatermarkText LibraryPageList(const WatermarkText& text);

// What a filtered edit does with a typed character.
enum class CharDecision { Pass, Drop, Beep };

// text is the edit's text, [selectionStart, selectionEnd) its selection; character the WM_CHAR
// code.
CharDecision FilterTypedChar(EditKind kind, const WatermarkText& text, int selectionStart,
                             int selectionEnd, unsigned character);

// The text the edit would hold after the character: the selection removed and, unless the character
// is a backspace, the character inserted at the selection start.
WatermarkText PredictText(const WatermarkText& text, int selectionStart, int selectionEnd,
                          unsigned character);

// A complete decimal number rounded to the hundredth (a negative value is cut toward zero); 0 for
// any other text.
float FloatValue(const WatermarkText& text);
// Integers: a partial text as a number, a complete one without its mark, 0 when invalid.
int IntegerValue(EditKind kind, const WatermarkText& text);

// "%.2f" of a distance.
WatermarkText FormatDistance(float value);

// The first name free in folder: base, then base(1), base(2), ...; path receives the profile file.
// folder ends with a separator; exists answers whether a file is there.
WatermarkText MakeUniqueProfileName(const WatermarkText& folder, const WatermarkText& base,
                                    const std::function<bool(const WatermarkText&)>& exists,
                                    WatermarkText* path);

// The export file: FF FE, then "Name:\r\n", "QXRMSDWM-", name, "\r\n", "Value:\r\n" and the value
// in UTF-16LE, without terminator or final line break.
WatermarkText ExportText(const WatermarkText& name, const WatermarkText& value);
std::string ExportFileBytes(const WatermarkText& name, const WatermarkText& value);

// The dynamic-text list: twelve macros and the "---Select dynamic variable---" entry last.
constexpr int kDynamicTextCount = 13;
// "$CONTENTID$" ... for index 0..11; empty for the last entry and anything outside the list.
WatermarkText DynamicTextMacro(int index);

// The profile a first start writes into the empty watermark folder.
extern const char kDefaultProfileName[];
extern const char kDefaultProfileValue[];

WatermarkText FromAscii(const char* text);

}  // namespace watermark_rules

#endif
