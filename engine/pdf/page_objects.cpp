/*
 * Builds, copies, transforms and measures the objects a content stream turns into: text, path,
 * image, shading and form objects. Each keeps its box in four edge fields that every Transform
 * refreshes through the type's own bounding-box routine. Duplicate makes a new object of the same
 * type, and CopyFrom then moves over the type-specific contents, the shared graphic states and the
 * box, in that order. Text objects keep a single code in place, or arrays of codes with kerning
 * markers. Image objects share an image resource that either the object or the document's resource
 * cache frees. A form's content list owns its objects and parses them through a content loader
 * that can pause between steps.
 */
#include "pdf/page_objects.h"

#include <cstring>

#include "pdf/cid_font.h"
#include "pdf/content_interpreter.h"
#include "pdf/content_loader.h"
#include "pdf/doc_resource_cache.h"
#include "pdf/pdf_document.h"
#include "pdf/pdf_font.h"
#include "pdf/pdf_pattern.h"
#include "pdf/resource_hooks.h"

namespace {

// Starting extremes for ComputeExtent; any real glyph edge lies inside them, so the first glyph
// replaces all four.
constexpr float kExtentStart = 10000.0f;
// Starting extremes for ContentBox, wide enough that the first object's box replaces all four
// edges.
constexpr float kContentBoxStart = 1000000.0f;

// Takes its edges in left, right, top, bottom order, which differs from the left, right, bottom,
// top order CQX_RealRect is built with.
void StoreBox(CPDF_PageObject* object, float left, float right, float top, float bottom) {
  object->left = left;
  object->right = right;
  object->top = top;
  object->bottom = bottom;
}

}  // namespace

CPDF_ContentMarkItem::~CPDF_ContentMarkItem() {
  // Only a direct-dictionary item owns its properties; a properties resource belongs to its
  // resource dictionary and is left alone.
  if (kind == kDirectDict) CPDF_Object::Release(properties);
}

CPDF_ContentMarkData::~CPDF_ContentMarkData() {
  // The list owns each item, so the items are deleted before the pointer array is freed.
  for (int i = 0; i < count; ++i) delete items[i];
  QX_Free(items, 0);
}

bool CPDF_ContentMarkData::Add(CPDF_ContentMarkItem* item) {
  // Grows the array by one slot per call, so n additions cost n reallocations; on failure the old
  // array stays valid and unchanged.
  auto* grown = static_cast<CPDF_ContentMarkItem**>(
      QX_ReallocateArray(items, count + 1, sizeof(CPDF_ContentMarkItem*), QX_ALLOC_QUIET));
  if (!grown) {
    // Add promises to take the item, so a failed add still frees it instead of leaking it.
    delete item;
    return false;
  }
  items = grown;
  items[count++] = item;
  return true;
}

void CPDF_ContentMarkData::RemoveLast() {
  // An empty list is left as it is; otherwise only the count drops and the array keeps its length.
  if (count == 0) return;
  delete items[--count];
}

bool CPDF_ContentMarkData::CopyFrom(const CPDF_ContentMarkData& other) {
  // Appends to this list rather than replacing it, so an exact copy needs an empty list to start;
  // on failure the items already added stay.
  for (int i = 0; i < other.count; ++i) {
    const CPDF_ContentMarkItem* source = other.items[i];
    auto* item = new CPDF_ContentMarkItem;
    if (!item) return false;
    item->tag = source->tag;
    item->kind = source->kind;
    // A properties resource is shared by pointer and only a direct dictionary is cloned, so each
    // item owns exactly what its destructor releases.
    item->properties = source->properties;
    if (source->kind == CPDF_ContentMarkItem::kDirectDict) {
      item->properties =
          static_cast<CPDF_DictObject*>(CPDF_Object::Clone(source->properties, false));
    }
    // Add has already freed the item when it fails.
    if (!Add(item)) return false;
  }
  return true;
}

