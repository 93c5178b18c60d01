/*
 * Turns a content stream into page objects. Parse pulls tokens from a lexer and keeps numbers,
 * names and objects on a small ring-buffer operand stack. On each keyword it looks up a handler in
 * a table sorted by the keyword's four-byte key, then clears the operands. Handlers change the
 * current interpreter state (graphic states, matrices, marked-content items, a save/restore stack)
 * and append image, form and shading objects to the object list, counting them against Parse's
 * budget. Forms either become form objects with their own parse, or run through a nested
 * interpreter that shares this object list and the form-execution counter. Init must run before
 * Parse.
 */
#include "pdf/content_interpreter.h"

#include <algorithm>
#include <cstring>

#include "base/byte_str_array.h"
#include "base/number_text.h"
#include "pdf/doc_resource_cache.h"
#include "pdf/module_manager.h"
#include "pdf/pdf_document.h"
#include "pdf/pdf_pattern.h"
#include "pdf/render_module.h"
#include "pdf/stream_contents.h"

namespace {

// The big-endian key of up to four bytes, zero-padded at the low end.
QX_DWORD KeyOf(const char* text) { return CQX_ByteSpan(text).TagAt(0); }

using Handler = void (CPDF_ContentInterpreter::*)();

struct OperatorEntry {
  QX_DWORD key;
  Handler handler;
};

// Fixed table of the operators that have handlers; its 73 entries fit within the 80 slots.
struct OperatorTable {
  OperatorEntry entries[80];
  int count = 0;

  void Add(const char* name, Handler handler) { entries[count++] = {KeyOf(name), handler}; }

  OperatorTable() {
    using I = CPDF_ContentInterpreter;
    Add("\"", &I::OnDoubleQuote);
    Add("'", &I::OnQuote);
    Add("B", &I::OnFillStrokeWinding);
    Add("B*", &I::OnFillStrokeEvenOdd);
    Add("BDC", &I::OnBeginMarkedContentDict);
    Add("BI", &I::OnBeginImage);
    Add("BMC", &I::OnBeginMarkedContent);
    Add("BT", &I::OnBeginText);
    Add("BX", &I::OnBeginCompatibility);
    Add("CS", &I::OnStrokeColorSpace);
    Add("DP", &I::OnNothing);
    Add("Do", &I::OnXObject);
    Add("EI", &I::OnNothing);
    Add("EMC", &I::OnEndMarkedContent);
    Add("ET", &I::OnEndText);
    Add("EX", &I::OnEndCompatibility);
    Add("F", &I::OnFillWinding);
    Add("G", &I::OnStrokeGray);
    Add("ID", &I::OnNothing);
    Add("J", &I::OnLineCap);
    Add("K", &I::OnStrokeCMYK);
    Add("M", &I::OnMiterLimit);
    Add("MP", &I::OnNothing);
    Add("Q", &I::OnRestoreState);
    Add("RG", &I::OnStrokeRGB);
    Add("S", &I::OnStroke);
    Add("SC", &I::OnStrokeColor);
    Add("SCN", &I::OnStrokeColorN);
    Add("T*", &I::OnNextLine);
    Add("TD", &I::OnMoveTextSetLeading);
    Add("TJ", &I::OnShowArray);
    Add("TL", &I::OnLeading);
    Add("Tc", &I::OnCharSpacing);
    Add("Td", &I::OnMoveText);
    Add("Tf", &I::OnFont);
    Add("Tj", &I::OnShowString);
    Add("Tm", &I::OnTextMatrix);
    Add("Tr", &I::OnRenderMode);
    Add("Ts", &I::OnRise);
    Add("Tw", &I::OnWordSpacing);
    Add("Tz", &I::OnHorizontalScale);
    Add("W", &I::OnClipWinding);
    Add("W*", &I::OnClipEvenOdd);
    Add("b", &I::OnCloseFillStrokeWinding);
    Add("b*", &I::OnCloseFillStrokeEvenOdd);
    Add("c", &I::OnCurve);
    Add("cm", &I::OnConcatMatrix);
    Add("cs", &I::OnFillColorSpace);
    Add("d", &I::OnDash);
    Add("d0", &I::OnType3Coloured);
    Add("d1", &I::OnType3Uncoloured);
    Add("f", &I::OnFillWinding);
    Add("f*", &I::OnFillEvenOdd);
    Add("g", &I::OnFillGray);
    Add("gs", &I::OnGeneralState);
    Add("h", &I::OnClosePath);
    Add("i", &I::OnFlatness);
    Add("j", &I::OnLineJoin);
    Add("k", &I::OnFillCMYK);
    Add("l", &I::OnLineTo);
    Add("m", &I::OnMoveTo);
    Add("n", &I::OnEndPath);
    Add("q", &I::OnSaveState);
    Add("re", &I::OnRectangle);
    Add("rg", &I::OnFillRGB);
    Add("ri", &I::OnNothing);
    Add("s", &I::OnCloseStroke);
    Add("sc", &I::OnFillColor);
    Add("scn", &I::OnFillColorN);
    Add("sh", &I::OnShading);
    Add("v", &I::OnCurveFirstAtCurrent);
    Add("w", &I::OnLineWidth);
    Add("y", &I::OnCurveSecondAtEnd);
    // Sorted once by key, because Find does a binary search.
    std::sort(entries, entries + count,
              [](const OperatorEntry& a, const OperatorEntry& b) { return a.key < b.key; });
  }

  // Binary search over the sorted keys; returns null for any keyword that is not in the table.
  Handler Find(QX_DWORD key) const {
    int low = 0, high = count - 1;
    while (low <= high) {
      const int middle = (low + high) / 2;
      if (entries[middle].key == key) return entries[middle].handler;
      if (entries[middle].key < key) {
        low = middle + 1;
      } else {
        high = middle - 1;
      }
    }
    return nullptr;
  }
};

// Built on first use; C++ runs that initialisation exactly once, even when several threads arrive
// together.
const OperatorTable& Operators() {
  static const OperatorTable table;
  return table;
}

// Any other byte counts as 0, so #4G decodes to byte 64.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

// "#" and two more bytes stand for one byte; a "#" too near the end stays as it is.
CQX_ByteStr UnescapeName(const char* bytes, int length) {
  // The output is never longer than the input, so a buffer of the input length is enough. For
  // example, A#42C gives ABC, while a final #4 stays literal because two bytes do not follow the
  // #.
  CQX_ByteStr result;
  char* out = result.WritableBuffer(length);
  int written = 0;
  for (int i = 0; i < length; ++i) {
    if (bytes[i] == '#' && i + 2 < length) {
      out[written++] = static_cast<char>(HexDigit(bytes[i + 1]) * 16 + HexDigit(bytes[i + 2]));
      i += 2;
    } else {
      out[written++] = bytes[i];
    }
  }
  result.CommitLength(written);
  return result;
}

// NaN fails the comparison and becomes 0.
float Clamp01(float value) {
  if (!(value > 0)) return 0;
  return value > 1 ? 1 : value;
}

}  // namespace

