/*
 * Loads, saves and previews watermark profiles. Profile files are UTF-16LE XML, read under a size
 * cap and written with a byte-order mark; a profile with no stored name takes its file name
 * without the extension. RenderNodes clears the renderer's memory DC to white and calls DrawNode
 * for each node in turn. DrawNode sizes a font against a Letter-width page, places the text block
 * by anchor and offset, and draws each line rotated and faded toward white. The renderer's
 * destructor restores the DC's previous selection before deleting the DC and bitmap.
 */
#include "watermark_objects.h"

#include "export_support.h"
#include "file_io.h"

#include <shlobj.h>

#include <algorithm>
#include <cmath>

namespace sealcore {

WatermarkProfile* FindProfile(const void* handle) {
  return Lookup<WatermarkProfile>(handle, Family::Watermark);
}
WatermarkNode* FindNode(const void* handle) {
  return Lookup<WatermarkNode>(handle, Family::WatermarkNode);
}

Text16 ToText16(const wchar_t* text) {
  Text16 result;
  // Copying stops at the first null character, and a null pointer gives an empty result; each
  // wchar_t is narrowed to char16_t.
  for (const wchar_t* at = text; at && *at; ++at) result += static_cast<char16_t>(*at);
  return result;
}

std::wstring FromText16(const Text16& text) {
  std::wstring result;
  result.reserve(text.size());
  for (char16_t ch : text) result += static_cast<wchar_t>(ch);
  return result;
}

std::string ToNarrowAscii(const std::wstring& text) {
  std::string result;
  result.reserve(text.size());
  // Every character at or above 0x80 becomes '?', so the output is always exactly as long as the
  // input.
  for (wchar_t ch : text) result += ch < 0x80 ? static_cast<char>(ch) : '?';
  return result;
}

std::wstring DefaultWatermarkFolder() {
  wchar_t base[MAX_PATH] = {};
  // If the folder lookup fails, an empty path is returned instead of a relative one.
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, base))) return {};
  return std::wstring(base) + L"\\Quvex Software\\RMS\\Watermark";
}

std::vector<std::wstring> ListProfileFiles(const std::wstring& folder) {
  return ListFolderFiles(folder, L"*.xml");
}

QRMS_RESULT ReadProfileFile(const std::wstring& path, WatermarkProfileData& profile) {
  std::string bytes;
  const QRMS_RESULT read = ReadFileBytes(path, bytes, kMaxWatermarkXmlBytes);
  if (read != QRMS_S_OK) return read;
  Text16 xml;
  WatermarkProfileData parsed;
  // Parsing goes into a local, so the caller's profile is left untouched on any failure; decode
  // and parse errors both return QRMS_E_TEMPLATE_FILE.
  if (!FromUtf16LeBytes(bytes, xml) || !ProfileFromXml(xml, parsed)) return QRMS_E_TEMPLATE_FILE;
  if (parsed.name.empty()) {
    // A file without a stored name is named after itself.
    const size_t slash = path.find_last_of(L"\\/");
    std::wstring stem = path.substr(slash == std::wstring::npos ? 0 : slash + 1);
    // The last four characters are dropped as the extension, so "C:\w\Draft.xml" gives "Draft"; a
    // stem of four characters or fewer is kept whole.
    if (stem.size() > 4) stem.resize(stem.size() - 4);
    parsed.name = ToText16(stem.c_str());
  }
  profile = std::move(parsed);
  return QRMS_S_OK;
}

bool WriteProfileFile(const std::wstring& path, const WatermarkProfileData& profile) {
  // FF FE is the UTF-16LE byte-order mark, placed in front of the encoded XML.
  return WriteWholeFile(path, "\xFF\xFE" + ToUtf16LeBytes(ProfileToXml(profile, true)));
}

WatermarkRenderer::~WatermarkRenderer() {
  if (memory) {
    // The DC's original object is selected back in first, so the bitmap is no longer selected when
    // it is deleted below.
    SelectObject(memory, previous);
    DeleteDC(memory);
  }
  if (bitmap) DeleteObject(bitmap);
}

