// Text, Type 3 glyph and colour operators of the content interpreter, with the lookup of fonts,
// colour spaces and patterns among the resources.
#include <cmath>
#include <cstring>

#include "pdf/content_interpreter.h"
#include "pdf/doc_resource_cache.h"
#include "pdf/font_resources.h"
#include "pdf/font_store.h"
#include "pdf/pdf_document.h"
#include "pdf/pdf_font.h"
#include "pdf/pdf_pattern.h"
#include "pdf/type3_font.h"

namespace {

// At most this many strings go into one text object from a TJ array; later strings are dropped,
// but numbers after them still add to the last kept string's adjustment.
constexpr int kMaxTextStrings = 0x10000;
// The gray that stands for a coloured tiling pattern when its colour cannot be had.
constexpr int32_t kPatternGray = 0xBFBFBF;

// A null font counts as horizontal.
bool IsVerticalFont(const CPDF_Font* font) { return font && font->IsVertical(); }

}  // namespace

// Composes horizontal scale, text matrix, CTM and base matrix, and stores only the linear part in
// the order a, c, b, d; it must run again whenever the scale or text matrix changes. If the text
// state cannot be made unique, nothing is stored.
void CPDF_ContentInterpreter::UpdateTextMatrix() {
  CPDF_TextStateData* text = state_->states.text_state.MakeUnique();
  if (!text) return;
  // Tz 50 makes horizontal_scale 0.5, so text-space x is halved before the text matrix applies.
  CQX_Matrix2x3 m(state_->horizontal_scale, 0, 0, 1, 0, 0);
  m.Concat(state_->text_matrix);
  m.Concat(state_->ctm);
  m.Concat(base_matrix_);
  text->matrix[0] = m.a;
  text->matrix[1] = m.c;
  text->matrix[2] = m.b;
  text->matrix[3] = m.d;
}

// BT resets the text matrix to identity and puts both the current point and the line start at the
// origin.
void CPDF_ContentInterpreter::OnBeginText() {
  state_->text_matrix = CQX_Matrix2x3();
  UpdateTextMatrix();
  state_->text_x = state_->text_y = 0;
  state_->line_x = state_->line_y = 0;
}

// Clip copies are kept only for render modes 4 to 7 and go to the clip path; in the other modes
// they are deleted. The count is reset either way, so the slots are reused by the next text block.
void CPDF_ContentInterpreter::AddTextClips() {
  if (text_clip_count_ == 0) return;
  const CPDF_TextStateData* text = state_->states.text_state.Get();
  if (text && text->render_mode > 3) {
    PDF_AppendClipTexts(&state_->states.clip_path, text_clips_, text_clip_count_);
  } else {
    for (int i = 0; i < text_clip_count_; ++i) delete text_clips_[i];
  }
  text_clip_count_ = 0;
}

void CPDF_ContentInterpreter::OnEndText() { AddTextClips(); }

void CPDF_ContentInterpreter::OnCharSpacing() {
  CPDF_TextStateData* text = state_->states.text_state.MakeUnique();
  if (text) text->char_space = OperandNumber(0);
}

void CPDF_ContentInterpreter::OnWordSpacing() {
  CPDF_TextStateData* text = state_->states.text_state.MakeUnique();
  if (text) text->word_space = OperandNumber(0);
}

// Only exactly one operand is accepted; Tz 100 gives a scale of 1.0.
void CPDF_ContentInterpreter::OnHorizontalScale() {
  if (operand_count_ != 1) return;
  state_->horizontal_scale = OperandNumber(0) / 100;
  UpdateTextMatrix();
}

void CPDF_ContentInterpreter::OnLeading() { state_->leading = OperandNumber(0); }

void CPDF_ContentInterpreter::OnRise() { state_->rise = OperandNumber(0); }