// Copies the graphic states through CopyStates, along with the matrices and the text position,
// leading, rise and scale fields.
void CPDF_InterpreterState::CopyFrom(const CPDF_InterpreterState& other) {
  states.CopyStates(other.states);
  text_matrix = other.text_matrix;
  ctm = other.ctm;
  parent_matrix = other.parent_matrix;
  text_x = other.text_x;
  text_y = other.text_y;
  line_x = other.line_x;
  line_y = other.line_y;
  leading = other.leading;
  rise = other.rise;
  horizontal_scale = other.horizontal_scale;
}

// Every slot starts as a number, so releasing a slot never releases an object it does not hold.
CPDF_ContentInterpreter::CPDF_ContentInterpreter() {
  for (Operand& operand : operands_) operand.kind = kNumber;
}

// Frees any saved states, path points and text clips still held, then the current state and the
// marks.
CPDF_ContentInterpreter::~CPDF_ContentInterpreter() {
  ClearOperands();
  for (int i = 0; i < state_stack_count_; ++i) delete state_stack_[i];
  QX_Free(state_stack_, 0);
  QX_Free(path_points_, 0);
  for (int i = 0; i < text_clip_count_; ++i) delete text_clips_[i];
  QX_Free(text_clips_, 0);
  delete state_;
  marks_.Release();
}

// Resources fall back from the form's own to the parent's to the page's. Without an initial state
// the four states are created new; with one, its states and matrices are copied, which is how a
// nested form interpreter starts.
void CPDF_ContentInterpreter::Init(CPDF_Document* document, CPDF_DictObject* page_resources,
                                   CPDF_DictObject* parent_resources,
                                   const CQX_Matrix2x3* base_matrix, CPDF_FormContent* object_list,
                                   CPDF_DictObject* resources, const QX_IntRect* box,
                                   const CPDF_ParseOptions* options,
                                   const CPDF_InterpreterState* initial_state, int form_level) {
  PDF_InstallPageObjectHooks();
  document_ = document;
  page_resources_ = page_resources;
  parent_resources_ = parent_resources;
  if (base_matrix) base_matrix_ = *base_matrix;
  object_list_ = object_list;
  resources_ = resources ? resources : (parent_resources ? parent_resources : page_resources);
  if (box) box_ = *box;
  if (options) options_ = *options;
  form_level_ = form_level;
  delete state_;
  state_ = new CPDF_InterpreterState;
  if (!state_) return;
  if (initial_state) {
    state_->CopyFrom(*initial_state);
  } else {
    state_->states.general_state.New();
    state_->states.graph_state.New();
    state_->states.text_state.New();
    state_->states.color_state.New();
  }
}

// Returns the byte position reached, so that a caller with a budget can resume from there. With
// budget 5, parsing stops after the keyword whose handler adds the fifth object; budget 0 reads to
// the end.
uint32_t CPDF_ContentInterpreter::Parse(const uint8_t* data, uint32_t size, uint32_t budget) {
  // A form nested too deep, or a missing state, reports the whole input as consumed without
  // reading it.
  if (form_level_ > kMaxFormLevel || !state_) return size;
  CPDF_ContentLexer lexer(data, size);
  // lexer_ points at this call's lexer only while it runs, for handlers such as inline images that
  // read tokens themselves; the previous pointer is restored on every exit.
  CPDF_ContentLexer* saved = lexer_;
  lexer_ = &lexer;
  compatibility_depth_ = 0;
  const uint32_t start_count = objects_added_;
  while (budget == 0 || objects_added_ - start_count < budget) {
    const CPDF_ContentElement element = lexer.ParseNextElement();
    if (element == CPDF_ContentElement::EndOfData) break;
    const CQX_ByteSpan word = lexer.GetWord();
    switch (element) {
      case CPDF_ContentElement::Number: PushNumber(word.GetPtr(), word.GetLength()); break;
      case CPDF_ContentElement::Keyword:
        Dispatch(word);
        // When a handler sets abort_, parsing stops at the lexer's current position, and the
        // operands are left for the next clear or for the destructor.
        if (abort_) {
          lexer_ = saved;
          return lexer.GetPosition();
        }
        ClearOperands();
        break;
      // The leading slash is dropped.
      case CPDF_ContentElement::Name: PushName(word.GetPtr() + 1, word.GetLength() - 1); break;
      case CPDF_ContentElement::Object: PushObject(lexer.TakeLastObject()); break;
      default: break;
    }
  }
  lexer_ = saved;
  return lexer.GetPosition();
}

// Operand stack.

CPDF_ContentInterpreter::Operand* CPDF_ContentInterpreter::NewOperand() {
  // Example: with the ring full and its start at 3, slot 3 is released and the start becomes 4.
  // The new operand then takes (4 + count) modulo the capacity, which wraps around to the freed
  // slot 3.
  if (operand_count_ == kOperandCapacity) {
    // The oldest entry goes; the sixteen most recent stay.
    ReleaseOperand(&operands_[operand_start_]);
    operand_start_ = (operand_start_ + 1) % kOperandCapacity;
    --operand_count_;
  }
  Operand* operand = &operands_[(operand_start_ + operand_count_) % kOperandCapacity];
  ++operand_count_;
  return operand;
}

// Leaves the slot as integer 0, so a stale object pointer is never read again.
void CPDF_ContentInterpreter::ReleaseOperand(Operand* operand) {
  if (operand->kind == kObject) CPDF_Object::Release(operand->object);
  operand->kind = kNumber;
  operand->number.is_integer = 1;
  operand->number.int_value = 0;
}

