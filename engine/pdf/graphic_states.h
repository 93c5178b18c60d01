// The five shared parts of a page object's graphic state. Each part is a counted record that
// objects share until one of them changes it: the changer makes its handle unique first.
#ifndef PDF_GRAPHIC_STATES_H_
#define PDF_GRAPHIC_STATES_H_

#include <cstdint>

#include "base/memory_manager.h"
#include "graphics/path_points.h"
#include "pdf/pdf_color.h"
#include "pdf/pdf_object.h"

class CPDF_Font;
class CPDF_PageObject;
class CPDF_TransferTable;
struct CPDF_CacheEntry;

// A handle to a counted record (null for "not set"). The record provides a default
// constructor, CopyFrom (false when the copy could not be completed) and its count.
template <class Data>
class CPDF_CountedRef {
 public:
  CPDF_CountedRef() = default;
  ~CPDF_CountedRef() { Release(); }
  CPDF_CountedRef(const CPDF_CountedRef& other) { Share(other); }
  CPDF_CountedRef& operator=(const CPDF_CountedRef& other) {
    Share(other);
    return *this;
  }

  Data* Get() const { return data_; }
  const Data* operator->() const { return data_; }
  bool IsNull() const { return data_ == nullptr; }
  int GetRefCount() const { return data_ ? data_->ref_count : 0; }

  // The record to modify: new for a null handle, a copy of a shared one; null when memory runs out.
  Data* MakeUnique() {
    if (!data_) {
      data_ = new Data();
      if (data_) data_->ref_count = 1;
      return data_;
    }
    if (data_->ref_count <= 1) return data_;
    Data* copy = new Data();
    if (copy) copy->ref_count = 1;
    if (!copy || !copy->CopyFrom(*data_)) {
      delete copy;
      return nullptr;
    }
    --data_->ref_count;
    data_ = copy;
    return data_;
  }

  void Release() {
    if (!data_) return;
    if (--data_->ref_count <= 0) delete data_;
    data_ = nullptr;
  }

  void Share(const CPDF_CountedRef& other) {
    if (other.data_ == data_) return;
    Data* data = other.data_;
    if (data) ++data->ref_count;
    Release();
    data_ = data;
  }

  // Takes a fresh record with count 1 in place of the one held.
  Data* New() {
    Release();
    data_ = new Data();
    if (data_) data_->ref_count = 1;
    return data_;
  }

 private:
  Data* data_ = nullptr;
};

// A path shared by path objects and clip paths.
struct CPDF_PathData : public CQX_Object {
  bool CopyFrom(const CPDF_PathData& other);
  CQX_PathPoints points;
  int32_t ref_count = 0;
};
using CPDF_Path = CPDF_CountedRef<CPDF_PathData>;

struct CPDF_ClipPathData : public CQX_Object {
  CPDF_ClipPathData() = default;
  ~CPDF_ClipPathData();
  CPDF_ClipPathData(const CPDF_ClipPathData&) = delete;
  CPDF_ClipPathData& operator=(const CPDF_ClipPathData&) = delete;
  bool CopyFrom(const CPDF_ClipPathData& other);
  // Shares the path; false when memory runs out.
  bool AppendPath(const CPDF_Path& path, uint8_t fill_type);
  // Takes the text objects (null entries separate groups); false when memory runs out.
  bool AppendTexts(CPDF_PageObject** texts, int count);

  int32_t path_count = 0;
  CPDF_Path* paths = nullptr;  // capacity a multiple of 8
  uint8_t* path_types = nullptr;
  int32_t text_count = 0;
  CPDF_PageObject** texts = nullptr;
  int32_t ref_count = 0;
};

class CPDF_ClipPath : public CPDF_CountedRef<CPDF_ClipPathData> {
 public:
  int CountPaths() const { return IsNull() ? 0 : Get()->path_count; }
  // A handle to the path with one more count; null outside the paths.
  CPDF_Path GetPath(int index) const;
};

struct CPDF_GraphStateData : public CQX_Object {
  bool CopyFrom(const CPDF_GraphStateData& other) {
    state.Copy(other.state);
    return true;
  }
  CQX_StrokeState state;
  int32_t ref_count = 0;
};

