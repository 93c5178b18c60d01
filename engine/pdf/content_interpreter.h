// Runs the operators of a page's, form's or Type 3 glyph's content stream and turns them into page
// objects that share the graphic-state parts current when they were made. The syntax loop, the
// operand ring and the operator table live here; path, clip, text and colour operators in their
// own files.
#ifndef PDF_CONTENT_INTERPRETER_H_
#define PDF_CONTENT_INTERPRETER_H_

#include <cstdint>

#include "base/byte_string.h"
#include "base/geometry.h"
#include "pdf/content_lexer.h"
#include "pdf/graphic_states.h"
#include "pdf/page_objects.h"

class CPDF_ColorSpace;
class CPDF_Document;
class CPDF_Font;
class CPDF_Pattern;

// The graphic state while content runs: the five shared parts and the matrices and text values.
class CPDF_InterpreterState : public CQX_Object {
 public:
  CPDF_InterpreterState() = default;
  CPDF_InterpreterState(const CPDF_InterpreterState&) = delete;
  CPDF_InterpreterState& operator=(const CPDF_InterpreterState&) = delete;
  // Shares the other's parts and copies its numbers.
  void CopyFrom(const CPDF_InterpreterState& other);

  CPDF_GraphicStates states;
  CQX_Matrix2x3 text_matrix;
  CQX_Matrix2x3 ctm;
  CQX_Matrix2x3 parent_matrix;
  float text_x = 0;
  float text_y = 0;
  float line_x = 0;
  float line_y = 0;
  float leading = 0;
  float rise = 0;
  float horizontal_scale = 1.0f;
};

// A point of the path under construction, in user space.
struct CPDF_PathPoint {
  float x;
  float y;
  int32_t kind;
};

class CPDF_ContentInterpreter : public CQX_Object {
 public:
  static constexpr int kOperandCapacity = 16;
  static constexpr int kMaxInlineName = 32;
  static constexpr int kMaxFormLevel = 30;
  // Form executions allowed per page: deep enough for real documents, small enough that forms
  // calling themselves several times per level cannot run for ever.
  static constexpr int kMaxFormExecutions = 4096;
  // Text-clip entries a clip path keeps, group separators included.
  static constexpr int kMaxTextClipEntries = 1024;

  enum OperandKind { kObject = 0, kNumber = 2, kName = 4 };
  enum PendingClip { kNoClip = 0, kClipEvenOdd = 1, kClipWinding = 2 };

  CPDF_ContentInterpreter();
  ~CPDF_ContentInterpreter();
  CPDF_ContentInterpreter(const CPDF_ContentInterpreter&) = delete;
  CPDF_ContentInterpreter& operator=(const CPDF_ContentInterpreter&) = delete;

  void Init(CPDF_Document* document, CPDF_DictObject* page_resources,
            CPDF_DictObject* parent_resources, const CQX_Matrix2x3* base_matrix,
            CPDF_FormContent* object_list, CPDF_DictObject* resources, const QX_IntRect* box,
            const CPDF_ParseOptions* options, const CPDF_InterpreterState* initial_state,
            int form_level);

  // The syntax loop: bytes consumed. A budget of 0 parses to the end.
  uint32_t Parse(const uint8_t* data, uint32_t size, uint32_t budget);

  // Operand stack, fed by the syntax loop.
  void PushNumber(const char* text, int length);
  void PushName(const char* bytes, int length);
  void PushObject(CPDF_Object* object);
  void ClearOperands();
  void Dispatch(const CQX_ByteSpan& keyword);

  int CountOperands() const { return operand_count_; }
  float OperandNumber(int position) const;
  CQX_ByteStr OperandString(int position) const;
  CPDF_Object* OperandObject(int position);

  CPDF_Object* FindResource(const CQX_ByteSpan& category, const CQX_ByteSpan& name) const;
  void SetObjectStates(CPDF_PageObject* object, bool color, bool text, bool graph);

