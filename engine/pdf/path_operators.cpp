// Path construction, painting and clipping operators of the content interpreter, the "m" fast path
// and the clip-path operations.
#include <cstring>

#include "base/number_text.h"
#include "pdf/content_interpreter.h"

namespace {

// Points added each time the path buffer fills, so growth is linear.
constexpr int kPointGrowth = 257;

// True only when the previous clip path is a single rectangle that contains the new path's
// bounding box.
bool IsRectangleContaining(const CPDF_Path& last, const CQX_RealRect& box) {
  if (last.IsNull() || !last->points.IsRect()) return false;
  CQX_RealRect rect;
  if (!last->points.GetRect(nullptr, &rect)) return false;
  return rect.Contains(box);
}

}  // namespace

void PDF_AppendClipPath(CPDF_ClipPath* clip, const CPDF_Path& path, int fill_type,
                        bool anti_alias) {
  (void)anti_alias;
  if (path.IsNull()) return;
  CPDF_ClipPathData* data = clip->MakeUnique();
  if (!data) return;
  // Clips intersect, so a rectangle that wholly contains the next path adds nothing and is
  // dropped; a page-sized rectangle followed by a small circle keeps only the circle.
  if (data->path_count > 0 &&
      IsRectangleContaining(data->paths[data->path_count - 1], path->points.GetBoundingBox())) {
    --data->path_count;
    // Only the count drops; the slot's path is destroyed in place to release its data.
    data->paths[data->path_count].~CPDF_Path();
  }
  data->AppendPath(path, static_cast<uint8_t>(fill_type));
}

void PDF_AppendClipTexts(CPDF_ClipPath* clip, CPDF_PageObject** texts, int count) {
  if (count <= 0) return;
  const int existing = clip->IsNull() ? 0 : clip->Get()->text_count;
  // The group and its separator must fit within the limit.
  CPDF_ClipPathData* data = existing + count + 1 > CPDF_ContentInterpreter::kMaxTextClipEntries
                                ? nullptr
                                : clip->MakeUnique();
  // Each group is followed by a null entry that ends it; PDF_ClipPathBox reads groups by those
  // separators.
  if (data && data->AppendTexts(texts, count)) {
    CPDF_PageObject* separator = nullptr;
    if (data->AppendTexts(&separator, 1)) return;
    return;
  }
  // The clip takes the text objects only on success; otherwise they are freed here.
  for (int i = 0; i < count; ++i) delete texts[i];
}

void PDF_TransformClipPath(CPDF_ClipPath* clip, const CQX_Matrix2x3& matrix) {
  CPDF_ClipPathData* data = clip->MakeUnique();
  if (!data) return;
  // Each path is made unique before its points move; text objects are transformed in place, which
  // also recomputes their boxes.
  for (int i = 0; i < data->path_count; ++i) {
    CPDF_PathData* path = data->paths[i].MakeUnique();
    if (path) path->points.Transform(&matrix);
  }
  for (int i = 0; i < data->text_count; ++i) {
    if (data->texts[i]) data->texts[i]->Transform(matrix);
  }
}

// Intersects the boxes of every path and of every text group, where a group's box is the union of
// its texts; a null or empty clip returns a default-constructed rectangle.
CQX_RealRect PDF_ClipPathBox(const CPDF_ClipPath& clip) {
  CQX_RealRect box;
  bool have_box = false;
  if (clip.IsNull()) return box;
  const CPDF_ClipPathData* data = clip.Get();
  auto take = [&](const CQX_RealRect& part) {
    if (have_box) {
      box.Intersect(part);
    } else {
      box = part;
      have_box = true;
    }
  };
  for (int i = 0; i < data->path_count; ++i) {
    if (!data->paths[i].IsNull()) take(data->paths[i]->points.GetBoundingBox());
  }
  CQX_RealRect group;
  bool in_group = false;
  for (int i = 0; i < data->text_count; ++i) {
    const CPDF_PageObject* text = data->texts[i];
    if (!text) {
      if (in_group) take(group);
      in_group = false;
      continue;
    }
    if (in_group) {
      group.Union(text->GetBox());
    } else {
      group = text->GetBox();
      in_group = true;
    }
  }
  if (in_group) take(group);
  return box;
}