// Modes outside 0 to 7 are ignored and the previous mode stays.
void CPDF_ContentInterpreter::OnRenderMode() {
  const int mode = static_cast<int>(OperandNumber(0));
  if (mode < 0 || mode > 7) return;
  CPDF_TextStateData* text = state_->states.text_state.MakeUnique();
  if (text) text->render_mode = mode;
}

// Operand indices count back from the last operand, so index 0 is the size and index 1 the font
// name.
void CPDF_ContentInterpreter::OnFont() {
  CPDF_TextStateData* text = state_->states.text_state.MakeUnique();
  if (!text) return;
  text->font_size = OperandNumber(0);
  text->SetFont(LookupFont(OperandString(1)));
}

// The line start moves relative to the previous line start, not the current point, and the current
// point is reset to the new line start.
void CPDF_ContentInterpreter::MoveTextLine(float dx, float dy) {
  state_->line_x += dx;
  state_->line_y += dy;
  state_->text_x = state_->line_x;
  state_->text_y = state_->line_y;
}

void CPDF_ContentInterpreter::OnMoveText() { MoveTextLine(OperandNumber(1), OperandNumber(0)); }

// TD also sets leading to minus ty: "0 -12 TD" moves down 12 and sets leading to 12.
void CPDF_ContentInterpreter::OnMoveTextSetLeading() {
  MoveTextLine(OperandNumber(1), OperandNumber(0));
  state_->leading = -OperandNumber(0);
}

void CPDF_ContentInterpreter::OnNextLine() { MoveTextLine(0, -state_->leading); }

// Index 5 is the first operand a and index 0 the last operand f; the current point and line start
// return to the new origin.
void CPDF_ContentInterpreter::OnTextMatrix() {
  state_->text_matrix.Set(OperandNumber(5), OperandNumber(4), OperandNumber(3), OperandNumber(2),
                          OperandNumber(1), OperandNumber(0));
  UpdateTextMatrix();
  state_->text_x = state_->text_y = 0;
  state_->line_x = state_->line_y = 0;
}

// An empty string creates no object and does not move the current point.
void CPDF_ContentInterpreter::ShowString(const CQX_ByteStr& string) {
  if (string.IsEmpty()) return;
  MakeTextObject(&string, 0, nullptr, 1);
}

void CPDF_ContentInterpreter::OnShowString() { ShowString(OperandString(0)); }

void CPDF_ContentInterpreter::OnQuote() {
  OnNextLine();
  ShowString(OperandString(0));
}

// Index 2 is the first operand, the word spacing, and index 1 the character spacing; the rest
// behaves like the ' operator.
void CPDF_ContentInterpreter::OnDoubleQuote() {
  CPDF_TextStateData* text = state_->states.text_state.MakeUnique();
  if (text) {
    text->word_space = OperandNumber(2);
    text->char_space = OperandNumber(1);
  }
  OnQuote();
}