// Position 0 is the most recent operand: for 1 2 3 4 5 6 cm, position 0 holds 6 and position 5
// holds 1. A position out of range gives null.
const CPDF_ContentInterpreter::Operand* CPDF_ContentInterpreter::OperandAt(int position) const {
  if (position < 0 || position >= operand_count_) return nullptr;
  return &operands_[(operand_start_ + operand_count_ - 1 - position) % kOperandCapacity];
}

void CPDF_ContentInterpreter::PushNumber(const char* text, int length) {
  Operand* operand = NewOperand();
  operand->kind = kNumber;
  bool is_integer = true;
  // The parser reports whether the text was an integer and writes the value into the shared number
  // storage in that form.
  QX_ParseNumber(CQX_ByteSpan(text, length), &is_integer, &operand->number.int_value);
  operand->number.is_integer = is_integer ? 1 : 0;
}

// Names with # escapes are decoded first. After decoding, a name longer than kMaxInlineName goes
// on the stack as a name object; a shorter one is copied inline with a terminating zero.
void CPDF_ContentInterpreter::PushName(const char* bytes, int length) {
  if (length < 0) length = 0;
  const bool escaped = std::memchr(bytes, '#', length) != nullptr;
  CQX_ByteStr unescaped;
  if (escaped) {
    unescaped = UnescapeName(bytes, length);
    bytes = unescaped.c_str();
    length = unescaped.GetLength();
  }
  if (length > kMaxInlineName) {
    PushObject(CPDF_NameObject::Create(CQX_ByteStr(bytes, length)));
    return;
  }
  Operand* operand = NewOperand();
  operand->kind = kName;
  operand->name.length = length;
  if (length) std::memcpy(operand->name.bytes, bytes, length);
  operand->name.bytes[length] = 0;
}

void CPDF_ContentInterpreter::PushObject(CPDF_Object* object) {
  Operand* operand = NewOperand();
  operand->kind = kObject;
  operand->object = object;
}

void CPDF_ContentInterpreter::ClearOperands() {
  for (int i = 0; i < operand_count_; ++i) {
    ReleaseOperand(&operands_[(operand_start_ + i) % kOperandCapacity]);
  }
  operand_start_ = 0;
  operand_count_ = 0;
}

// A missing operand or a name reads as 0; an object operand goes through its own number
// conversion.
float CPDF_ContentInterpreter::OperandNumber(int position) const {
  const Operand* operand = OperandAt(position);
  if (!operand) return 0;
  switch (operand->kind) {
    case kNumber:
      return operand->number.is_integer ? static_cast<float>(operand->number.int_value)
                                        : operand->number.float_value;
    case kObject: return CPDF_Object::GetNumber(operand->object);
    default: return 0;
  }
}

// Names and string-like objects give their bytes; numbers and missing operands give an empty
// string.
CQX_ByteStr CPDF_ContentInterpreter::OperandString(int position) const {
  const Operand* operand = OperandAt(position);
  if (!operand) return CQX_ByteStr();
  switch (operand->kind) {
    case kName: return CQX_ByteStr(operand->name.bytes, operand->name.length);
    case kObject: return CPDF_Object::GetString(operand->object);
    default: return CQX_ByteStr();
  }
}

// Turns an inline number or name into an object in place, so the slot owns it and releases it at
// the next ClearOperands. The returned pointer is valid only until then.
CPDF_Object* CPDF_ContentInterpreter::OperandObject(int position) {
  if (position < 0 || position >= operand_count_) return nullptr;
  Operand* operand =
      &operands_[(operand_start_ + operand_count_ - 1 - position) % kOperandCapacity];
  if (operand->kind == kNumber) {
    CPDF_Object* number = CPDF_NumberObject::Create(
        operand->number.is_integer != 0, static_cast<uint32_t>(operand->number.int_value));
    operand->kind = kObject;
    operand->object = number;
  } else if (operand->kind == kName) {
    CPDF_Object* name =
        CPDF_NameObject::Create(CQX_ByteStr(operand->name.bytes, operand->name.length));
    operand->kind = kObject;
    operand->object = name;
  }
  return operand->object;
}

// Requires exactly count operands. Any other count sets abort_, which ends Parse after this
// keyword.
bool CPDF_ContentInterpreter::ExpectOperands(int count) {
  if (operand_count_ == count) return true;
  abort_ = 1;
  return false;
}

// A keyword without a handler does nothing, and Parse still clears its operands.
void CPDF_ContentInterpreter::Dispatch(const CQX_ByteSpan& keyword) {
  Handler handler = Operators().Find(keyword.TagAt(0));
  if (handler) (this->*handler)();
}

// Resources.

CPDF_Object* CPDF_ContentInterpreter::FindResource(const CQX_ByteSpan& category,
                                                   const CQX_ByteSpan& name) const {
  // Falls back to the page resources only when the whole category is missing, not when a name is
  // missing from a category that exists.
  if (!resources_) return nullptr;
  CPDF_DictObject* dict = resources_->GetDict(category);
  if (!dict && resources_ != page_resources_ && page_resources_) {
    dict = page_resources_->GetDict(category);
  }
  return dict ? dict->GetResolved(name) : nullptr;
}

// Clip, general state and marks are always shared with the object; colour, text and graph state
// are shared only when their flags ask for them.
void CPDF_ContentInterpreter::SetObjectStates(CPDF_PageObject* object, bool color, bool text,
                                              bool graph) {
  const CPDF_GraphicStates& current = state_->states;
  object->clip_path.Share(current.clip_path);
  object->general_state.Share(current.general_state);
  object->content_marks.Share(marks_);
  if (color) object->color_state.Share(current.color_state);
  if (text) object->text_state.Share(current.text_state);
  if (graph) object->graph_state.Share(current.graph_state);
}

// General state.

void CPDF_ContentInterpreter::OnSaveState() {
  // Pushes a copy of the whole current state. If an allocation fails, nothing is pushed, and a
  // later Q then matches an earlier q.
  auto* copy = new CPDF_InterpreterState;
  if (!copy) return;
  copy->CopyFrom(*state_);
  auto* grown = static_cast<CPDF_InterpreterState**>(QX_ReallocateArray(
      state_stack_, state_stack_count_ + 1, sizeof(CPDF_InterpreterState*), QX_ALLOC_QUIET));
  if (!grown) {
    delete copy;
    return;
  }
  state_stack_ = grown;
  state_stack_[state_stack_count_++] = copy;
}