void CPDF_ContentInterpreter::AppendPathPoint(float x, float y, int kind) {
  current_x_ = x;
  current_y_ = y;
  // A move starts a new subpath and becomes the point ClosePath returns to.
  if (kind == QX_PT_MOVETO) {
    start_x_ = x;
    start_y_ = y;
    // Two moves in a row keep only the later one, so stray moves add no empty subpath.
    if (path_count_ > 0 && path_points_[path_count_ - 1].kind == QX_PT_MOVETO) {
      path_points_[path_count_ - 1].x = x;
      path_points_[path_count_ - 1].y = y;
      return;
    }
  } else if (path_count_ == 0) {
    // A line or curve with no move before it has no start and is dropped, though it still sets the
    // current point.
    return;
  }
  if (path_count_ == path_capacity_) {
    // Growth stops far short of the int limit; a point that does not fit is dropped.
    if (path_count_ > 0x7FFFFFF - kPointGrowth) return;
    const int capacity = path_count_ + kPointGrowth;
    auto* grown = static_cast<CPDF_PathPoint*>(
        QX_ReallocateArray(path_points_, capacity, sizeof(CPDF_PathPoint), QX_ALLOC_QUIET));
    if (!grown) return;
    path_points_ = grown;
    path_capacity_ = capacity;
  }
  path_points_[path_count_++] = {x, y, kind};
}

void CPDF_ContentInterpreter::AppendPathRect(float x, float y, float width, float height) {
  AppendPathPoint(x, y, QX_PT_MOVETO);
  AppendPathPoint(x + width, y, QX_PT_LINETO);
  AppendPathPoint(x + width, y + height, QX_PT_LINETO);
  AppendPathPoint(x, y + height, QX_PT_LINETO);
  // The closing segment returns to the first corner, so the rectangle is a closed subpath of five
  // points.
  AppendPathPoint(x, y, QX_PT_LINETO | QX_PT_CLOSEFIGURE);
}

void CPDF_ContentInterpreter::ClosePath() {
  if (path_count_ == 0) return;
  // Away from the start, a closing line is added; already at the start, the last point is just
  // marked closed, unless it is a bare move.
  if (current_x_ != start_x_ || current_y_ != start_y_) {
    AppendPathPoint(start_x_, start_y_, QX_PT_LINETO | QX_PT_CLOSEFIGURE);
  } else if (path_points_[path_count_ - 1].kind != QX_PT_MOVETO) {
    path_points_[path_count_ - 1].kind |= QX_PT_CLOSEFIGURE;
  }
}

void CPDF_ContentInterpreter::PaintPath(int fill_type, bool stroke) {
  int count = path_count_;
  const int clip = pending_clip_;
  // The buffer and the pending clip are reset first, so every early return below still ends the
  // path.
  path_count_ = 0;
  pending_clip_ = kNoClip;
  if (count == 1 && clip != kNoClip) {
    // A clip of one point leaves nothing visible.
    CPDF_Path empty;
    CPDF_PathData* data = empty.New();
    if (data) data->points.AppendRect(0, 0, 0, 0);
    PDF_AppendClipPath(&state_->states.clip_path, empty, kClipWinding, true);
    return;
  }
  if (count <= 1) return;
  // A trailing move draws nothing and is left out.
  if (path_points_[count - 1].kind == QX_PT_MOVETO) --count;
  CPDF_Path path;
  CPDF_PathData* data = path.New();
  if (!data || !data->points.SetPointCount(count)) return;
  for (int i = 0; i < count; ++i) {
    data->points.SetPoint(i, path_points_[i].x, path_points_[i].y, path_points_[i].kind);
  }
  // The path keeps its points as given; the object and the clip use the current transformation
  // followed by the base matrix.
  CQX_Matrix2x3 matrix = state_->ctm;
  matrix.Concat(base_matrix_);
  // The n operator, with no fill and no stroke, builds no object but can still clip.
  if (fill_type != 0 || stroke) {
    auto* object = new CPDF_PathObject;
    if (object) {
      object->path.Share(path);
      object->fill_type = fill_type;
      object->stroke = stroke ? 1 : 0;
      object->matrix = matrix;
      // States are set first so CalcBoundingBox sees this object's line width and miter limit.
      SetObjectStates(object, true, false, true);
      object->CalcBoundingBox();
      if (object_list_->AppendObject(object)) ++objects_added_;
    }
  }
  if (clip != kNoClip) {
    if (!matrix.IsIdentity()) {
      // The clip is kept in device space; the painted object keeps its own copy.
      CPDF_Path device;
      CPDF_PathData* copy = device.New();
      if (!copy || !copy->CopyFrom(*data)) return;
      copy->points.Transform(&matrix);
      PDF_AppendClipPath(&state_->states.clip_path, device, clip, true);
    } else {
      // With an identity matrix the points are already in device space, so the path is used as it
      // is.
      PDF_AppendClipPath(&state_->states.clip_path, path, clip, true);
    }
  }
}

