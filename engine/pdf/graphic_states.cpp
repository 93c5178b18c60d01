/*
 * Implements the counted records behind a page object's five graphic-state parts. It copies each
 * record when a shared handle is made unique, grows the clip path's path and text arrays, and
 * returns font and transfer-table counts to the owning document's caches. The text and general
 * records take a counted reference from a cache in CopyFrom and give it back in SetFont or
 * SetTransferFunction, which their destructors call with null. CPDF_GraphicStates shares or
 * releases all five handles together.
 */
#include "pdf/graphic_states.h"

#include <cstring>

#include "pdf/doc_resource_cache.h"
#include "pdf/pdf_document.h"
#include "pdf/render_module.h"
#include "pdf/resource_hooks.h"

namespace {

constexpr int kPathCapacityStep = 8;

// Rounds up to a multiple of 8: 1 gives 8, 8 stays 8, 9 gives 16.
int RoundUpToStep(int count) {
  return (count + kPathCapacityStep - 1) / kPathCapacityStep * kPathCapacityStep;
}

// Null when the font has no document, so callers skip the cache bookkeeping.
CPDF_DocResourceCache* FontCache(const CPDF_Font* font) {
  CPDF_Document* document = PDF_FontDocument(font);
  return document ? document->PeekDocResourceCache() : nullptr;
}

CPDF_DocRenderCache* TableCache(const CPDF_TransferTable* table) {
  CPDF_Document* document = table ? table->GetDocument() : nullptr;
  return document ? document->PeekDocRenderCache() : nullptr;
}

}  // namespace

// Resizes before copying, so a failed resize returns false with no points copied; the points are
// copied bytewise.
bool CPDF_PathData::CopyFrom(const CPDF_PathData& other) {
  if (!points.SetPointCount(other.points.GetPointCount())) return false;
  if (other.points.GetPointCount() > 0) {
    std::memcpy(points.GetPoints(), other.points.GetPoints(),
                sizeof(QX_PathPoint) * other.points.GetPointCount());
  }
  return true;
}

// The paths were built with placement new in raw memory, so each handle's destructor runs here to
// release its path count before the array is freed; the text objects belong to this record and are
// deleted.
CPDF_ClipPathData::~CPDF_ClipPathData() {
  for (int i = 0; i < path_count; ++i) paths[i].~CPDF_Path();
  QX_Free(paths, 0);
  QX_Free(path_types, 0);
  for (int i = 0; i < text_count; ++i) PDF_DeletePageObject(texts[i]);
  QX_Free(texts, 0);
}

bool CPDF_ClipPathData::AppendPath(const CPDF_Path& path, uint8_t fill_type) {
  // The capacity stays at RoundUpToStep(path_count), so a count that is a multiple of 8 means the
  // array is full: a count of 0 grows it to 8, and a count of 8 grows it to 16.
  if (path_count % kPathCapacityStep == 0) {
    const int capacity = RoundUpToStep(path_count + 1);
    auto* grown_paths =
        static_cast<CPDF_Path*>(QX_AllocateArray(capacity, sizeof(CPDF_Path), QX_ALLOC_QUIET));
    auto* grown_types = static_cast<uint8_t*>(QX_AllocateArray(capacity, 1, QX_ALLOC_QUIET));
    if (!grown_paths || !grown_types) {
      QX_Free(grown_paths, 0);
      QX_Free(grown_types, 0);
      // On failure the old arrays and path_count are untouched.
      return false;
    }
    // A handle is a plain pointer: moving it bytewise keeps its count.
    if (path_count) {
      std::memcpy(static_cast<void*>(grown_paths), paths, sizeof(CPDF_Path) * path_count);
      std::memcpy(grown_types, path_types, path_count);
    }
    // Freed without running destructors, because the moved handles now live in the new array and
    // releasing them here would drop their counts.
    QX_Free(paths, 0);
    QX_Free(path_types, 0);
    paths = grown_paths;
    path_types = grown_types;
  }
  // The copy constructor shares the path, adding one count that the destructor later releases.
  new (&paths[path_count]) CPDF_Path(path);
  path_types[path_count] = fill_type;
  ++path_count;
  return true;
}

bool CPDF_ClipPathData::AppendTexts(CPDF_PageObject** new_texts, int count) {
  if (count <= 0) return true;
  // Refuses any total above 0x7FFFFFF before reallocating, so the size passed to the reallocation
  // cannot wrap.
  if (text_count > 0x7FFFFFF - count) return false;
  auto* grown = static_cast<CPDF_PageObject**>(
      QX_ReallocateArray(texts, text_count + count, sizeof(CPDF_PageObject*), QX_ALLOC_QUIET));
  if (!grown) return false;
  texts = grown;
  // The pointers are taken as they are, not cloned; this record deletes them when it is destroyed.
  for (int i = 0; i < count; ++i) texts[text_count + i] = new_texts[i];
  text_count += count;
  return true;
}

// Called on a fresh record from MakeUnique. Paths are shared, not deep-copied. Text objects are
// cloned because each record deletes its own, and null separators stay null.
bool CPDF_ClipPathData::CopyFrom(const CPDF_ClipPathData& other) {
  for (int i = 0; i < other.path_count; ++i) {
    if (!AppendPath(other.paths[i], other.path_types[i])) return false;
  }
  if (other.text_count == 0) return true;
  texts = static_cast<CPDF_PageObject**>(
      QX_AllocateArray(other.text_count, sizeof(CPDF_PageObject*), QX_ALLOC_QUIET));
  if (!texts) return false;
  for (int i = 0; i < other.text_count; ++i) {
    texts[i] = other.texts[i] ? PDF_ClonePageObject(other.texts[i]) : nullptr;
  }
  text_count = other.text_count;
  return true;
}