CPDF_PageObject* CPDF_PageObject::NewOfType(int type) {
  switch (type) {
    case PDFPAGE_TEXT: return new CPDF_TextObject;
    case PDFPAGE_PATH: return new CPDF_PathObject;
    case PDFPAGE_IMAGE: return new CPDF_ImageObject;
    case PDFPAGE_SHADING: return new CPDF_ShadingObject;
    case PDFPAGE_FORM: return new CPDF_FormObject;
    default: return nullptr;
  }
}

CPDF_PageObject* CPDF_PageObject::Duplicate() const {
  CPDF_PageObject* copy = NewOfType(type);
  // CopyFrom checks the type again; a copy made by NewOfType always matches it.
  if (copy) copy->CopyFrom(this);
  return copy;
}

void CPDF_PageObject::CopyFrom(const CPDF_PageObject* source) {
  // A source of another type would have its fields read as the wrong class, so a mismatched or
  // null source leaves this object unchanged.
  if (!source || source->type != type) return;
  // Contents come first, then states, and the source's box is copied rather than recomputed, so
  // the copy's box matches even if its contents came out empty.
  CopyContents(source);
  CopyStates(*source);
  StoreBox(this, source->left, source->right, source->top, source->bottom);
}

QX_IntRect CPDF_PageObject::OuterBox(const CQX_Matrix2x3* matrix) const {
  CQX_RealRect box(left, right, bottom, top);
  if (matrix) box.Transform(*matrix);
  return box.GetOuterRect();
}

void CPDF_PageObject::SetBox(const CQX_RealRect& box) {
  StoreBox(this, box.left, box.right, box.top, box.bottom);
}

// Text objects.

CPDF_TextObject::~CPDF_TextObject() { FreeCodes(); }

void CPDF_TextObject::FreeCodes() {
  // Below two codes the union holds the code itself rather than a pointer, so only a count above
  // one frees an array; positions exists only in the array form.
  if (count > 1) QX_Free(codes, 0);
  QX_Free(positions, 0);
  positions = nullptr;
  // count is not reset here; each caller sets it right after.
  single_code = 0;
}

CQX_Matrix2x3 CPDF_TextObject::TextMatrix() const {
  const CPDF_TextStateData* text = text_state.Get();
  // Without a text state the matrix is a pure translation to the text position.
  if (!text) return CQX_Matrix2x3(1, 0, 0, 1, position_x, position_y);
  // The text state keeps a, c, b, d.
  return CQX_Matrix2x3(text->matrix[0], text->matrix[2], text->matrix[1], text->matrix[3],
                       position_x, position_y);
}

namespace {

// Entries the strings make: their codes, and a kerning marker at every boundary that follows a
// code (a boundary with no code before it has no entry to hold its adjustment).
long long CountTextEntries(CPDF_Font* font, const CQX_ByteStr* strings, int n) {
  long long entries = 0;
  for (int i = 0; i < n; ++i) {
    // A marker is counted before every later string once some code exists. For example, strings
    // "AB", "" and "C" in a font with one-byte codes give 2 codes, a marker, a marker, then 1
    // code: 5 entries.
    if (i > 0 && entries > 0) ++entries;
    const int codes = font->CountCharCodes(strings[i].GetBytes(), strings[i].GetLength());
    if (codes > 0) entries += codes;
  }
  return entries;
}

}  // namespace