// The first pass only counts string elements. If there are none, each number moves text_x by minus
// n times size over 1000: [-500] at size 12 moves x right by 6.
void CPDF_ContentInterpreter::OnShowArray() {
  CPDF_ArrayObject* array = CPDF_Object::AsArray(OperandObject(0));
  if (!array) return;
  const int n = array->GetCount();
  int strings_seen = 0;
  for (int i = 0; i < n; ++i) {
    CPDF_Object* element = array->GetResolved(i);
    if (element && element->GetType() == PDFOBJ_STRING) ++strings_seen;
  }
  const CPDF_TextStateData* text = state_->states.text_state.Get();
  if (strings_seen == 0) {
    const float size = text ? text->font_size : 0;
    for (int i = 0; i < n; ++i) state_->text_x -= array->GetNumber(i) * size / 1000;
    return;
  }
  if (strings_seen > kMaxTextStrings) strings_seen = kMaxTextStrings;
  // Quiet allocation returns null on failure instead of aborting; strings are built in place with
  // placement new and must be destroyed by hand before they are freed.
  auto* strings = static_cast<CQX_ByteStr*>(
      QX_AllocateArray(strings_seen, sizeof(CQX_ByteStr), QX_ALLOC_QUIET));
  auto* adjustments =
      static_cast<float*>(QX_AllocateArray(strings_seen, sizeof(float), QX_ALLOC_QUIET));
  if (!strings || !adjustments) {
    QX_Free(strings, 0);
    QX_Free(adjustments, 0);
    return;
  }
  int count = 0;
  float first = 0;
  // Numbers before the first string add up in first, and each later number adds to the adjustment
  // of the preceding kept string. Empty strings are skipped, so [(a) -100 () -50 (b)] gives
  // strings a and b, with a's adjustment -150 and b's 0. Elements that are neither strings nor
  // numbers count as 0.
  for (int i = 0; i < n; ++i) {
    CPDF_Object* element = array->GetResolved(i);
    if (element && element->GetType() == PDFOBJ_STRING) {
      const CQX_ByteStr& bytes = static_cast<CPDF_StringObject*>(element)->GetBytes();
      if (bytes.IsEmpty() || count == strings_seen) continue;
      new (&strings[count]) CQX_ByteStr(bytes);
      adjustments[count++] = 0;
    } else {
      const float number =
          element && element->GetType() == PDFOBJ_NUMBER ? CPDF_Object::GetNumber(element) : 0;
      if (count == 0) {
        first += number;
      } else {
        adjustments[count - 1] += number;
      }
    }
  }
  MakeTextObject(strings, first, adjustments, count);
  // Only the count strings actually constructed are destroyed.
  for (int i = 0; i < count; ++i) strings[i].~CQX_ByteStr();
  QX_Free(strings, 0);
  QX_Free(adjustments, 0);
}

// Without a font nothing happens, not even the leading shift. The leading adjustment moves y for
// vertical fonts, and moves x scaled by horizontal scale otherwise: first -250 at size 10 and
// scale 1 moves x right by 2.5.
void CPDF_ContentInterpreter::MakeTextObject(const CQX_ByteStr* strings, float first,
                                             const float* adjustments, int count) {
  // Objects share the text state: it is only copied when the stroke matrix changes.
  const CPDF_TextStateData* text = state_->states.text_state.Get();
  if (!text || !text->font) return;
  CPDF_Font* font = text->font;
  const bool vertical = IsVerticalFont(font);
  if (first != 0) {
    if (vertical) {
      state_->text_y -= first * text->font_size / 1000;
    } else {
      state_->text_x -= text->font_size * (first * state_->horizontal_scale) / 1000;
    }
  }
  // A count of 0 happens when every string was empty; only the shift above applies.
  if (count == 0) return;
  // Type 3 fonts are treated as mode 0, so they never record a stroke matrix or add clip copies.
  const int mode = font->GetFontType() == CPDF_Font::kType3 ? 0 : text->render_mode;
  // Stroking modes 1, 2, 5 and 6 need the CTM's linear part; the shared text state is copied only
  // when it differs, so consecutive strings under one CTM share a single state.
  if (mode == 1 || mode == 2 || mode == 5 || mode == 6) {
    const CQX_Matrix2x3& ctm = state_->ctm;
    const float stroke[4] = {ctm.a, ctm.c, ctm.b, ctm.d};
    if (std::memcmp(text->stroke_matrix, stroke, sizeof stroke) != 0) {
      CPDF_TextStateData* unique = state_->states.text_state.MakeUnique();
      if (!unique) return;
      std::memcpy(unique->stroke_matrix, stroke, sizeof stroke);
      text = unique;
    }
  }
  auto* object = new CPDF_TextObject;
  if (!object) return;
  // last_text_ points at the new object and is cleared again below if appending fails.
  last_text_ = object;
  SetObjectStates(object, true, true, true);
  object->SetCodes(strings, adjustments, count);
  // Rise is added to the text-space y before the point passes through the text matrix, CTM and
  // base matrix to page space.
  float x = state_->text_x;
  float y = state_->text_y + state_->rise;
  CQX_Matrix2x3 position = state_->text_matrix;
  position.Concat(state_->ctm);
  position.Concat(base_matrix_);
  position.TransformPoint(x, y);
  object->position_x = x;
  object->position_y = y;
  float x_advance = 0, y_advance = 0;
  // The advance comes back in text space and moves the current point for the next string.
  object->ComputeExtent(&x_advance, &y_advance, state_->horizontal_scale, form_level_);
  state_->text_x += x_advance;
  state_->text_y += y_advance;
  // Modes 4 to 7 keep a duplicate for clipping, handed over at ET; if the array cannot grow, that
  // copy is deleted and its clip lost.
  if (mode > 3) {
    CPDF_PageObject* copy = object->Duplicate();
    if (copy) {
      auto* grown = static_cast<CPDF_PageObject**>(QX_ReallocateArray(
          text_clips_, text_clip_count_ + 1, sizeof(CPDF_PageObject*), QX_ALLOC_QUIET));
      if (grown) {
        text_clips_ = grown;
        text_clips_[text_clip_count_++] = copy;
      } else {
        delete copy;
      }
    }
  }
  // On failure the object is not counted and the trailing adjustment below is skipped.
  if (!object_list_->AppendObject(object)) {
    last_text_ = nullptr;
    return;
  }
  ++objects_added_;
  // The adjustment after the last string moves the current point past the object: -100 at size 10
  // moves it by +1, along y for vertical fonts and x otherwise.
  if (adjustments && adjustments[count - 1] != 0) {
    const float shift = text->font_size * adjustments[count - 1] / 1000;
    if (vertical) {
      state_->text_y -= shift;
    } else {
      state_->text_x -= shift;
    }
  }
}