void CPDF_ContentInterpreter::OnRestoreState() {
  // An unmatched Q leaves the state alone.
  if (state_stack_count_ == 0) return;
  CPDF_InterpreterState* top = state_stack_[--state_stack_count_];
  state_->CopyFrom(*top);
  delete top;
}

void CPDF_ContentInterpreter::OnConcatMatrix() {
  // Operands a to f sit at positions 5 to 0. The new matrix is applied before the old CTM, and the
  // text matrix is recomputed from the result.
  CQX_Matrix2x3 m(OperandNumber(5), OperandNumber(4), OperandNumber(3), OperandNumber(2),
                  OperandNumber(1), OperandNumber(0));
  m.Concat(state_->ctm);
  state_->ctm = m;
  UpdateTextMatrix();
}

void CPDF_ContentInterpreter::OnFlatness() {
  // MakeUnique gives this state its own copy before writing, so objects that already share the old
  // general state keep their flatness.
  CPDF_GeneralStateData* general = state_->states.general_state.MakeUnique();
  if (general) general->flatness = OperandNumber(0);
}

void CPDF_ContentInterpreter::OnBeginCompatibility() { ++compatibility_depth_; }

void CPDF_ContentInterpreter::OnEndCompatibility() {
  if (compatibility_depth_ > 0) --compatibility_depth_;
}

void CPDF_ContentInterpreter::OnGeneralState() {
  // A name that does not resolve to a dictionary marks a missing resource and changes nothing.
  CPDF_DictObject* dict = CPDF_Object::GetDict(FindResource("ExtGState", OperandString(0)));
  if (!dict || dict->GetType() != PDFOBJ_DICTIONARY) {
    missing_resource_ = 1;
    return;
  }
  // Only an indirect dictionary in a document with a resource cache is read under that cache's
  // lock for the object; a direct dictionary gets no lock.
  CPDF_DocResourceCache* cache =
      dict->GetObjNum() != 0 && document_ ? document_->GetDocResourceCache() : nullptr;
  QX_Mutex* lock = cache ? cache->GetObjectLock(dict) : nullptr;
  CQX_ScopedLock guard(lock);
  ApplyExtGState(dict);
}

void CPDF_ContentInterpreter::ApplyExtGState(CPDF_DictObject* dict) {
  // Each entry is resolved and applied according to its key, and unknown keys are ignored. The
  // general state is copied once, before the first change.
  CPDF_GeneralStateData* general = state_->states.general_state.MakeUnique();
  if (!general) return;
  QX_Position position = dict->FirstPosition();
  while (position) {
    CQX_ByteStr key;
    CPDF_Object* raw = dict->NextEntry(position, key);
    CPDF_Object* value = CPDF_Object::ResolveFully(raw);
    if (!value) continue;
    const QX_DWORD tag = key.Tag(0);
    if (tag == KeyOf("LW")) {
      CPDF_GraphStateData* graph = state_->states.graph_state.MakeUnique();
      if (graph) graph->state.line_width = CPDF_Object::GetNumber(value);
    } else if (tag == KeyOf("LC")) {
      CPDF_GraphStateData* graph = state_->states.graph_state.MakeUnique();
      if (graph) graph->state.line_cap = CPDF_Object::GetInteger(value);
    } else if (tag == KeyOf("LJ")) {
      CPDF_GraphStateData* graph = state_->states.graph_state.MakeUnique();
      if (graph) graph->state.line_join = CPDF_Object::GetInteger(value);
    } else if (tag == KeyOf("ML")) {
      CPDF_GraphStateData* graph = state_->states.graph_state.MakeUnique();
      if (graph) graph->state.miter_limit = CPDF_Object::GetNumber(value);
    } else if (tag == KeyOf("D")) {
      CPDF_ArrayObject* array = CPDF_Object::AsArray(value);
      // The dash array and phase come from the two elements of the value, with a scale of 1.
      if (array) SetDash(array->GetArray(0), array->GetNumber(1), 1.0f);
    } else if (tag == KeyOf("RI")) {
      const QX_DWORD intent = CPDF_Object::GetStringView(value).TagAt(0);
      // Matched on four bytes; any other intent, RelativeColorimetric included, becomes relative.
      general->rendering_intent = intent == KeyOf("Abso")   ? kPdfRenderIntentAbsolute
                                  : intent == KeyOf("Satu") ? kPdfRenderIntentSaturation
                                  : intent == KeyOf("Perc") ? kPdfRenderIntentPerceptual
                                                            : kPdfRenderIntentRelative;
    } else if (tag == KeyOf("OP")) {
      // OP sets the fill overprint as well, unless the dictionary also has op, which then decides
      // the fill whatever the order of the keys.
      general->stroke_overprint = CPDF_Object::GetInteger(value);
      if (!dict->HasKey("op")) general->fill_overprint = general->stroke_overprint;
    } else if (tag == KeyOf("OPM")) {
      general->overprint_mode = CPDF_Object::GetInteger(value);
    } else if (tag == KeyOf("op")) {
      general->fill_overprint = CPDF_Object::GetInteger(value);
    } else if (tag == KeyOf("Font")) {
      CPDF_ArrayObject* array = CPDF_Object::AsArray(value);
      if (array) {
        CPDF_TextStateData* text = state_->states.text_state.MakeUnique();
        if (text) {
          text->font_size = array->GetNumber(1);
          text->SetFont(LookupFont(array->GetString(0)));
        }
      }
    } else if (tag == KeyOf("BG")) {
      // BG2 and UCR2 win over BG and UCR whatever order the keys come in.
      if (!dict->HasKey("BG2")) general->black_generation = value;
    } else if (tag == KeyOf("BG2")) {
      general->black_generation = value;
    } else if (tag == KeyOf("UCR")) {
      if (!dict->HasKey("UCR2")) general->undercolor_removal = value;
    } else if (tag == KeyOf("UCR2")) {
      general->undercolor_removal = value;
    } else if (tag == KeyOf("TR") || tag == KeyOf("TR2")) {
      // TR2 wins over TR. A name value gives no function; otherwise the render cache supplies a
      // table when there is one.
      if (tag == KeyOf("TR2") || !dict->HasKey("TR2")) {
        CPDF_Object* function = value->GetType() == PDFOBJ_NAME ? nullptr : value;
        CPDF_DocRenderCache* render = document_ ? document_->GetDocRenderCache() : nullptr;
        general->SetTransferFunction(
            function, function && render ? render->GetTransferTable(function) : nullptr);
      }
    } else if (tag == KeyOf("HT")) {
      general->halftone = value;
    } else if (tag == KeyOf("FL")) {
      general->flatness = CPDF_Object::GetNumber(value);
    } else if (tag == KeyOf("SM")) {
      general->smoothness = CPDF_Object::GetNumber(value);
    } else if (tag == KeyOf("SMask")) {
      // A dictionary records the CTM in force when gs runs alongside the mask; any other value
      // clears the mask.
      if (value->GetType() == PDFOBJ_DICTIONARY) {
        general->soft_mask = static_cast<CPDF_DictObject*>(value);
        const CQX_Matrix2x3& ctm = state_->ctm;
        const float m[6] = {ctm.a, ctm.b, ctm.c, ctm.d, ctm.e, ctm.f};
        std::memcpy(general->smask_matrix, m, sizeof(m));
      } else {
        general->soft_mask = nullptr;
      }
    } else if (tag == KeyOf("SA")) {
      general->stroke_adjust = CPDF_Object::GetInteger(value);
    } else if (tag == KeyOf("BM")) {
      CPDF_ArrayObject* array = CPDF_Object::AsArray(value);
      // For an array, its first element gives the mode.
      SetBlendMode(general, array ? array->GetResolved(0) : value);
    } else if (tag == KeyOf("CA")) {
      general->stroke_alpha = Clamp01(CPDF_Object::GetNumber(value));
    } else if (tag == KeyOf("ca")) {
      general->fill_alpha = Clamp01(CPDF_Object::GetNumber(value));
    } else if (tag == KeyOf("AIS")) {
      general->alpha_is_shape = CPDF_Object::GetInteger(value);
    } else if (tag == KeyOf("TK")) {
      general->text_knockout = CPDF_Object::GetInteger(value);
    }
  }
  // The general state always records the CTM of the latest gs.
  const CQX_Matrix2x3& ctm = state_->ctm;
  const float m[6] = {ctm.a, ctm.b, ctm.c, ctm.d, ctm.e, ctm.f};
  std::memcpy(general->matrix, m, sizeof(m));
}