void CPDF_TextObject::SetCodes(const CQX_ByteStr* strings, const float* kernings, int n) {
  FreeCodes();
  count = 0;
  const CPDF_TextStateData* text = text_state.Get();
  CPDF_Font* font = text ? text->font : nullptr;
  if (!font || n <= 0) return;
  const long long total = CountTextEntries(font, strings, n);
  // Keeps the entry count far below the int range, so the array byte sizes and the int index
  // cannot overflow; too many entries leave the object empty.
  if (total > 0x7FFFFFF) return;
  // With zero or one entry, the loop below runs only when exactly one was counted and takes the
  // first code of the first non-empty string; with none, count stays 0.
  if (total < 2) {
    // The one code stays in place of an array.
    for (int i = 0; i < n && total == 1; ++i) {
      if (strings[i].IsEmpty()) continue;
      uint32_t offset = 0;
      single_code = font->NextCharCode(strings[i].GetBytes(), strings[i].GetLength(), &offset);
      count = 1;
      break;
    }
    return;
  }
  auto* code_array =
      static_cast<uint32_t*>(QX_AllocateArray(static_cast<QX_SIZE>(total), 4, QX_ALLOC_QUIET));
  // There is one position slot per entry after the first, so entry k's value sits at index k-1.
  auto* position_array = static_cast<float*>(
      QX_AllocateArray(static_cast<QX_SIZE>(total - 1), sizeof(float), QX_ALLOC_QUIET));
  if (!code_array || !position_array) {
    QX_Free(code_array, 0);
    QX_Free(position_array, 0);
    return;
  }
  // Zeroed so every slot reads 0 until a kerning or ComputeExtent fills it.
  std::memset(position_array, 0, sizeof(float) * (total - 1));
  int index = 0;
  for (int i = 0; i < n; ++i) {
    // The index check keeps writes within the counted size if decoding yields more codes than
    // CountCharCodes reported.
    if (i > 0 && index > 0 && index < total) {
      // The adjustment of the boundary goes to the entry just before the marker.
      code_array[index] = kPdfKerningMarker;
      position_array[index - 1] = kernings[i - 1];
      ++index;
    }
    const uint32_t length = static_cast<uint32_t>(strings[i].GetLength());
    uint32_t offset = 0;
    while (offset < length && index < total) {
      const uint32_t before = offset;
      code_array[index++] = font->NextCharCode(strings[i].GetBytes(), length, &offset);
      // A font that consumes no bytes would loop forever, so the rest of that string is abandoned.
      if (offset == before) break;
    }
  }
  // index can fall short of total when decoding stops early; StoreCodes then picks the form that
  // fits the real number.
  StoreCodes(code_array, position_array, index);
}

void CPDF_TextObject::StoreCodes(uint32_t* code_array, float* position_array, int entries) {
  if (entries >= 2) {
    codes = code_array;
    positions = position_array;
    count = entries;
    return;
  }
  // Fewer codes came out than were counted: the form follows the count.
  single_code = entries == 1 ? code_array[0] : 0;
  count = entries;
  QX_Free(code_array, 0);
  QX_Free(position_array, 0);
}