// Type 3 fonts get the page resources and a metrics recheck on every lookup. A missing or
// non-dictionary resource sets missing_resource_ and falls back to the standard Helvetica. A
// dictionary that LoadFont rejects gets no fallback and does not set the flag, so null is
// returned.
CPDF_Font* CPDF_ContentInterpreter::LookupFont(const CQX_ByteStr& name) {
  CPDF_DictObject* dict = CPDF_Object::GetDict(FindResource("Font", name));
  CPDF_Font* font = nullptr;
  if (dict && dict->GetType() == PDFOBJ_DICTIONARY && document_) {
    font = document_->LoadFont(dict);
    if (font && font->GetFontType() == CPDF_Font::kType3) {
      auto* type3 = static_cast<CPDF_Type3Font*>(font);
      type3->SetPageResources(resources_);
      type3->RecheckMetrics();
    }
  } else {
    missing_resource_ = 1;
  }
  if (font) return font;
  if (!dict || dict->GetType() != PDFOBJ_DICTIONARY) {
    // The store keeps its standard fonts for the document; releasing it through the cache is a
    // no-op.
    CPDF_FontStore* store = PDF_GetFontStore();
    if (store && document_) font = store->GetStandardFont(document_, "Helvetica");
  }
  return font;
}

// Type 3 glyph metrics.

void CPDF_ContentInterpreter::OnType3Coloured() {
  // d0: index 1 is the first operand, the x width, and index 0 the y width; the other metric slots
  // keep their earlier values.
  type3_coloured_ = 1;
  type3_metrics_[0] = OperandNumber(1);
  type3_metrics_[1] = OperandNumber(0);
}

void CPDF_ContentInterpreter::OnType3Uncoloured() {
  type3_coloured_ = 0;
  // d1: the six operands are stored in the order they were written.
  for (int i = 0; i < 6; ++i) type3_metrics_[i] = OperandNumber(5 - i);
}

// Colour.