namespace {

// A preview stands for a Letter page; distances convert through inches.
constexpr double kPageWidthInches = 8.5;
constexpr double kPageHeightInches = 11.0;

// Unit 1 is a percent of pageInches, 2 centimetres, 3 millimetres, 4 picas, 5 points, and any
// other value is taken as inches; for example, 50 percent across 8.5 inches is 4.25 inches.
double ToInches(float distance, int32_t unit, double pageInches) {
  switch (unit) {
    case 1: return distance * pageInches / 100.0;  // percent
    case 2: return distance / 2.54;
    case 3: return distance / 25.4;
    case 4: return distance / 6.0;   // picas
    case 5: return distance / 72.0;  // points
    default: return distance;
  }
}

COLORREF Faded(uint32_t colour, int32_t opacity) {
  auto mix = [&](int shift) {
    const int c = static_cast<int>((colour >> shift) & 0xFF);
    // Each channel is blended toward white by the opacity percent; a channel of 0 at opacity 40
    // gives (0 + 255 * 60) / 100 = 153.
    return (c * opacity + 255 * (100 - opacity)) / 100;
  };
  return RGB(mix(0), mix(8), mix(16));
}

std::vector<std::wstring> Lines(const Text16& content) {
  // The list starts with one empty line, so empty content yields one empty line. CRLF breaks once,
  // a lone CR or LF each break, and a trailing break adds an empty last line.
  std::vector<std::wstring> lines(1);
  for (size_t i = 0; i < content.size(); ++i) {
    if (content[i] == u'\r' && i + 1 < content.size() && content[i + 1] == u'\n') continue;
    if (content[i] == u'\n' || content[i] == u'\r') lines.emplace_back();
    else lines.back() += static_cast<wchar_t>(content[i]);
  }
  return lines;
}

void DrawNode(WatermarkRenderer& r, const WatermarkNodeData& node) {
  const double pixelsPerInch = r.width / kPageWidthInches;
  // Points become pixels through the page width; at 850 px wide (100 px per inch), a 36 pt font is
  // 50 px tall.
  int height = static_cast<int>(std::lround(node.fontSize / 72.0 * pixelsPerInch));
  const std::vector<std::wstring> lines = Lines(node.content);
  const std::wstring face = FromText16(node.fontName);
  auto makeFont = [&](int h) {
    // A negative height requests character height, clamped to at least 1 px; escapement and
    // orientation are given in tenths of a degree.
    return CreateFontW(-std::max(h, 1), 0, node.rotation * 10, node.rotation * 10, FW_NORMAL, FALSE,
                       node.underline ? TRUE : FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH, face.c_str());
  };
  HFONT font = makeFont(height);
  HGDIOBJ old = SelectObject(r.memory, font);
  SIZE widest = {0, 0};
  for (const std::wstring& line : lines) {
    SIZE size = {0, 0};
    GetTextExtentPoint32W(r.memory, line.c_str(), static_cast<int>(line.size()), &size);
    widest.cx = std::max(widest.cx, size.cx);
    widest.cy = std::max(widest.cy, size.cy);
  }
  if (node.scale > 0 && widest.cx > 0) {
    // Scaled text spans that share of the page width.
    height = static_cast<int>(std::lround(height * (r.width * node.scale / 100.0) / widest.cx));
    SelectObject(r.memory, old);
    DeleteObject(font);
    font = makeFont(height);
    old = SelectObject(r.memory, font);
    // The extents are set to the target width and the new height, not measured again.
    widest.cx = r.width * node.scale / 100;
    widest.cy = height;
  }
  const int blockHeight = widest.cy * static_cast<int>(lines.size());
  const double dx =
      ToInches(node.horizontalDistance, node.horizontalUnit, kPageWidthInches) * pixelsPerInch;
  // Vertical offsets convert with the page height per 11 inches, while horizontal offsets use the
  // width per 8.5 inches.
  const double dy = ToInches(node.verticalDistance, node.verticalUnit, kPageHeightInches) *
                    r.height / kPageHeightInches;
  // Anchor 0 measures from the left or top edge, 1 centres and then offsets, and any other value
  // measures inward from the right or bottom.
  int x = static_cast<int>(node.horizontalAnchor == 0   ? dx
                           : node.horizontalAnchor == 1 ? (r.width - widest.cx) / 2 + dx
                                                        : r.width - widest.cx - dx);
  int y = static_cast<int>(node.verticalAnchor == 0   ? dy
                           : node.verticalAnchor == 1 ? (r.height - blockHeight) / 2 + dy
                                                      : r.height - blockHeight - dy);
  if (node.rotation != 0) {
    // Rotated text turns about the centre of its block.
    const double angle = node.rotation * 3.14159265358979 / 180.0;
    const double cx = x + widest.cx / 2.0, cy = y + blockHeight / 2.0;
    // The origin moves so that the rotated block keeps the same centre as the unrotated block.
    x = static_cast<int>(cx - (widest.cx / 2.0) * std::cos(angle) -
                         (blockHeight / 2.0) * std::sin(angle));
    y = static_cast<int>(cy + (widest.cx / 2.0) * std::sin(angle) -
                         (blockHeight / 2.0) * std::cos(angle));
  }
  SetTextColor(r.memory, Faded(node.color, node.opacity));
  SetBkMode(r.memory, TRANSPARENT);
  const double angle = node.rotation * 3.14159265358979 / 180.0;
  for (size_t i = 0; i < lines.size(); ++i) {
    SIZE size = {0, 0};
    GetTextExtentPoint32W(r.memory, lines[i].c_str(), static_cast<int>(lines[i].size()), &size);
    const int indent = node.align == 1   ? (widest.cx - size.cx) / 2
                       : node.align == 2 ? widest.cx - size.cx
                                         : 0;
    const double down = static_cast<double>(i) * widest.cy;
    // Indent and line step follow the rotated axes, so the lines stay parallel to the text
    // direction.
    const int lx = x + static_cast<int>(indent * std::cos(angle) + down * std::sin(angle));
    const int ly = y + static_cast<int>(-indent * std::sin(angle) + down * std::cos(angle));
    TextOutW(r.memory, lx, ly, lines[i].c_str(), static_cast<int>(lines[i].size()));
  }
  SelectObject(r.memory, old);
  DeleteObject(font);
}

}  // namespace

void RenderNodes(WatermarkRenderer& renderer, const std::vector<const WatermarkNodeData*>& nodes) {
  RECT page = {0, 0, renderer.width, renderer.height};
  FillRect(renderer.memory, &page, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  // Every pointer is dereferenced, and nodes are drawn in list order, so later nodes paint over
  // earlier ones.
  for (const WatermarkNodeData* node : nodes) DrawNode(renderer, *node);
  // A repaint is requested only when a live window is attached; there is no erase, because the
  // whole page was just refilled.
  if (IsWindow(renderer.window)) InvalidateRect(renderer.window, nullptr, FALSE);
}

}  // namespace sealcore