// Moves a pen through the codes in text space, records each code's start offset in positions and
// widens the glyph extremes, then reports the advance and stores the transformed box.
void CPDF_TextObject::ComputeExtent(float* x_advance, float* y_advance, float horizontal_scale,
                                    int level) {
  const CPDF_TextStateData* text = text_state.Get();
  CPDF_Font* font = text ? text->font : nullptr;
  if (!font) return;
  float min_x = kExtentStart, min_y = kExtentStart;
  float max_x = -kExtentStart, max_y = -kExtentStart;
  float current = 0;
  const float fs = text->font_size;
  CPDF_CIDFont* cid_font =
      font->GetFontType() == CPDF_Font::kCIDFont ? static_cast<CPDF_CIDFont*>(font) : nullptr;
  const bool vertical = cid_font && cid_font->IsVertical();
  for (int i = 0; i < count; ++i) {
    const uint32_t code = CodeAt(i);
    if (code == kPdfKerningMarker) {
      // The adjustment is in thousandths of the font size and is subtracted, so 250 at size 12
      // moves the pen back 3. This reads positions[i-1] before any code can overwrite it.
      if (i > 0) current -= fs * positions[i - 1] / 1000;
      continue;
    }
    // After this, the slot before a code holds its pen offset instead of a kerning value; after a
    // 500-unit glyph at size 10 with no spacing, the next code gets 5.
    if (i > 0) positions[i - 1] = current;
    QX_IntRect box;
    font->CharBBox(code, &box, level);
    float advance;
    if (vertical) {
      const uint16_t cid = cid_font->CIDOfCode(code);
      int16_t vx = 0, vy = 0;
      cid_font->VertOrigin(cid, &vx, &vy);
      // Vertical writing measures from each glyph's vertical origin, so the box is shifted by it
      // before use.
      box.left -= vx;
      box.right -= vx;
      box.top -= vy;
      box.bottom -= vy;
      // Across the line only raw glyph units are kept; they are scaled by the font size after the
      // loop.
      if (box.left < min_x) min_x = static_cast<float>(box.left);
      if (box.right > max_x) max_x = static_cast<float>(box.right);
      const float low = current + box.bottom * fs / 1000;
      const float high = current + box.top * fs / 1000;
      if (low < min_y) min_y = low;
      if (high > max_y) max_y = high;
      advance = cid_font->VertAdvance(cid);
    } else {
      // As in the vertical case, the cross direction stays in glyph units until after the loop.
      if (box.bottom < min_y) min_y = static_cast<float>(box.bottom);
      if (box.top > max_y) max_y = static_cast<float>(box.top);
      const float low = current + box.left * fs / 1000;
      const float high = current + box.right * fs / 1000;
      if (low < min_x) min_x = low;
      if (high > max_x) max_x = high;
      advance = static_cast<float>(font->CharWidth(code, level));
    }
    current += advance * fs / 1000;
    // Word spacing applies only to a single-byte code 32, so a CID font whose code 32 is longer
    // gets none.
    if (code == 32 && (!cid_font || cid_font->CharCodeLength(32) == 1)) {
      current += text->word_space;
    }
    // Character spacing follows every code, spaces included, and is not scaled by the font size.
    current += text->char_space;
  }
  if (vertical) {
    if (x_advance) *x_advance = 0;
    if (y_advance) *y_advance = current;
    min_x = min_x * fs / 1000;
    max_x = max_x * fs / 1000;
  } else {
    // Only the horizontal advance takes the horizontal scale; Transform passes null advances and a
    // zero scale because it needs only the box.
    if (x_advance) *x_advance = current * horizontal_scale;
    if (y_advance) *y_advance = 0;
    min_y = min_y * fs / 1000;
    max_y = max_y * fs / 1000;
  }
  CQX_RealRect box(min_x, max_x, min_y, max_y);
  box.Transform(TextMatrix());
  const int mode = text->render_mode;
  // Render modes 1, 2, 5 and 6 stroke the glyphs, so the box grows by half the line width, or by
  // 0.5 without a graphic state.
  if (mode == 1 || mode == 2 || mode == 5 || mode == 6) {
    const float half = graph_state.IsNull() ? 0.5f : graph_state->state.line_width / 2;
    box.left -= half;
    box.right += half;
    box.bottom -= half;
    box.top += half;
  }
  SetBox(box);
}

void CPDF_TextObject::Transform(const CQX_Matrix2x3& matrix) {
  // MakeUnique gives this object its own text state before the matrix is rewritten, so objects
  // sharing the old state keep their matrix.
  CPDF_TextStateData* text = text_state.MakeUnique();
  if (!text) return;
  CQX_Matrix2x3 m = TextMatrix();
  // The new matrix is the text matrix followed by the given one; its linear part goes back in the
  // a, c, b, d order TextMatrix reads, and its translation becomes the text position.
  m.Concat(matrix);
  text->matrix[0] = m.a;
  text->matrix[1] = m.c;
  text->matrix[2] = m.b;
  text->matrix[3] = m.d;
  position_x = m.e;
  position_y = m.f;
  // The box is rebuilt from the glyphs rather than transformed as a rectangle, so it stays tight
  // under rotation.
  ComputeExtent(nullptr, nullptr, 0, 0);
}

