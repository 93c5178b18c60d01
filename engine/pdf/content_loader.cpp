/*
 * Loads a page's or form's content into page objects in resumable steps. StartForm or StartPage
 * records the target and options; Continue then runs phases: for pages each Contents stream is
 * loaded on its own turn and all are joined into one buffer, then the content interpreter parses
 * from position_ in slices of kSliceBudget objects, and finishing copies Type 3 metrics and drops
 * clip rectangles that cut nothing. position_ indexes streams while getting content and bytes
 * while parsing. PDF_InstallPageObjectHooks registers the functions through which caches and Type
 * 3 fonts reach these types.
 */
#include "pdf/content_loader.h"

#include <cmath>
#include <cstring>

#include "pdf/content_interpreter.h"
#include "pdf/pdf_font.h"
#include "pdf/resource_hooks.h"
#include "pdf/type3_font.h"

namespace {

// Hooks through which the document caches and clip paths reach image resources and page objects.
CPDF_ImageResource* HookLoadImage(CPDF_Document* document, CPDF_StreamObject* stream) {
  // Builds and loads the image resource for a stream; HookDeleteImage is its matching deleter.
  auto* image = new CPDF_ImageResource(document);
  if (image) image->Load(stream, nullptr);
  return image;
}
void HookDeleteImage(CPDF_ImageResource* image) { delete image; }
// Each page-object kind copies itself through its own Duplicate.
CPDF_PageObject* HookClonePageObject(const CPDF_PageObject* object) { return object->Duplicate(); }
void HookDeletePageObject(CPDF_PageObject* object) { delete object; }

// Type 3 glyph procedures run through the interpreter.
bool ParseGlyph(CPDF_Type3Font* font, CPDF_Type3Glyph* glyph, CPDF_StreamObject* procedure,
                CPDF_DictObject* resources, int level) {
  // The glyph procedure is parsed as a form with the font's page resources, and level passes the
  // recursion depth on to ParseAll.
  auto* form = new CPDF_Form(font->GetDocument(), font->GetPageResources(), procedure, resources);
  if (!form) return false;
  CPDF_Type3Char metrics;
  CPDF_ParseOptions options;
  // ParseAll fills metrics, which the glyph copies along with the form it now holds until
  // DeleteGlyphForm.
  form->ParseAll(nullptr, nullptr, &metrics, &options, level);
  glyph->form = form;
  glyph->coloured = metrics.coloured;
  glyph->width = metrics.width;
  glyph->box = metrics.box;
  return true;
}
void DeleteGlyphForm(CPDF_Form* form) { delete form; }
// Always succeeds; the box is the form's content box.
bool GlyphFormBox(CPDF_Form* form, CQX_RealRect* box) {
  *box = form->ContentBox();
  return true;
}
bool GlyphFormIsEmpty(CPDF_Form* form) { return form->CountObjects() == 0; }

// Scales to thousandths and rounds half away from zero: 0.25 gives 250, -0.0006 gives -1.
int RoundThousandths(float value) { return static_cast<int>(std::lround(value * 1000)); }

}  // namespace

// Image and page-object hooks are set in pairs and only while their creator is unset, so hooks
// installed earlier stay with their own deleters. The Type 3 parser is set on every call; being
// static, its table outlives this function.
void PDF_InstallPageObjectHooks() {
  CPDF_ResourceHooks hooks = PDF_GetResourceHooks();
  if (!hooks.load_image) {
    hooks.load_image = &HookLoadImage;
    hooks.delete_image = &HookDeleteImage;
  }
  if (!hooks.clone_page_object) {
    hooks.clone_page_object = &HookClonePageObject;
    hooks.delete_page_object = &HookDeletePageObject;
  }
  PDF_SetResourceHooks(hooks);
  static const CPDF_Type3GlyphParser parser = {&ParseGlyph, &DeleteGlyphForm, &GlyphFormBox,
                                               &GlyphFormIsEmpty};
  PDF_SetType3GlyphParser(parser);
}

CPDF_ContentLoader::~CPDF_ContentLoader() { Clear(); }

// Frees all the loader owns, including stream copies never joined, and returns it to kReady;
// Continue then does nothing until a Start call.
void CPDF_ContentLoader::Clear() {
  delete interpreter_;
  interpreter_ = nullptr;
  delete single_;
  single_ = nullptr;
  if (contents_) {
    for (uint32_t i = 0; i < stream_count_; ++i) delete contents_[i];
    QX_Free(contents_, 0);
    contents_ = nullptr;
  }
  QX_Free(joined_, 0);
  joined_ = nullptr;
  data_ = nullptr;
  size_ = 0;
  status_ = kReady;
}