// The fast path: the path operators that follow a move are read straight from the lexer.
void CPDF_ContentInterpreter::ReadPathOperators() {
  if (!lexer_) return;
  float numbers[6] = {};
  int count = 0;
  for (;;) {
    // The position before each element is kept so a non-path element can be pushed back for the
    // main loop.
    const uint32_t position = lexer_->GetPosition();
    const CPDF_ContentElement element = lexer_->ParseNextElement();
    if (element == CPDF_ContentElement::EndOfData) return;
    if (element == CPDF_ContentElement::Number) {
      // Numbers beyond six are dropped, and missing ones read as 0.
      if (count < 6) numbers[count++] = QX_ParseFloat(lexer_->GetWord());
      continue;
    }
    if (element != CPDF_ContentElement::Keyword) {
      lexer_->SetPosition(position);
      return;
    }
    const CQX_ByteSpan word = lexer_->GetWord();
    if (word.GetLength() == 1) {
      switch (word[0]) {
        // Operands here are in stream order, unlike OperandNumber, which counts back from the last
        // operand.
        case 'c':
          AppendPathPoint(numbers[0], numbers[1], QX_PT_BEZIERTO);
          AppendPathPoint(numbers[2], numbers[3], QX_PT_BEZIERTO);
          AppendPathPoint(numbers[4], numbers[5], QX_PT_BEZIERTO);
          break;
        case 'l': AppendPathPoint(numbers[0], numbers[1], QX_PT_LINETO); break;
        case 'm': AppendPathPoint(numbers[0], numbers[1], QX_PT_MOVETO); break;
        // v takes the current point as its first control point.
        case 'v':
          AppendPathPoint(current_x_, current_y_, QX_PT_BEZIERTO);
          AppendPathPoint(numbers[0], numbers[1], QX_PT_BEZIERTO);
          AppendPathPoint(numbers[2], numbers[3], QX_PT_BEZIERTO);
          break;
        // y repeats its end point as the second control point.
        case 'y':
          AppendPathPoint(numbers[0], numbers[1], QX_PT_BEZIERTO);
          AppendPathPoint(numbers[2], numbers[3], QX_PT_BEZIERTO);
          AppendPathPoint(numbers[2], numbers[3], QX_PT_BEZIERTO);
          break;
        case 'h': ClosePath(); break;
        default: lexer_->SetPosition(position); return;
      }
    } else if (word == "re") {
      AppendPathRect(numbers[0], numbers[1], numbers[2], numbers[3]);
    } else {
      lexer_->SetPosition(position);
      return;
    }
    // Clearing after each operator makes a short operand list read zeros rather than earlier
    // values.
    std::memset(numbers, 0, sizeof(numbers));
    count = 0;
  }
}

// In text-only parsing, the path that follows a move is consumed without being built.
void CPDF_ContentInterpreter::SkipPathOperators() {
  if (!lexer_) return;
  for (;;) {
    const uint32_t position = lexer_->GetPosition();
    const CPDF_ContentElement element = lexer_->ParseNextElement();
    if (element == CPDF_ContentElement::EndOfData) return;
    if (element == CPDF_ContentElement::Number) continue;
    const CQX_ByteSpan word = lexer_->GetWord();
    const bool path_keyword =
        element == CPDF_ContentElement::Keyword &&
        ((word.GetLength() == 1 && std::strchr("clmvy", word[0]) != nullptr) || word == "re");
    // Anything else, h included, is left for the main loop.
    if (!path_keyword) {
      lexer_->SetPosition(position);
      return;
    }
  }
}

void CPDF_ContentInterpreter::OnMoveTo() {
  if (!ExpectOperands(2)) return;
  if (options_.text_only) {
    SkipPathOperators();
    return;
  }
  // OperandNumber(0) is the last operand, so x comes from 1 and y from 0.
  AppendPathPoint(OperandNumber(1), OperandNumber(0), QX_PT_MOVETO);
  // Reads the path operators that follow straight from the lexer instead of through operator
  // dispatch.
  ReadPathOperators();
}

void CPDF_ContentInterpreter::OnLineTo() {
  if (!ExpectOperands(2) || options_.text_only) return;
  AppendPathPoint(OperandNumber(1), OperandNumber(0), QX_PT_LINETO);
}

void CPDF_ContentInterpreter::OnCurve() {
  if (options_.text_only) return;
  AppendPathPoint(OperandNumber(5), OperandNumber(4), QX_PT_BEZIERTO);
  AppendPathPoint(OperandNumber(3), OperandNumber(2), QX_PT_BEZIERTO);
  AppendPathPoint(OperandNumber(1), OperandNumber(0), QX_PT_BEZIERTO);
}

void CPDF_ContentInterpreter::OnCurveFirstAtCurrent() {
  if (options_.text_only) return;
  AppendPathPoint(current_x_, current_y_, QX_PT_BEZIERTO);
  AppendPathPoint(OperandNumber(3), OperandNumber(2), QX_PT_BEZIERTO);
  AppendPathPoint(OperandNumber(1), OperandNumber(0), QX_PT_BEZIERTO);
}