  // Path and clip.
  void AppendPathPoint(float x, float y, int kind);
  void AppendPathRect(float x, float y, float width, float height);
  void ClosePath();
  void PaintPath(int fill_type, bool stroke);

  // Text and colour.
  CPDF_Font* LookupFont(const CQX_ByteStr& name);
  CPDF_ColorSpace* LookupColorSpace(const CQX_ByteStr& name);
  CPDF_Pattern* LookupPattern(const CQX_ByteStr& name, bool shading);
  void MakeTextObject(const CQX_ByteStr* strings, float first_adjustment, const float* adjustments,
                      int count);
  void UpdateTextMatrix();

  // Inline images: the BI operator.
  void HandleBeginImage();
  // Adds an image object for an inline stream (taken) or an XObject; null when none was added.
  CPDF_ImageObject* AddImage(CPDF_StreamObject* stream, const CQX_ByteStr& name, bool is_inline);

  CPDF_InterpreterState* GetState() const { return state_; }
  CPDF_FormContent* GetObjectList() const { return object_list_; }
  bool IsAborted() const { return abort_ != 0; }
  bool IsResourceMissing() const { return missing_resource_ != 0; }
  int GetFormLevel() const { return form_level_; }
  int GetCompatibilityDepth() const { return compatibility_depth_; }
  int CountStateStack() const { return state_stack_count_; }
  // Type 3 glyph metrics of d0 and d1.
  int IsType3Coloured() const { return type3_coloured_; }
  const float* GetType3Metrics() const { return type3_metrics_; }
  // The form-execution counter shared by a page and every interpreter it starts.
  void ShareFormCounter(int* counter) { form_executions_ = counter; }

  // Operator handlers, reached through the table.
  void OnDoubleQuote();
  void OnQuote();
  void OnFillStrokeWinding();
  void OnFillStrokeEvenOdd();
  void OnBeginMarkedContentDict();
  void OnBeginImage();
  void OnBeginMarkedContent();
  void OnBeginText();
  void OnBeginCompatibility();
  void OnStrokeColorSpace();
  void OnNothing() {}
  void OnXObject();
  void OnEndMarkedContent();
  void OnEndText();
  void OnEndCompatibility();
  void OnStrokeGray();
  void OnLineCap();
  void OnStrokeCMYK();
  void OnMiterLimit();
  void OnRestoreState();
  void OnStrokeRGB();
  void OnStroke();
  void OnStrokeColor();
  void OnStrokeColorN();
  void OnNextLine();
  void OnMoveTextSetLeading();
  void OnShowArray();
  void OnLeading();
  void OnCharSpacing();
  void OnMoveText();
  void OnFont();
  void OnShowString();
  void OnTextMatrix();
  void OnRenderMode();
  void OnRise();
  void OnWordSpacing();
  void OnHorizontalScale();
  void OnClipWinding();
  void OnClipEvenOdd();
  void OnCloseFillStrokeWinding();
  void OnCloseFillStrokeEvenOdd();
  void OnCurve();
  void OnConcatMatrix();
  void OnFillColorSpace();
  void OnDash();
  void OnType3Coloured();
  void OnType3Uncoloured();
  void OnFillWinding();
  void OnFillEvenOdd();
  void OnFillGray();
  void OnGeneralState();
  void OnClosePath();
  void OnFlatness();
  void OnLineJoin();
  void OnFillCMYK();
  void OnLineTo();
  void OnMoveTo();
  void OnEndPath();
  void OnSaveState();
  void OnRectangle();
  void OnFillRGB();
  void OnCloseStroke();
  void OnFillColor();
  void OnFillColorN();
  void OnShading();
  void OnCurveFirstAtCurrent();
  void OnLineWidth();
  void OnCurveSecondAtEnd();

 private:
  struct Operand {
    int32_t kind;
    union {
      CPDF_Object* object;
      struct {
        int32_t is_integer;
        union {
          int32_t int_value;
          float float_value;
        };
      } number;
      struct {
        int32_t length;
        char bytes[kMaxInlineName + 1];
      } name;
    };
  };