// Forms go straight to parsing. The form matrix is its Matrix concatenated with the caller's CTM;
// the BBox becomes a clip path in that space and then in the parent's, and box is the outer
// integer rectangle of the same. Without a BBox the clip stays null and box default-constructed.
void CPDF_ContentLoader::StartForm(CPDF_FormContent* form, const CPDF_InterpreterState* states,
                                   const CQX_Matrix2x3* parent_matrix, CPDF_Type3Char* type3_char,
                                   const CPDF_ParseOptions* options, int level) {
  type3_char_ = type3_char;
  holder_ = form;
  form_flag_ = 1;
  // Without options the loader keeps the ones it already holds.
  if (options) options_ = *options;
  CPDF_DictObject* dict = form->form_dict;
  CQX_Matrix2x3 form_matrix = dict ? dict->GetMatrix("Matrix") : CQX_Matrix2x3();
  if (states) form_matrix.Concat(states->ctm);
  CPDF_Path clip;
  QX_IntRect box;
  if (dict && dict->GetArray("BBox")) {
    CQX_RealRect bbox = dict->GetRect("BBox");
    CPDF_PathData* path = clip.New();
    if (path) {
      path->points.AppendRect(bbox.left, bbox.bottom, bbox.right, bbox.top);
      path->points.Transform(&form_matrix);
      if (parent_matrix) path->points.Transform(parent_matrix);
    }
    bbox.Transform(form_matrix);
    if (parent_matrix) bbox.Transform(*parent_matrix);
    box = bbox.GetOuterRect();
  }
  interpreter_ = new CPDF_ContentInterpreter;
  if (!interpreter_) {
    status_ = kDone;
    return;
  }
  // Nested forms share the form's execution counter when it has one; otherwise the count lives in
  // this loader.
  interpreter_->ShareFormCounter(form->form_executions ? form->form_executions
                                                       : &own_form_executions_);
  interpreter_->Init(form->document, form->page_resources, form->resources, parent_matrix, form,
                     dict ? dict->GetDict("Resources") : nullptr, &box, &options_, states, level);
  CPDF_InterpreterState* state = interpreter_->GetState();
  if (!state) {
    status_ = kDone;
    return;
  }
  // The form matrix replaces the state's CTM and also becomes its parent_matrix.
  state->ctm = form_matrix;
  state->parent_matrix = form_matrix;
  if (!clip.IsNull()) {
    PDF_AppendClipPath(&state->states.clip_path, clip, CPDF_ContentInterpreter::kClipWinding, true);
  }
  // A transparency group starts from full alpha, Normal blending and no soft mask, whatever the
  // enclosing state had.
  if (form->transparency & PDFTRANS_GROUP) {
    CPDF_GeneralStateData* general = state->states.general_state.MakeUnique();
    if (general) {
      general->stroke_alpha = 1.0f;
      general->fill_alpha = 1.0f;
      general->blend_type = 0;
      // Zeroed first because only the six letters of Normal are copied, without a terminator.
      std::memset(general->blend_mode, 0, sizeof(general->blend_mode));
      std::memcpy(general->blend_mode, "Normal", 6);
      general->soft_mask = nullptr;
    }
  }
  single_ = new CPDF_StreamContents;
  if (!single_) {
    status_ = kDone;
    return;
  }
  // A form has one stream, so the getting-content phase is skipped and parsing starts at byte 0.
  single_->Load(form->form_stream, false, 0, false);
  data_ = single_->GetData();
  size_ = single_->GetSize();
  status_ = kToBeContinued;
  phase_ = kParsing;
  position_ = 0;
}

// With a Contents array only a table of null slots is made here and Continue fills one per turn;
// otherwise the single stream, if any, is loaded now and JoinStreams later points data_ into it.
void CPDF_ContentLoader::StartPage(CPDF_FormContent* page, CPDF_StreamObject* single,
                                   CPDF_ArrayObject* contents, const CPDF_ParseOptions* options) {
  holder_ = page;
  form_flag_ = 0;
  if (options) options_ = *options;
  status_ = kToBeContinued;
  phase_ = kGettingContent;
  position_ = 0;
  if (contents) {
    contents_array_ = contents;
    const int count = contents->GetCount();
    // A negative count is treated as an empty array.
    stream_count_ = count > 0 ? static_cast<uint32_t>(count) : 0;
    if (stream_count_) {
      contents_ = static_cast<CPDF_StreamContents**>(
          QX_AllocateArray(stream_count_, sizeof(CPDF_StreamContents*), QX_ALLOC_QUIET));
      if (!contents_) {
        stream_count_ = 0;
        status_ = kDone;
        return;
      }
      for (uint32_t i = 0; i < stream_count_; ++i) contents_[i] = nullptr;
    }
    return;
  }
  single_ = new CPDF_StreamContents;
  if (single_ && single) single_->Load(single, false, 0, false);
}

// An entry is stored even when that array element is no stream, so the slots stay aligned with the
// array and JoinStreams finds each filled.
bool CPDF_ContentLoader::LoadNextStream() {
  CPDF_StreamContents* entry = new CPDF_StreamContents;
  if (!entry) return false;
  CPDF_StreamObject* stream = contents_array_->GetStream(static_cast<int>(position_));
  if (stream) entry->Load(stream, false, 0, false);
  contents_[position_++] = entry;
  return true;
}