void CPDF_ContentInterpreter::OnCurveSecondAtEnd() {
  if (options_.text_only) return;
  AppendPathPoint(OperandNumber(3), OperandNumber(2), QX_PT_BEZIERTO);
  AppendPathPoint(OperandNumber(1), OperandNumber(0), QX_PT_BEZIERTO);
  AppendPathPoint(OperandNumber(1), OperandNumber(0), QX_PT_BEZIERTO);
}

void CPDF_ContentInterpreter::OnClosePath() {
  if (!options_.text_only) ClosePath();
}

void CPDF_ContentInterpreter::OnRectangle() {
  if (options_.text_only) return;
  AppendPathRect(OperandNumber(3), OperandNumber(2), OperandNumber(1), OperandNumber(0));
}

void CPDF_ContentInterpreter::OnStroke() {
  if (!options_.text_only) PaintPath(0, true);
}

void CPDF_ContentInterpreter::OnCloseStroke() {
  if (options_.text_only) return;
  ClosePath();
  PaintPath(0, true);
}

void CPDF_ContentInterpreter::OnFillWinding() {
  if (!options_.text_only) PaintPath(kClipWinding, false);
}

void CPDF_ContentInterpreter::OnFillEvenOdd() {
  if (!options_.text_only) PaintPath(kClipEvenOdd, false);
}

void CPDF_ContentInterpreter::OnFillStrokeWinding() {
  if (!options_.text_only) PaintPath(kClipWinding, true);
}

void CPDF_ContentInterpreter::OnFillStrokeEvenOdd() {
  if (!options_.text_only) PaintPath(kClipEvenOdd, true);
}

void CPDF_ContentInterpreter::OnCloseFillStrokeWinding() {
  if (options_.text_only) return;
  ClosePath();
  PaintPath(kClipWinding, true);
}

void CPDF_ContentInterpreter::OnCloseFillStrokeEvenOdd() {
  if (options_.text_only) return;
  AppendPathPoint(start_x_, start_y_, QX_PT_LINETO | QX_PT_CLOSEFIGURE);
  PaintPath(kClipEvenOdd, true);
}

void CPDF_ContentInterpreter::OnEndPath() {
  if (!options_.text_only) PaintPath(0, false);
}

// A clip operator only records the rule; the next painting operator applies the clip and ends the
// path.
void CPDF_ContentInterpreter::OnClipWinding() {
  if (!options_.text_only) pending_clip_ = kClipWinding;
}

void CPDF_ContentInterpreter::OnClipEvenOdd() {
  if (!options_.text_only) pending_clip_ = kClipEvenOdd;
}

// Line settings change the graphic state even in text-only parsing.
void CPDF_ContentInterpreter::OnLineWidth() {
  // MakeUnique gives the current state its own copy, so states sharing the data are left as they
  // were.
  CPDF_GraphStateData* graph = state_->states.graph_state.MakeUnique();
  if (graph) graph->state.line_width = OperandNumber(0);
}

void CPDF_ContentInterpreter::OnLineCap() {
  CPDF_GraphStateData* graph = state_->states.graph_state.MakeUnique();
  if (graph) graph->state.line_cap = static_cast<int>(OperandNumber(0));
}

void CPDF_ContentInterpreter::OnLineJoin() {
  CPDF_GraphStateData* graph = state_->states.graph_state.MakeUnique();
  if (graph) graph->state.line_join = static_cast<int>(OperandNumber(0));
}

void CPDF_ContentInterpreter::OnMiterLimit() {
  CPDF_GraphStateData* graph = state_->states.graph_state.MakeUnique();
  if (graph) graph->state.miter_limit = OperandNumber(0);
}

void CPDF_ContentInterpreter::OnDash() {
  if (options_.text_only) return;
  CPDF_ArrayObject* array = CPDF_Object::AsArray(OperandObject(1));
  if (!array) return;
  // The dash array is the operand before the phase.
  SetDash(array, OperandNumber(0), 1.0f);
}

void CPDF_ContentInterpreter::SetDash(CPDF_ArrayObject* array, float phase, float scale) {
  CPDF_GraphStateData* graph = state_->states.graph_state.MakeUnique();
  if (!graph) return;
  // The phase and every dash length are multiplied by scale; the d operator passes 1.
  graph->state.dash_phase = phase * scale;
  const int count = array ? array->GetCount() : 0;
  // A missing or empty array gives a count of 0, which is a solid line.
  float* dashes = graph->state.SetDashCount(count);
  if (!dashes) return;
  for (int i = 0; i < count; ++i) dashes[i] = array->GetNumber(i) * scale;
}