void CPDF_ContentInterpreter::SetBlendMode(CPDF_GeneralStateData* general, CPDF_Object* value) {
  const CQX_ByteSpan name = CPDF_Object::GetStringView(value);
  // A name over 15 bytes is ignored entirely, and the previous mode stays.
  if (name.GetLength() > 15) return;
  std::memset(general->blend_mode, 0, sizeof(general->blend_mode));
  if (name.GetLength()) std::memcpy(general->blend_mode, name.GetPtr(), name.GetLength());
  const QX_DWORD tag = name.TagAt(0);
  int mode = -1;
  // Names match on their first four bytes, so ColorDodge (10 bytes) and ColorBurn (9) are told
  // apart by length, and any other Colo name, such as Color, takes mode 23.
  if (tag == KeyOf("Norm") || tag == KeyOf("Comp")) mode = 0;
  else if (tag == KeyOf("Mult")) mode = 1;
  else if (tag == KeyOf("Scre")) mode = 2;
  else if (tag == KeyOf("Over")) mode = 3;
  else if (tag == KeyOf("Dark")) mode = 4;
  else if (tag == KeyOf("Ligh")) mode = 5;
  else if (tag == KeyOf("Colo")) mode = name.GetLength() == 10 ? 6 : name.GetLength() == 9 ? 7 : 23;
  else if (tag == KeyOf("Hard")) mode = 8;
  else if (tag == KeyOf("Soft")) mode = 9;
  else if (tag == KeyOf("Diff")) mode = 10;
  else if (tag == KeyOf("Excl")) mode = 11;
  else if (tag == KeyOf("Hue")) mode = 21;
  else if (tag == KeyOf("Satu")) mode = 22;
  else if (tag == KeyOf("Lumi")) mode = 24;
  // An unknown name is reported and then drawn as normal.
  if (mode < 0) {
    CPDF_ModuleManager* manager = CPDF_ModuleManager::Get();
    if (manager) manager->ReportUnsupported(kPdfUnsupportedBlend, "Unsupported Blend Type");
    mode = 0;
  }
  general->blend_type = mode;
  // Modes above 1, meaning anything but normal and multiply, mark the object list as needing a
  // transparency group.
  if (mode > 1 && object_list_) object_list_->transparency |= PDFTRANS_GROUP;
}

// Marked content.

void CPDF_ContentInterpreter::OnBeginMarkedContent() {
  // Marked content is tracked only when the parse options ask for it.
  if (!options_.marked_content) return;
  auto* item = new CPDF_ContentMarkItem;
  if (!item) return;
  item->tag = OperandString(0);
  PushMarkItem(item);
}

void CPDF_ContentInterpreter::OnBeginMarkedContentDict() {
  if (!options_.marked_content) return;
  // The properties operand is the last one pushed, and the tag sits one below it.
  CPDF_Object* properties = OperandObject(0);
  CPDF_DictObject* dict = nullptr;
  int kind = CPDF_ContentMarkItem::kNone;
  // A properties name is looked up in the Properties resources and borrowed, and an unknown name
  // drops the whole BDC. A direct dictionary is cloned and owned by the item. Any other operand
  // gives an item without properties.
  if (properties && properties->GetType() == PDFOBJ_NAME) {
    dict = CPDF_Object::GetDict(FindResource("Properties", CPDF_Object::GetStringView(properties)));
    if (!dict) return;
    kind = CPDF_ContentMarkItem::kPropertiesResource;
  } else if (properties && properties->GetType() == PDFOBJ_DICTIONARY) {
    dict = static_cast<CPDF_DictObject*>(CPDF_Object::Clone(properties, false));
    kind = CPDF_ContentMarkItem::kDirectDict;
  }
  auto* item = new CPDF_ContentMarkItem;
  if (!item) {
    if (kind == CPDF_ContentMarkItem::kDirectDict) CPDF_Object::Release(dict);
    return;
  }
  item->tag = OperandString(1);
  item->kind = kind;
  item->properties = dict;
  PushMarkItem(item);
}