  Operand* NewOperand();
  const Operand* OperandAt(int position) const;
  // Adds item to this object's own copy of the marks; the item is deleted when that fails.
  void PushMarkItem(CPDF_ContentMarkItem* item);
  void ReleaseOperand(Operand* operand);
  bool ExpectOperands(int count);

  void ApplyExtGState(CPDF_DictObject* dict);
  void SetBlendMode(CPDF_GeneralStateData* general, CPDF_Object* value);
  void SetDash(CPDF_ArrayObject* array, float phase, float scale);
  void ExecuteForm(CPDF_StreamObject* stream);
  bool CountFormExecution();

  // Path fast path after "m".
  void ReadPathOperators();
  void SkipPathOperators();

  // Text.
  void ShowString(const CQX_ByteStr& text);
  void MoveTextLine(float dx, float dy);
  void AddTextClips();

  // Colour.
  void SetColor(bool fill, CPDF_ColorSpace* space, const float* values, int count);
  void SetPatternColor(bool fill, CPDF_Pattern* pattern, const float* values, int count);
  void SetDeviceColor(bool fill, int family, int count);
  void SetColorSpaceOperator(bool fill);
  void SetColorValues(bool fill);
  void SetColorValuesN(bool fill);

  CPDF_Document* document_ = nullptr;
  CPDF_DictObject* page_resources_ = nullptr;
  CPDF_DictObject* parent_resources_ = nullptr;
  CPDF_FormContent* object_list_ = nullptr;
  CPDF_DictObject* resources_ = nullptr;
  int form_level_ = 0;
  CQX_Matrix2x3 base_matrix_;
  QX_IntRect box_;
  CPDF_ParseOptions options_;
  Operand operands_[kOperandCapacity];
  int operand_start_ = 0;
  int operand_count_ = 0;
  int abort_ = 0;
  CPDF_ContentLexer* lexer_ = nullptr;
  CPDF_InterpreterState* state_ = nullptr;
  CPDF_ContentMarks marks_;
  CPDF_PageObject** text_clips_ = nullptr;
  int text_clip_count_ = 0;
  CPDF_TextObject* last_text_ = nullptr;
  int compatibility_depth_ = 0;
  CPDF_PathPoint* path_points_ = nullptr;
  int path_count_ = 0;
  int path_capacity_ = 0;
  float start_x_ = 0, start_y_ = 0;
  float current_x_ = 0, current_y_ = 0;
  int pending_clip_ = kNoClip;
  CQX_ByteStr last_image_name_;
  CPDF_ImageResource* last_image_ = nullptr;
  int type3_coloured_ = 0;
  float type3_metrics_[6] = {};
  int missing_resource_ = 0;
  CPDF_InterpreterState** state_stack_ = nullptr;
  int state_stack_count_ = 0;
  int own_form_executions_ = 0;
  int* form_executions_ = &own_form_executions_;
  uint32_t objects_added_ = 0;
};

// Clip-path operations the interpreter and page objects share.
// Appends the path (the clip made unique first); a last rectangle that contains it is dropped.
void PDF_AppendClipPath(CPDF_ClipPath* clip, const CPDF_Path& path, int fill_type, bool anti_alias);
// Takes the text objects; past the entry limit they are deleted and the clip stays unchanged.
void PDF_AppendClipTexts(CPDF_ClipPath* clip, CPDF_PageObject** texts, int count);
void PDF_TransformClipPath(CPDF_ClipPath* clip, const CQX_Matrix2x3& matrix);
CQX_RealRect PDF_ClipPathBox(const CPDF_ClipPath& clip);

// Renames the abbreviated keys and values of an inline image's dictionary, in place.
void PDF_ExpandInlineImageNames(CPDF_Object* object);

#endif  // PDF_CONTENT_INTERPRETER_H_