void CPDF_TextObject::CopyContents(const CPDF_PageObject* source_object) {
  const auto* source = static_cast<const CPDF_TextObject*>(source_object);
  FreeCodes();
  count = 0;
  // Arrays are copied only for two or more codes; otherwise the in-place code is copied.
  if (source->count > 1) {
    codes = static_cast<uint32_t*>(QX_AllocateArray(source->count, 4, QX_ALLOC_QUIET));
    positions =
        static_cast<float*>(QX_AllocateArray(source->count - 1, sizeof(float), QX_ALLOC_QUIET));
    // On allocation failure this object ends with no codes, count 0 and its old text position.
    if (!codes || !positions) {
      QX_Free(codes, 0);
      QX_Free(positions, 0);
      single_code = 0;
      positions = nullptr;
      return;
    }
    std::memcpy(codes, source->codes, 4 * source->count);
    std::memcpy(positions, source->positions, sizeof(float) * (source->count - 1));
  } else {
    single_code = source->single_code;
  }
  count = source->count;
  position_x = source->position_x;
  position_y = source->position_y;
}

// Path objects.

void CPDF_PathObject::CalcBoundingBox() {
  // A path object without a path keeps its previous box.
  if (path.IsNull()) return;
  const CPDF_GraphStateData* graph = graph_state.Get();
  const float width = graph ? graph->state.line_width : 1.0f;
  // A stroked path with a non-zero width is measured with its stroke so that joins and caps count;
  // width and miter limit apply in path space, before the matrix.
  CQX_RealRect box = stroke && width != 0
                         ? path->points.GetStrokeBoundingBox(width, graph->state.miter_limit)
                         : path->points.GetBoundingBox();
  box.Transform(matrix);
  // A zero-width stroke has the same thin line whatever the matrix, so its half-unit margin is
  // added after the transform.
  if (stroke && width == 0) {
    box.left -= 0.5f;
    box.right += 0.5f;
    box.bottom -= 0.5f;
    box.top += 0.5f;
  }
  SetBox(box);
}

void CPDF_PathObject::Transform(const CQX_Matrix2x3& m) {
  matrix.Concat(m);
  CalcBoundingBox();
}

void CPDF_PathObject::CopyContents(const CPDF_PageObject* source_object) {
  const auto* source = static_cast<const CPDF_PathObject*>(source_object);
  path.Share(source->path);
  fill_type = source->fill_type;
  stroke = source->stroke;
  matrix = source->matrix;
}

// Image resources and image objects.

CPDF_ImageResource::CPDF_ImageResource(CPDF_Document* doc) : document(doc) {}

CPDF_ImageResource::~CPDF_ImageResource() {
  // Only an inline image owns its dictionary copy and hands its colour space back to the document.
  if (inline_dict) {
    if (document && stream)
      document->ReleaseColorSpace(stream->GetDict()->GetResolved("ColorSpace"));
    CPDF_Object::Release(dict_copy);
  }
  // An indirect stream stays with its table.
  CPDF_Object::Release(stream);
  QX_MutexDestroy(&lock);
}

// The lock keeps concurrent loads of a shared resource from interleaving; an earlier dictionary
// copy is released first only if the earlier image was inline.
int CPDF_ImageResource::Load(CPDF_StreamObject* new_stream, CPDF_DictObject* new_inline_dict) {
  CQX_ScopedLock guard(&lock);
  if (inline_dict) {
    CPDF_Object::Release(dict_copy);
    dict_copy = nullptr;
  }
  stream = new_stream;
  inline_dict = new_inline_dict;
  CPDF_DictObject* dict = stream ? stream->GetDict() : nullptr;
  if (inline_dict && dict) {
    // An inline image keeps its own copy of the stream dictionary, released by the destructor or
    // by the next Load.
    dict_copy = static_cast<CPDF_DictObject*>(CPDF_Object::Clone(dict, false));
  }
  // A null stream still reports success; the size and flags keep their earlier values.
  if (!dict) return 1;
  optional_content = dict->GetDict("OC");
  // An image with no ColorSpace entry counts as a mask whatever ImageMask says.
  is_mask = !dict->HasKey("ColorSpace") ? 1 : (dict->GetInteger("ImageMask") != 0 ? 1 : 0);
  interpolate = dict->GetInteger("Interpolate");
  height = dict->GetInteger("Height");
  width = dict->GetInteger("Width");
  return 1;
}