// Copy-on-write, so page objects that already share the marks keep the old list; the item is
// deleted if no copy can be made.
void CPDF_ContentInterpreter::PushMarkItem(CPDF_ContentMarkItem* item) {
  CPDF_ContentMarkData* marks = marks_.MakeUnique();
  if (marks) {
    marks->Add(item);
  } else {
    delete item;
  }
}

void CPDF_ContentInterpreter::OnEndMarkedContent() {
  // With no marks open, EMC is ignored. Closing the last item releases the mark list rather than
  // keeping an empty one.
  if (!options_.marked_content || marks_.IsNull()) return;
  if (marks_->count <= 1) {
    marks_.Release();
    return;
  }
  CPDF_ContentMarkData* marks = marks_.MakeUnique();
  if (marks) marks->RemoveLast();
}

// XObjects, images and forms.

void CPDF_ContentInterpreter::OnXObject() {
  const CQX_ByteStr name = OperandString(0);
  // A repeat of the last image name reuses its indirect stream without looking up the resource
  // again.
  if (last_image_ && name == last_image_name_ && last_image_->GetStream() &&
      last_image_->GetStream()->GetObjNum() != 0) {
    AddImage(last_image_->GetStream(), name, false);
    return;
  }
  // In text-only mode, an XObject entry is followed only when it is a reference that the object
  // table does not report as a non-form. Direct entries are skipped, and when the table cannot
  // tell, the subtype check below decides.
  if (options_.text_only) {
    CPDF_DictObject* category = resources_ ? resources_->GetDict("XObject") : nullptr;
    if (!category && resources_ != page_resources_ && page_resources_)
      category = page_resources_->GetDict("XObject");
    CPDF_Object* raw = category ? category->GetRaw(name) : nullptr;
    if (!raw || raw->GetType() != PDFOBJ_REFERENCE) return;
    const auto* reference = static_cast<const CPDF_RefObject*>(raw);
    if (document_) {
      int is_form = 0;
      if (document_->GetObjectTable()->IsFormStream(reference->GetRefNum(), &is_form) && !is_form)
        return;
    }
  }
  CPDF_Object* object = FindResource("XObject", name);
  // Anything other than a stream marks a missing resource.
  if (!object || object->GetType() != PDFOBJ_STREAM) {
    missing_resource_ = 1;
    return;
  }
  auto* stream = static_cast<CPDF_StreamObject*>(object);
  const CQX_ByteSpan subtype = stream->GetDict()->GetStringView("Subtype");
  // Subtypes other than Image and Form are ignored.
  if (subtype == "Image") {
    if (options_.text_only) return;
    CPDF_ImageObject* image = AddImage(stream, name, false);
    if (image) {
      last_image_name_ = name;
      last_image_ = image->image;
    }
  } else if (subtype == "Form") {
    ExecuteForm(stream);
  }
}

CPDF_ImageObject* CPDF_ContentInterpreter::AddImage(CPDF_StreamObject* stream,
                                                    const CQX_ByteStr& name, bool is_inline) {
  (void)name;
  // An inline stream belongs to this call and is released on each failure path; other streams are
  // borrowed.
  if (!stream) return nullptr;
  auto* object = new CPDF_ImageObject;
  if (!object) {
    if (is_inline) CPDF_Object::Release(stream);
    return nullptr;
  }
  object->matrix = state_->ctm;
  object->matrix.Concat(base_matrix_);
  if (is_inline) {
    auto* image = new CPDF_ImageResource(document_);
    if (!image) {
      CPDF_Object::Release(stream);
      delete object;
      return nullptr;
    }
    image->Load(stream, stream->GetDict());
    object->image = image;
  } else if (stream->GetObjNum() != 0 && document_) {
    // An indirect stream's image comes from the document's LoadImage.
    object->image = document_->LoadImage(stream);
  } else {
    // A direct stream belongs to its resources: the image keeps a copy of its own.
    auto* image = new CPDF_ImageResource(document_);
    if (image) {
      image->Load(static_cast<CPDF_StreamObject*>(CPDF_Object::Clone(stream, false)), nullptr);
    }
    object->image = image;
  }
  if (!object->image) {
    delete object;
    return nullptr;
  }
  // Only an image mask takes the colour state, because a mask is painted in the fill colour.
  SetObjectStates(object, object->image->is_mask != 0, false, false);
  object->CalcBoundingBox();
  // An object counts toward objects_added_ only once it has been appended.
  if (!object_list_->AppendObject(object)) return nullptr;
  ++objects_added_;
  return object;
}

bool CPDF_ContentInterpreter::CountFormExecution() {
  // form_executions_ points at one counter shared by the outer interpreter and every nested one,
  // which bounds the total number of forms run in one parse.
  if (*form_executions_ >= kMaxFormExecutions) return false;
  ++*form_executions_;
  return true;
}