CPDF_ColorSpace* CPDF_ContentInterpreter::LookupColorSpace(const CQX_ByteStr& name) {
  // "Pattern" gives the stock pattern space without a resource lookup.
  if (name == "Pattern") return CPDF_ColorSpace::StockSpace(PDFCS_PATTERN);
  if (name == "DeviceGray" || name == "DeviceRGB" || name == "DeviceCMYK") {
    // Mid(6) drops "Device", so DeviceRGB looks for a DefaultRGB resource; without one the stock
    // space is used and missing_resource_ stays clear.
    const CQX_ByteStr default_name = CQX_ByteStr("Default") + name.Mid(6);
    CPDF_Object* object = FindResource("ColorSpace", default_name);
    if (object && document_) {
      CPDF_ColorSpace* space = document_->LoadColorSpace(object, nullptr);
      if (space) return space;
    }
    return CPDF_ColorSpace::StockSpaceByName(name);
  }
  CPDF_Object* object = FindResource("ColorSpace", name);
  CPDF_ColorSpace* space =
      object && document_ ? document_->LoadColorSpace(object, nullptr) : nullptr;
  if (!space) missing_resource_ = 1;
  return space;
}

CPDF_Pattern* CPDF_ContentInterpreter::LookupPattern(const CQX_ByteStr& name, bool shading) {
  // Only dictionaries and streams are accepted; every failure sets missing_resource_.
  CPDF_Object* object = FindResource(shading ? "Shading" : "Pattern", name);
  if (!object || (object->GetType() != PDFOBJ_DICTIONARY && object->GetType() != PDFOBJ_STREAM) ||
      !document_) {
    missing_resource_ = 1;
    return nullptr;
  }
  CPDF_Pattern* pattern = document_->LoadPattern(object, shading, &state_->parent_matrix);
  if (!pattern) missing_resource_ = 1;
  return pattern;
}

// A given space replaces the current one; null keeps it, defaulting to DeviceGray when none is
// set. With fewer values than components, the space may change but the values do not.
void CPDF_ContentInterpreter::SetColor(bool fill, CPDF_ColorSpace* space, const float* values,
                                       int count) {
  CPDF_ColorStateData* colors = state_->states.color_state.MakeUnique();
  if (!colors) return;
  CPDF_Color& color = fill ? colors->fill_color : colors->stroke_color;
  int32_t& rgb = fill ? colors->fill_rgb : colors->stroke_rgb;
  if (space) {
    color.SetColorSpace(space);
  } else if (!color.GetColorSpace()) {
    color.SetColorSpace(CPDF_ColorSpace::StockSpace(PDFCS_DEVICEGRAY));
  }
  CPDF_ColorSpace* current = color.GetColorSpace();
  if (!current || count < current->CountComponents()) return;
  color.SetValue(values);
  int r = 0, g = 0, b = 0;
  // Packed with red lowest: pure red is 255 and pure blue 0xFF0000; -1 marks a colour with no RGB
  // value.
  rgb = color.GetRGB(r, g, b) ? r + g * 256 + b * 65536 : -1;
}

void CPDF_ContentInterpreter::SetPatternColor(bool fill, CPDF_Pattern* pattern, const float* values,
                                              int count) {
  CPDF_ColorStateData* colors = state_->states.color_state.MakeUnique();
  if (!colors) return;
  CPDF_Color& color = fill ? colors->fill_color : colors->stroke_color;
  int32_t& rgb = fill ? colors->fill_rgb : colors->stroke_rgb;
  color.SetPatternValue(pattern, values, count);
  int r = 0, g = 0, b = 0;
  if (color.GetRGB(r, g, b)) {
    rgb = r + g * 256 + b * 65536;
  } else if (pattern && pattern->GetPatternType() == PDF_PATTERN_TILING &&
             static_cast<CPDF_TilingPattern*>(pattern)->IsColored()) {
    // A coloured tiling pattern with no RGB value falls back to the fixed gray; any other pattern
    // gives -1.
    rgb = kPatternGray;
  } else {
    rgb = -1;
  }
}

void CPDF_ContentInterpreter::SetDeviceColor(bool fill, int family, int count) {
  float values[4];
  // Values come out in operand order, values[0] being the first operand; count is at most 4.
  for (int i = 0; i < count; ++i) values[i] = OperandNumber(count - 1 - i);
  SetColor(fill, CPDF_ColorSpace::StockSpace(family), values, count);
}