void CPDF_ImageResource::Release() {
  // Only an inline image or one with a direct or missing stream is deleted here; any other is left
  // in place.
  if (!inline_dict && (!stream || stream->GetObjNum() != 0)) return;
  delete this;
}

CPDF_ImageResource* CPDF_ImageResource::Clone() {
  // An indirect stream is loaded again through the document, so the copy comes from the same place
  // as the original rather than from a clone.
  if (stream && stream->GetObjNum() != 0 && document) return document->LoadImage(stream);
  auto* image = new CPDF_ImageResource(document);
  if (!image) return nullptr;
  auto* stream_copy = static_cast<CPDF_StreamObject*>(CPDF_Object::Clone(stream, false));
  // The inline dictionary is deep-cloned from dict_copy; if that fails, an empty dictionary still
  // marks the copy as inline.
  CPDF_DictObject* inline_copy =
      inline_dict ? static_cast<CPDF_DictObject*>(CPDF_Object::Clone(dict_copy, true)) : nullptr;
  if (inline_dict && !inline_copy) inline_copy = CPDF_DictObject::Create();
  image->Load(stream_copy, inline_copy);
  // The copy's own dictionary copy replaces the one Load made.
  if (inline_copy) {
    CPDF_Object::Release(image->dict_copy);
    image->dict_copy = inline_copy;
  }
  return image;
}

CPDF_ImageObject::~CPDF_ImageObject() {
  if (!image) return;
  CPDF_StreamObject* stream = image->GetStream();
  // An inline image or a direct or missing stream means this object owns the resource and deletes
  // it; otherwise the stream goes back to the document's resource cache, when one exists.
  if (image->IsInline() || !stream || stream->GetObjNum() == 0) {
    delete image;
  } else if (image->document && image->document->PeekDocResourceCache()) {
    image->document->PeekDocResourceCache()->ReleaseImage(stream);
  }
}

void CPDF_ImageObject::CalcBoundingBox() {
  // An image fills the unit square of its own space, so its box is that square under the matrix.
  float l = 0, r = 1, t = 1, b = 0;
  matrix.TransformRect(l, r, t, b);
  StoreBox(this, l, r, t, b);
}

void CPDF_ImageObject::Transform(const CQX_Matrix2x3& m) {
  matrix.Concat(m);
  CalcBoundingBox();
}

void CPDF_ImageObject::CopyContents(const CPDF_PageObject* source_object) {
  const auto* source = static_cast<const CPDF_ImageObject*>(source_object);
  // Release deletes only a resource this object owns; any other is left in place.
  if (image) image->Release();
  image = source->image ? source->image->Clone() : nullptr;
  matrix = source->matrix;
}

// Shading objects.

CPDF_ShadingObject::~CPDF_ShadingObject() { ReleaseShading(); }

void CPDF_ShadingObject::ReleaseShading() {
  // An entry without its pattern means the document's caches deleted the shading already.
  if (shading && entry && entry->object) {
    CPDF_Document* document = shading->GetDocument();
    CPDF_DocResourceCache* cache = document ? document->PeekDocResourceCache() : nullptr;
    // The cache key names the pattern in the cache, so the hold this object took is dropped by
    // key.
    if (cache) cache->ReleasePattern(shading->GetCacheKey());
  }
  // Both are cleared even when nothing was released, so a second call does nothing.
  shading = nullptr;
  entry = nullptr;
}