void CPDF_ContentInterpreter::ExecuteForm(CPDF_StreamObject* stream) {
  // Both the nesting level and the shared execution count are checked before any work is done.
  if (form_level_ >= kMaxFormLevel || !CountFormExecution()) return;
  // As a form object, the form parses its content into its own list. It starts from shared copies
  // of the general, graph, colour and text states, but not the current clip.
  if (options_.forms_as_objects) {
    auto* object = new CPDF_FormObject;
    if (!object) return;
    object->form = new CPDF_FormContent(document_, page_resources_, stream, resources_);
    if (!object->form) {
      delete object;
      return;
    }
    object->matrix = state_->ctm;
    object->matrix.Concat(base_matrix_);
    CPDF_InterpreterState form_state;
    const CPDF_GraphicStates& current = state_->states;
    form_state.states.general_state.Share(current.general_state);
    form_state.states.graph_state.Share(current.graph_state);
    form_state.states.color_state.Share(current.color_state);
    form_state.states.text_state.Share(current.text_state);
    object->form->form_executions = form_executions_;
    object->form->ParseAll(&form_state, nullptr, nullptr, &options_, form_level_ + 1);
    // A form that needs transparency makes this list need it too.
    if (object->form->transparency && object_list_) object_list_->transparency |= PDFTRANS_GROUP;
    object->CalcBoundingBox();
    SetObjectStates(object, true, true, true);
    if (object_list_->AppendObject(object)) ++objects_added_;
    return;
  }
  // Otherwise the form's objects go straight into this list through a nested interpreter.
  CPDF_DictObject* dict = stream->GetDict();
  CPDF_DictObject* form_resources = dict->GetDict("Resources");
  // The form matrix comes first and the current CTM after it: a form matrix that translates by
  // (10, 0) under a CTM that scales by 2 places form x = 0 at page x = 20.
  CQX_Matrix2x3 matrix = dict->GetMatrix("Matrix");
  matrix.Concat(state_->ctm);
  CPDF_Path box_path;
  QX_IntRect box = box_;
  // A BBox becomes a clip path in page space and narrows the box to its transformed outer
  // rectangle.
  if (dict->GetArray("BBox")) {
    CQX_RealRect bbox = dict->GetRect("BBox");
    CPDF_PathData* path = box_path.New();
    if (path) {
      path->points.AppendRect(bbox.left, bbox.bottom, bbox.right, bbox.top);
      path->points.Transform(&matrix);
    }
    bbox.Transform(matrix);
    box = bbox.GetOuterRect();
  }
  CPDF_ContentInterpreter nested;
  nested.ShareFormCounter(form_executions_);
  // Init copies the current state. The CTM is then replaced by the form matrix, and the BBox clip
  // is added to the nested state only.
  nested.Init(document_, page_resources_, resources_, &base_matrix_, object_list_, form_resources,
              &box, &options_, state_, form_level_ + 1);
  if (!nested.state_) return;
  nested.state_->ctm = matrix;
  if (!box_path.IsNull()) {
    PDF_AppendClipPath(&nested.state_->states.clip_path, box_path, kClipWinding, true);
  }
  CPDF_StreamContents contents;
  contents.Load(stream, false, 0, false);
  // Budget 0: the form is always parsed whole, whatever budget this interpreter's caller gave.
  nested.Parse(contents.GetData(), contents.GetSize(), 0);
  // Objects and missing resources found inside the form count for this interpreter.
  objects_added_ += nested.objects_added_;
  if (nested.missing_resource_) missing_resource_ = 1;
}

void CPDF_ContentInterpreter::OnShading() {
  if (options_.text_only) return;
  // The lookup takes a count in the document cache, which the shading object keeps when it is
  // drawn.
  CPDF_Pattern* pattern = LookupPattern(OperandString(0), true);
  if (!pattern) return;
  CPDF_DocResourceCache* cache = document_ ? document_->PeekDocResourceCache() : nullptr;
  auto* shading = pattern->GetPatternType() == PDF_PATTERN_SHADING
                      ? static_cast<CPDF_ShadingPattern*>(pattern)
                      : nullptr;
  // An object is made only for a shading pattern meant for the sh operator whose shading loads.
  auto* object = shading && shading->IsShadingOperator() && shading->LoadShading()
                     ? new CPDF_ShadingObject
                     : nullptr;
  if (!object) {
    // The count the lookup took goes back with the shading that is not drawn.
    if (cache)
      cache->ReleasePattern(shading ? shading->GetCacheKey() : pattern->GetPatternObject());
    return;
  }
  object->shading = shading;
  object->entry = cache ? cache->FindPatternEntry(shading->GetCacheKey()) : nullptr;
  object->matrix = state_->ctm;
  object->matrix.Concat(base_matrix_);
  SetObjectStates(object, false, false, false);
  // The box starts from the object's clip box or, when there is no clip, from the interpreter's
  // box.
  CQX_RealRect box =
      !object->clip_path.IsNull() ? PDF_ClipPathBox(object->clip_path) : CQX_RealRect(box_);
  const int type = shading->GetShadingType();
  // For the mesh shading types 4 to 7, the box is further narrowed to the shading's computed
  // bounds, read under the shading's lock.
  if (type >= 4 && type <= 7) {
    CQX_ScopedLock lock(shading->GetLock());
    CPDF_ColorSpace* space = shading->GetColorSpace();
    box.Intersect(PDF_GetShadingBBox(shading->GetShadingObject(), type, object->matrix,
                                     shading->GetFunctions(), shading->CountFunctions(),
                                     space ? space->CountComponents() : 0));
  }
  object->SetBox(box);
  if (object_list_->AppendObject(object)) ++objects_added_;
}

// Inline images.

void CPDF_ContentInterpreter::OnBeginImage() { HandleBeginImage(); }

namespace {

// Gives the inline-image reader the components of a colour space through the document.
class DocumentSpaces : public IPDF_ColorSpaceSource {
 public:
  explicit DocumentSpaces(CPDF_Document* document) : document_(document) {}
  // Loads the space only to count its components, then releases that load; a missing document,
  // object or space gives 0.
  int CountComponents(CPDF_Object* color_space) override {
    if (!document_ || !color_space) return 0;
    CPDF_ColorSpace* space = document_->LoadColorSpace(color_space, nullptr);
    if (!space) return 0;
    const int components = space->CountComponents();
    document_->ReleaseColorSpace(color_space);
    return components;
  }

 private:
  CPDF_Document* document_;
};

}  // namespace