// In text-only mode colour operators change nothing; g and G do not check their operand count.
void CPDF_ContentInterpreter::OnFillGray() {
  if (!options_.text_only) SetDeviceColor(true, PDFCS_DEVICEGRAY, 1);
}

void CPDF_ContentInterpreter::OnStrokeGray() {
  if (!options_.text_only) SetDeviceColor(false, PDFCS_DEVICEGRAY, 1);
}

void CPDF_ContentInterpreter::OnFillRGB() {
  if (ExpectOperands(3) && !options_.text_only) SetDeviceColor(true, PDFCS_DEVICERGB, 3);
}

void CPDF_ContentInterpreter::OnStrokeRGB() {
  if (ExpectOperands(3) && !options_.text_only) SetDeviceColor(false, PDFCS_DEVICERGB, 3);
}

void CPDF_ContentInterpreter::OnFillCMYK() {
  if (ExpectOperands(4) && !options_.text_only) SetDeviceColor(true, PDFCS_DEVICECMYK, 4);
}

void CPDF_ContentInterpreter::OnStrokeCMYK() {
  if (ExpectOperands(4) && !options_.text_only) SetDeviceColor(false, PDFCS_DEVICECMYK, 4);
}

// An unknown colour space name leaves the colour unchanged.
void CPDF_ContentInterpreter::SetColorSpaceOperator(bool fill) {
  if (options_.text_only) return;
  CPDF_ColorSpace* space = LookupColorSpace(OperandString(0));
  if (!space) return;
  CPDF_ColorStateData* colors = state_->states.color_state.MakeUnique();
  if (!colors) return;
  (fill ? colors->fill_color : colors->stroke_color).SetColorSpace(space);
}

void CPDF_ContentInterpreter::OnFillColorSpace() { SetColorSpaceOperator(true); }
void CPDF_ContentInterpreter::OnStrokeColorSpace() { SetColorSpaceOperator(false); }

void CPDF_ContentInterpreter::SetColorValues(bool fill) {
  if (options_.text_only) return;
  // At most four operands are used; SetColor ignores the call if that is fewer than the space
  // needs.
  const int count = operand_count_ < 4 ? operand_count_ : 4;
  float values[4] = {};
  for (int i = 0; i < count; ++i) values[i] = OperandNumber(count - 1 - i);
  SetColor(fill, nullptr, values, count);
}

void CPDF_ContentInterpreter::OnFillColor() { SetColorValues(true); }
void CPDF_ContentInterpreter::OnStrokeColor() { SetColorValues(false); }

void CPDF_ContentInterpreter::SetColorValuesN(bool fill) {
  if (options_.text_only || operand_count_ == 0) return;
  // The last operand, at index 0, may be a pattern name; the numbers before it are component
  // values, so "0.5 /P1 scn" gives count 1, values[0] 0.5 and pattern P1.
  const Operand* last = OperandAt(0);
  const bool has_name = last->kind == kName || (last->kind == kObject && last->object &&
                                                last->object->GetType() == PDFOBJ_NAME);
  const int count = operand_count_ - (has_name ? 1 : 0);
  float values[kOperandCapacity] = {};
  const int first = has_name ? 1 : 0;
  for (int i = 0; i < count; ++i) values[i] = OperandNumber(first + count - 1 - i);
  if (!has_name) {
    SetColor(fill, nullptr, values, count);
    return;
  }
  CPDF_Pattern* pattern = LookupPattern(OperandString(0), false);
  // If the pattern cannot be found, the colour stays as it was.
  if (pattern) SetPatternColor(fill, pattern, values, count);
}

void CPDF_ContentInterpreter::OnFillColorN() { SetColorValuesN(true); }
void CPDF_ContentInterpreter::OnStrokeColorN() { SetColorValuesN(false); }