void CPDF_ShadingObject::CalcBoundingBox() {
  // Without a clip the box is left as it is; Transform then moves it directly.
  if (clip_path.IsNull()) return;
  SetBox(PDF_ClipPathBox(clip_path));
}

void CPDF_ShadingObject::Transform(const CQX_Matrix2x3& m) {
  if (!clip_path.IsNull()) {
    // The clip is made unique before it changes, so other objects sharing it keep theirs.
    if (clip_path.MakeUnique()) PDF_TransformClipPath(&clip_path, m);
  }
  matrix.Concat(m);
  if (!clip_path.IsNull()) {
    CalcBoundingBox();
  } else {
    // Without a clip the old box is transformed as a rectangle, which can grow it under rotation.
    CQX_RealRect box = GetBox();
    box.Transform(m);
    SetBox(box);
  }
}

void CPDF_ShadingObject::CopyContents(const CPDF_PageObject* source_object) {
  const auto* source = static_cast<const CPDF_ShadingObject*>(source_object);
  if (source == this) return;
  // The count of a shading this object held goes back before the source's is taken.
  ReleaseShading();
  shading = source->shading;
  if (shading && shading->GetDocument()) {
    CPDF_DocResourceCache* cache = shading->GetDocument()->GetDocResourceCache();
    // Looks the pattern up again so this object takes its own hold on it; a result that is not a
    // shading pattern leaves the shading null.
    CPDF_Pattern* again =
        cache ? cache->GetPattern(shading->GetCacheKey(), shading->IsShadingOperator(),
                                  &shading->GetParentMatrix())
              : nullptr;
    shading = again && again->GetPatternType() == PDF_PATTERN_SHADING
                  ? static_cast<CPDF_ShadingPattern*>(again)
                  : nullptr;
  }
  entry = source->entry;
  matrix = source->matrix;
}

// Form objects.

CPDF_FormObject::~CPDF_FormObject() { delete form; }

void CPDF_FormObject::CalcBoundingBox() {
  if (!form) return;
  CQX_RealRect box = form->ContentBox();
  box.Transform(matrix);
  SetBox(box);
}

void CPDF_FormObject::Transform(const CQX_Matrix2x3& m) {
  matrix.Concat(m);
  CalcBoundingBox();
}

void CPDF_FormObject::CopyContents(const CPDF_PageObject* source_object) {
  const auto* source = static_cast<const CPDF_FormObject*>(source_object);
  // The form object owns its content list, so the old list is deleted and the source's is cloned
  // with all its objects.
  delete form;
  form = source->form ? source->form->Clone() : nullptr;
  matrix = source->matrix;
}

// Form content lists.

CPDF_FormContent::CPDF_FormContent(CPDF_Document* doc, CPDF_DictObject* page_res,
                                   CPDF_StreamObject* stream, CPDF_DictObject* parent_resources)
    : form_stream(stream), document(doc), page_resources(page_res) {
  // Installing the hooks is idempotent, so every form constructor may call it.
  PDF_InstallPageObjectHooks();
  form_dict = stream ? stream->GetDict() : nullptr;
  resources = form_dict ? form_dict->GetDict("Resources") : nullptr;
  // A form without its own Resources uses its parent's, or the page's when there is no parent.
  if (!resources) resources = parent_resources ? parent_resources : page_resources;
  CPDF_DictObject* group = form_dict ? form_dict->GetDict("Group") : nullptr;
  if (group && group->GetStringView("S") == "Transparency") {
    transparency |= PDFTRANS_GROUP;
    if (group->GetInteger("I")) transparency |= PDFTRANS_ISOLATED;
    if (group->GetInteger("K")) transparency |= PDFTRANS_KNOCKOUT;
  }
}

CPDF_FormContent::~CPDF_FormContent() { Clear(); }