CPDF_Path CPDF_ClipPath::GetPath(int index) const {
  CPDF_Path path;
  // A null clip path or an index out of range gives an empty handle; otherwise Share adds a count.
  if (!IsNull() && index >= 0 && index < Get()->path_count) path.Share(Get()->paths[index]);
  return path;
}

CPDF_ColorStateData::CPDF_ColorStateData() {
  CPDF_ColorSpace* gray = CPDF_ColorSpace::StockSpace(PDFCS_DEVICEGRAY);
  fill_color.SetColorSpace(gray);
  stroke_color.SetColorSpace(gray);
}

bool CPDF_ColorStateData::CopyFrom(const CPDF_ColorStateData& other) {
  fill_color.Copy(other.fill_color);
  stroke_color.Copy(other.stroke_color);
  fill_rgb = other.fill_rgb;
  stroke_rgb = other.stroke_rgb;
  return true;
}

// Returns the font's count to the document cache.
CPDF_TextStateData::~CPDF_TextStateData() { SetFont(nullptr); }

void CPDF_TextStateData::SetFont(CPDF_Font* new_font) {
  // A cache entry without its font means the document's caches deleted the font already (a
  // Type 3 glyph can hold the font of another glyph that went first): nothing is left to release.
  const bool font_gone = font_entry && !font_entry->object;
  if (font && !font_gone) {
    CPDF_DocResourceCache* cache = FontCache(font);
    if (cache) cache->ReleaseFont(PDF_FontDict(font), false);
  }
  font = new_font;
  // The new font's cache entry is remembered so that a later SetFont can tell whether the caches
  // have already deleted this font.
  CPDF_DocResourceCache* cache = FontCache(font);
  font_entry = cache ? cache->FindFontEntry(PDF_FontDict(font)) : nullptr;
}

bool CPDF_TextStateData::CopyFrom(const CPDF_TextStateData& other) {
  font = other.font;
  font_entry = other.font_entry;
  // Without a cache the pointer is shared and no count is taken, which matches SetFont finding no
  // cache to release to.
  CPDF_DocResourceCache* cache = FontCache(font);
  // The copy holds its own count of the font.
  if (cache) font = cache->GetFont(PDF_FontDict(font), false);
  font_size = other.font_size;
  char_space = other.char_space;
  word_space = other.word_space;
  std::memcpy(matrix, other.matrix, sizeof(matrix));
  render_mode = other.render_mode;
  std::memcpy(stroke_matrix, other.stroke_matrix, sizeof(stroke_matrix));
  return true;
}

CPDF_GeneralStateData::CPDF_GeneralStateData() {
  // Zeroing first leaves "Normal" NUL-terminated inside the 16 bytes.
  std::memset(blend_mode, 0, sizeof(blend_mode));
  std::memcpy(blend_mode, "Normal", 6);
}

CPDF_GeneralStateData::~CPDF_GeneralStateData() { SetTransferFunction(nullptr, nullptr); }

void CPDF_GeneralStateData::SetTransferFunction(CPDF_Object* function, CPDF_TransferTable* table) {
  // The release goes to the cache of the held table's document and is keyed by the function
  // object, so it has to run before transfer_function is overwritten.
  if (transfer_table) {
    CPDF_DocRenderCache* cache = TableCache(transfer_table);
    if (cache) cache->ReleaseTransferTable(transfer_function);
  }
  transfer_function = function;
  transfer_table = table;
}

bool CPDF_GeneralStateData::CopyFrom(const CPDF_GeneralStateData& other) {
  std::memcpy(blend_mode, other.blend_mode, sizeof(blend_mode));
  blend_type = other.blend_type;
  // Only the transfer table gets its own count; soft_mask, black_generation, undercolor_removal
  // and halftone are shared as plain pointers.
  soft_mask = other.soft_mask;
  std::memcpy(smask_matrix, other.smask_matrix, sizeof(smask_matrix));
  stroke_alpha = other.stroke_alpha;
  fill_alpha = other.fill_alpha;
  transfer_function = other.transfer_function;
  transfer_table = other.transfer_table;
  CPDF_DocRenderCache* cache = TableCache(transfer_table);
  // The copy holds its own count of the table.
  if (cache) transfer_table = cache->GetTransferTable(transfer_function);
  std::memcpy(matrix, other.matrix, sizeof(matrix));
  rendering_intent = other.rendering_intent;
  stroke_adjust = other.stroke_adjust;
  alpha_is_shape = other.alpha_is_shape;
  text_knockout = other.text_knockout;
  stroke_overprint = other.stroke_overprint;
  fill_overprint = other.fill_overprint;
  overprint_mode = other.overprint_mode;
  black_generation = other.black_generation;
  undercolor_removal = other.undercolor_removal;
  halftone = other.halftone;
  flatness = other.flatness;
  smoothness = other.smoothness;
  return true;
}

CPDF_GraphicStates::~CPDF_GraphicStates() {
  // Release nulls each handle, so the member destructors that run afterward find nothing left to
  // release.
  general_state.Release();
  text_state.Release();
  color_state.Release();
  graph_state.Release();
  clip_path.Release();
}

void CPDF_GraphicStates::CopyStates(const CPDF_GraphicStates& other) {
  // Share returns early for a record both objects already hold and adds its count before releasing
  // the old record, so copying from an object that shares records keeps the counts right.
  clip_path.Share(other.clip_path);
  graph_state.Share(other.graph_state);
  color_state.Share(other.color_state);
  text_state.Share(other.text_state);
  general_state.Share(other.general_state);
}