// Without a stream table, data_ points into the single stream, or is null with size 0 when there
// is none, and parsing then finishes on its first slice.
bool CPDF_ContentLoader::JoinStreams() {
  if (!contents_) {
    data_ = single_ ? single_->GetData() : nullptr;
    size_ = single_ ? single_->GetSize() : 0;
    return true;
  }
  uint64_t total = 0;
  // Each stream gets one byte more for a separating space: sizes 10 and 0 give a total of 12, with
  // spaces at offsets 10 and 11. The 64-bit sum cannot wrap before the check below.
  for (uint32_t i = 0; i < stream_count_; ++i) total += contents_[i]->GetSize() + 1ULL;
  // A total above 0x7FFFFFFF fails, which ends loading.
  if (total > 0x7FFFFFFF) return false;
  joined_ = static_cast<uint8_t*>(QX_Allocate(total ? total : 1, QX_ALLOC_QUIET));
  if (!joined_) return false;
  uint32_t offset = 0;
  for (uint32_t i = 0; i < stream_count_; ++i) {
    const uint32_t size = contents_[i]->GetSize();
    if (size) std::memcpy(joined_ + offset, contents_[i]->GetData(), size);
    offset += size;
    // Streams of one page may split an operator between them but never a token.
    joined_[offset++] = ' ';
    // Each stream copy is freed once copied, so only the joined buffer remains.
    delete contents_[i];
  }
  QX_Free(contents_, 0);
  contents_ = nullptr;
  stream_count_ = 0;
  data_ = joined_;
  size_ = static_cast<uint32_t>(total);
  return true;
}

// A page creates its interpreter on the first slice, with no parent matrix and level 0; a form got
// its own in StartForm. Failure to create or set it up goes straight to finishing.
void CPDF_ContentLoader::ParseSlice() {
  if (!interpreter_) {
    interpreter_ = new CPDF_ContentInterpreter;
    if (!interpreter_) {
      phase_ = kFinishing;
      return;
    }
    interpreter_->ShareFormCounter(&own_form_executions_);
    QX_IntRect box;
    interpreter_->Init(holder_->document, holder_->page_resources, nullptr, nullptr, holder_,
                       holder_->resources, &box, &options_, nullptr, 0);
    if (!interpreter_->GetState()) {
      phase_ = kFinishing;
      return;
    }
  }
  if (position_ >= size_) {
    phase_ = kFinishing;
    return;
  }
  // Parse returns how many bytes it consumed, so position_ counts bytes into data_.
  position_ += interpreter_->Parse(data_ + position_, size_ - position_, kSliceBudget);
  // A slice that reaches the end finishes at once, without one more turn.
  if (interpreter_->IsAborted() || position_ >= size_) phase_ = kFinishing;
}

// Steps run until the loader is done, finishing is due or the pause check asks to stop; paused,
// status stays kToBeContinued and a later call resumes at the same phase and position. The pause
// check is skipped once finishing is due, so Finish runs in the call that reached it.
void CPDF_ContentLoader::Continue(IQX_PauseCheck* pause) {
  while (status_ == kToBeContinued) {
    if (phase_ == kGettingContent) {
      if (position_ >= stream_count_) {
        if (!JoinStreams()) {
          status_ = kDone;
          return;
        }
        phase_ = kParsing;
        position_ = 0;
      } else if (!LoadNextStream()) {
        status_ = kDone;
        return;
      }
    } else if (phase_ == kParsing) {
      ParseSlice();
    } else {
      break;
    }
    if (phase_ != kFinishing && pause && pause->ShouldPause()) return;
  }
  // Reached only through the break at kFinishing, or with status not kToBeContinued when the call
  // had nothing to do.
  if (status_ == kToBeContinued) Finish();
}

// The interpreter's Type 3 metrics hold the width at index 0 and the box at 2 to 5, each stored in
// thousandths; index 1 is not read here.
void CPDF_ContentLoader::Finish() {
  if (type3_char_ && interpreter_) {
    const float* metrics = interpreter_->GetType3Metrics();
    type3_char_->coloured = interpreter_->IsType3Coloured();
    type3_char_->width = RoundThousandths(metrics[0]);
    type3_char_->box.left = RoundThousandths(metrics[2]);
    type3_char_->box.bottom = RoundThousandths(metrics[3]);
    type3_char_->box.right = RoundThousandths(metrics[4]);
    type3_char_->box.top = RoundThousandths(metrics[5]);
  }
  // A clip rectangle that holds the whole object cuts nothing.
  for (CQX_PointerList::Node* node = holder_->objects.GetHead(); node; node = node->next) {
    auto* object = static_cast<CPDF_PageObject*>(node->data);
    const CPDF_ClipPathData* clip = object->clip_path.Get();
    // Only a clip of exactly one path and no text qualifies, and shading objects are left alone.
    if (!clip || clip->path_count != 1 || clip->text_count != 0) continue;
    if (object->type == PDFPAGE_SHADING) continue;
    const CPDF_Path& path = clip->paths[0];
    CQX_RealRect rect;
    if (path.IsNull() || !path->points.IsRect() || !path->points.GetRect(nullptr, &rect)) continue;
    // The clip goes when its rectangle holds the object's box, such as a page-sized clip around a
    // small image.
    if (rect.Contains(object->GetBox())) object->clip_path.Release();
  }
  status_ = kDone;
}