void CPDF_FormContent::BeginParsing(const CPDF_InterpreterState* states,
                                    const CQX_Matrix2x3* parent_matrix, CPDF_Type3Char* type3_char,
                                    const CPDF_ParseOptions* options, int level) {
  // A call during or after parsing is ignored; Clear sets the status back to not parsed so the
  // list can be parsed again.
  if (status == kParsing || status == kParsed) return;
  loader = new CPDF_ContentLoader;
  if (!loader) return;
  loader->StartForm(this, states, parent_matrix, type3_char, options, level);
  status = kParsing;
}

void CPDF_FormContent::ResumeParsing(IQX_PauseCheck* pause) {
  // The loader runs until it is done or the pause check stops it; only once it is done is it freed
  // and the status set to parsed.
  if (status != kParsing || !loader) return;
  loader->Continue(pause);
  if (loader->GetStatus() == CPDF_ContentLoader::kDone) {
    status = kParsed;
    delete loader;
    loader = nullptr;
  }
}

void CPDF_FormContent::ParseAll(const CPDF_InterpreterState* states,
                                const CQX_Matrix2x3* parent_matrix, CPDF_Type3Char* type3_char,
                                const CPDF_ParseOptions* options, int level) {
  BeginParsing(states, parent_matrix, type3_char, options, level);
  // Passes no pause check to the loader.
  ResumeParsing(nullptr);
}

void CPDF_FormContent::Clear() {
  // Any unfinished parse is abandoned and the list becomes parseable again.
  delete loader;
  loader = nullptr;
  status = kNotParsed;
  // Objects are freed only when the list owns them; either way the list is emptied.
  if (owns_objects) {
    for (CQX_PointerList::Node* node = objects.GetHead(); node; node = node->next) {
      delete static_cast<CPDF_PageObject*>(node->data);
    }
  }
  objects.RemoveAll();
}

bool CPDF_FormContent::AppendObject(CPDF_PageObject* object) {
  if (!object) return false;
  if (!objects.AddTail(object)) {
    // The call takes ownership, so a failed append frees the object.
    delete object;
    return false;
  }
  return true;
}

CPDF_PageObject* CPDF_FormContent::ObjectAt(int index) const {
  CQX_PointerList::Node* node = objects.GetHead();
  // Walks from the head, so the cost grows with the index; an index past the end gives null.
  for (int i = 0; node && i < index; ++i) node = node->next;
  return node ? static_cast<CPDF_PageObject*>(node->data) : nullptr;
}

CQX_RealRect CPDF_FormContent::ContentBox() const {
  // An empty list gives a zero box at the origin instead of the inverted starting extremes.
  if (objects.GetCount() == 0) return CQX_RealRect(0, 0, 0, 0);
  float l = kContentBoxStart, r = -kContentBoxStart, t = -kContentBoxStart, b = kContentBoxStart;
  for (CQX_PointerList::Node* node = objects.GetHead(); node; node = node->next) {
    const auto* object = static_cast<const CPDF_PageObject*>(node->data);
    if (object->left < l) l = object->left;
    if (object->right > r) r = object->right;
    // Top is the larger edge and bottom the smaller, so each edge keeps its own extreme.
    if (object->top > t) t = object->top;
    if (object->bottom < b) b = object->bottom;
  }
  return CQX_RealRect(l, r, b, t);
}

CPDF_FormContent* CPDF_FormContent::Clone() const {
  // The copy starts unparsed with its own list; resources is set afterwards because the
  // constructor would derive it again from the stream or the page.
  auto* copy = new CPDF_FormContent(document, page_resources, form_stream, nullptr);
  if (!copy) return nullptr;
  copy->resources = resources;
  copy->transparency = transparency;
  for (CQX_PointerList::Node* node = objects.GetHead(); node; node = node->next) {
    // Objects are duplicated one by one, and any that cannot be made are left out, so the copy can
    // hold fewer.
    CPDF_PageObject* object = static_cast<const CPDF_PageObject*>(node->data)->Duplicate();
    if (object) copy->AppendObject(object);
  }
  return copy;
}