void CPDF_ContentInterpreter::HandleBeginImage() {
  if (!lexer_) return;
  // The position after BI is kept so that a BI not followed by key-value pairs and ID can be
  // undone.
  const uint32_t saved_position = lexer_->GetPosition();
  CPDF_DictObject* dict = CPDF_DictObject::Create();
  if (!dict) return;
  CPDF_ObjectTable* table = document_ ? document_->GetObjectTable() : nullptr;
  for (;;) {
    const CPDF_ContentElement element = lexer_->ParseNextElement();
    // Any keyword other than ID ends the attempt: the lexer goes back and the BI is ignored. A
    // non-name element, such as the end of data, ends the dictionary as if ID had been read.
    if (element == CPDF_ContentElement::Keyword) {
      if (lexer_->GetWord() == "ID") break;
      lexer_->SetPosition(saved_position);
      CPDF_Object::Release(dict);
      return;
    }
    if (element != CPDF_ContentElement::Name) break;
    const CQX_ByteSpan word = lexer_->GetWord();
    const CQX_ByteStr key(word.GetPtr() + 1, word.GetLength() - 1);
    CPDF_Object* value = lexer_->ReadNextObject(false, false);
    // A bare slash gives an empty key, and its value is dropped.
    if (key.IsEmpty()) {
      CPDF_Object::Release(value);
    } else if (value) {
      dict->SetAt(key, value, table);
    }
  }
  // Abbreviations are expanded before ColorSpace is read, so a CS key has already become
  // ColorSpace and G has become DeviceGray.
  PDF_ExpandInlineImageNames(dict);
  CPDF_Object* color_space = nullptr;
  CPDF_Object* named = dict->GetRaw("ColorSpace");
  if (named && named->GetType() == PDFOBJ_NAME) {
    const CQX_ByteSpan name = CPDF_Object::GetStringView(named);
    // A named space from the resources: a direct one is copied into the image dictionary so the
    // image carries it, while an indirect one leaves the name in place. Either way the found
    // object is what counts the components.
    if (name != "DeviceRGB" && name != "DeviceGray" && name != "DeviceCMYK") {
      CPDF_Object* found = FindResource("ColorSpace", name);
      if (found && found->GetObjNum() == 0) {
        dict->SetAt("ColorSpace", CPDF_Object::Clone(found, false));
      }
      color_space = found;
    } else {
      color_space = named;
    }
  } else {
    color_space = named;
  }
  DocumentSpaces spaces(document_);
  // The decoded form lets the image be drawn without its filter.
  CPDF_StreamObject* stream = lexer_->ReadInlineStream(&spaces, dict, color_space, true);
  // Tokens up to EI, or to the end of data, are skipped so that parsing resumes after the image.
  for (;;) {
    const CPDF_ContentElement element = lexer_->ParseNextElement();
    if (element == CPDF_ContentElement::EndOfData) break;
    if (element == CPDF_ContentElement::Keyword && lexer_->GetWord() == "EI") break;
  }
  // Once a stream has been made it owns the dictionary, so only one of the two is released.
  if (options_.text_only) {
    if (stream) {
      CPDF_Object::Release(stream);
    } else {
      CPDF_Object::Release(dict);
    }
    return;
  }
  if (!stream) {
    CPDF_Object::Release(dict);
    return;
  }
  // The stream is marked as an image and handed to AddImage, which owns it from then on.
  stream->GetDict()->SetName("Subtype", "Image");
  AddImage(stream, CQX_ByteStr(), true);
}

namespace {

struct NamePair {
  const char* abbreviation;
  const char* full;
};

constexpr NamePair kInlineKeys[] = {
    {"BPC", "BitsPerComponent"}, {"CS", "ColorSpace"}, {"D", "Decode"},
    {"DP", "DecodeParms"},       {"F", "Filter"},      {"H", "Height"},
    {"IM", "ImageMask"},         {"I", "Interpolate"}, {"W", "Width"},
};

constexpr NamePair kInlineValues[] = {
    {"G", "DeviceGray"},       {"RGB", "DeviceRGB"},      {"CMYK", "DeviceCMYK"},
    {"I", "Indexed"},          {"AHx", "ASCIIHexDecode"}, {"A85", "ASCII85Decode"},
    {"LZW", "LZWDecode"},      {"Fl", "FlateDecode"},     {"RL", "RunLengthDecode"},
    {"CCF", "CCITTFaxDecode"}, {"DCT", "DCTDecode"},
};

template <size_t N>
const char* FullName(const NamePair (&pairs)[N], const CQX_ByteSpan& name) {
  // Linear search; returns null when the name has no full form.
  for (const NamePair& pair : pairs) {
    if (name == pair.abbreviation) return pair.full;
  }
  return nullptr;
}

// A name value replaced by its full name; null when it stays.
CPDF_Object* ExpandedValue(CPDF_Object* value) {
  if (!value || value->GetType() != PDFOBJ_NAME) return nullptr;
  const char* full = FullName(kInlineValues, CPDF_Object::GetStringView(value));
  return full ? CPDF_NameObject::Create(full) : nullptr;
}

}  // namespace

void PDF_ExpandInlineImageNames(CPDF_Object* object) {
  // Only direct objects are rewritten; an object with an object number belongs to the document and
  // is left as it is.
  if (!object || object->GetObjNum() != 0) return;
  if (object->GetType() == PDFOBJ_DICTIONARY) {
    auto* dict = static_cast<CPDF_DictObject*>(object);
    // Keys are collected first: renaming while walking would move the walk.
    CQX_ByteStrArray keys;
    QX_Position position = dict->FirstPosition();
    while (position) {
      CQX_ByteStr key;
      dict->NextEntry(position, key);
      // If any key cannot be collected, nothing is renamed.
      if (!keys.Add(key.AsSpan())) return;
    }
    for (int i = 0; i < keys.GetSize(); ++i) {
      CQX_ByteStr key = *keys.GetAt(i);
      const char* full_key = FullName(kInlineKeys, key);
      // An abbreviation is renamed only when its full key is absent, so a full key that is already
      // present keeps its value.
      if (full_key && !dict->HasKey(full_key)) {
        dict->RenameKey(key, full_key);
        key = full_key;
      }
      CPDF_Object* value = dict->GetRaw(key);
      CPDF_Object* replaced = ExpandedValue(value);
      if (replaced) {
        // Values are expanded whether or not their key was. Non-name values are walked
        // recursively, as with DecodeParms dictionaries or Filter arrays.
        dict->SetAt(key, replaced);
      } else {
        PDF_ExpandInlineImageNames(value);
      }
    }
  } else if (object->GetType() == PDFOBJ_ARRAY) {
    // Array elements get the same treatment: [/AHx /Fl] becomes [/ASCIIHexDecode /FlateDecode].
    auto* array = static_cast<CPDF_ArrayObject*>(object);
    for (int i = 0; i < array->GetCount(); ++i) {
      CPDF_Object* value = array->GetRaw(i);
      CPDF_Object* replaced = ExpandedValue(value);
      if (replaced) {
        array->SetAt(i, replaced);
      } else {
        PDF_ExpandInlineImageNames(value);
      }
    }
  }
}