struct CPDF_ColorStateData : public CQX_Object {
  CPDF_ColorStateData();
  bool CopyFrom(const CPDF_ColorStateData& other);

  CPDF_Color fill_color;
  int32_t fill_rgb = 0;  // red + green * 256 + blue * 65536, or -1 without an RGB value
  CPDF_Color stroke_color;
  int32_t stroke_rgb = 0;
  int32_t ref_count = 0;
};

enum : int32_t {
  kPdfRenderIntentRelative = 0,
  kPdfRenderIntentAbsolute = 1,
  kPdfRenderIntentSaturation = 2,
  kPdfRenderIntentPerceptual = 3
};

struct CPDF_TextStateData : public CQX_Object {
  CPDF_TextStateData() = default;
  ~CPDF_TextStateData();
  CPDF_TextStateData(const CPDF_TextStateData&) = delete;
  CPDF_TextStateData& operator=(const CPDF_TextStateData&) = delete;
  bool CopyFrom(const CPDF_TextStateData& other);
  // Takes the caller's counted reference to the font; the previous font's goes back.
  void SetFont(CPDF_Font* new_font);

  CPDF_Font* font = nullptr;
  CPDF_CacheEntry* font_entry = nullptr;
  float font_size = 1;
  float char_space = 0;
  float word_space = 0;
  float matrix[4] = {1, 0, 0, 1};  // a, c, b, d of the text-to-device matrix
  int32_t render_mode = 0;
  float stroke_matrix[4] = {1, 0, 0, 1};
  int32_t ref_count = 0;
};

struct CPDF_GeneralStateData : public CQX_Object {
  CPDF_GeneralStateData();
  ~CPDF_GeneralStateData();
  CPDF_GeneralStateData(const CPDF_GeneralStateData&) = delete;
  CPDF_GeneralStateData& operator=(const CPDF_GeneralStateData&) = delete;
  bool CopyFrom(const CPDF_GeneralStateData& other);
  // Takes the transfer function's table from the document's render cache (null for none).
  void SetTransferFunction(CPDF_Object* function, CPDF_TransferTable* table);

  char blend_mode[16];
  int32_t blend_type = 0;
  CPDF_DictObject* soft_mask = nullptr;
  float smask_matrix[6] = {};
  float stroke_alpha = 1;
  float fill_alpha = 1;
  CPDF_Object* transfer_function = nullptr;
  CPDF_TransferTable* transfer_table = nullptr;
  float matrix[6] = {1, 0, 0, 1, 0, 0};
  int32_t rendering_intent = kPdfRenderIntentRelative;
  int32_t stroke_adjust = 0;
  int32_t alpha_is_shape = 0;
  int32_t text_knockout = 0;
  int32_t stroke_overprint = 0;
  int32_t fill_overprint = 0;
  int32_t overprint_mode = 0;
  CPDF_Object* black_generation = nullptr;
  CPDF_Object* undercolor_removal = nullptr;
  CPDF_Object* halftone = nullptr;
  float flatness = 1;
  float smoothness = 0;
  int32_t ref_count = 0;
};

using CPDF_GraphState = CPDF_CountedRef<CPDF_GraphStateData>;
using CPDF_ColorState = CPDF_CountedRef<CPDF_ColorStateData>;
using CPDF_TextState = CPDF_CountedRef<CPDF_TextStateData>;
using CPDF_GeneralState = CPDF_CountedRef<CPDF_GeneralStateData>;

// The base of every page object.
class CPDF_GraphicStates {
 public:
  CPDF_GraphicStates() = default;
  ~CPDF_GraphicStates();
  CPDF_GraphicStates(const CPDF_GraphicStates&) = delete;
  CPDF_GraphicStates& operator=(const CPDF_GraphicStates&) = delete;

  // Shares all five parts of the other.
  void CopyStates(const CPDF_GraphicStates& other);

  CPDF_ClipPath clip_path;
  CPDF_GraphState graph_state;
  CPDF_ColorState color_state;
  CPDF_TextState text_state;
  CPDF_GeneralState general_state;
};

#endif  // PDF_GRAPHIC_STATES_H_
