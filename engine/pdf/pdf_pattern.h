// Pattern objects of the resource cache: tiling patterns and shading patterns, the lazy loading of
// a shading's functions and colour space, and the reader of mesh shading streams.
#ifndef PDF_PDF_PATTERN_H_
#define PDF_PDF_PATTERN_H_

#include <cstdint>

#include "base/bit_reader.h"
#include "base/geometry.h"
#include "base/memory_manager.h"
#include "base/mutex.h"
#include "pdf/pdf_function.h"
#include "pdf/pdf_object.h"
#include "pdf/stream_contents.h"

class CPDF_ColorSpace;
class CPDF_Document;
class CPDF_FormContent;
struct CPDF_CacheEntry;

enum : int32_t {
  PDF_PATTERN_TILING = 1,
  PDF_PATTERN_SHADING = 2,
};

class CPDF_Pattern : public CQX_Object {
 public:
  virtual ~CPDF_Pattern() = default;
  CPDF_Pattern(const CPDF_Pattern&) = delete;
  CPDF_Pattern& operator=(const CPDF_Pattern&) = delete;

  CPDF_Object* GetPatternObject() const { return pattern_object_; }
  int GetPatternType() const { return pattern_type_; }
  const CQX_Matrix2x3& GetPatternMatrix() const { return pattern_matrix_; }
  const CQX_Matrix2x3& GetParentMatrix() const { return parent_matrix_; }
  CPDF_Document* GetDocument() const { return document_; }
  // Guards the pattern's lazily loaded parts and the reading of its shading's stream.
  QX_Mutex* GetLock() { return &mutex_; }

 protected:
  CPDF_Pattern(CPDF_Document* document, CPDF_Object* pattern_object, int type,
               const CQX_Matrix2x3* parent_matrix);

  CPDF_Object* pattern_object_;
  int32_t pattern_type_;
  CQX_Matrix2x3 pattern_matrix_;
  CQX_Matrix2x3 parent_matrix_;
  CPDF_Document* document_;
  QX_Mutex mutex_;
};

class CPDF_TilingPattern : public CPDF_Pattern {
 public:
  CPDF_TilingPattern(CPDF_Document* document, CPDF_Object* pattern_object,
                     const CQX_Matrix2x3* parent_matrix);
  ~CPDF_TilingPattern() override;

  bool IsColored() const { return colored_ != 0; }
  CPDF_FormContent* GetForm() const { return form_; }
  // The pattern takes the cell content its user made; it is deleted with the pattern.
  void SetForm(CPDF_FormContent* form, void (*destroy)(CPDF_FormContent*));

  CQX_RealRect bbox;
  float x_step = 0;
  float y_step = 0;

 private:
  int32_t colored_ = 0;
  CPDF_FormContent* form_ = nullptr;
  void (*destroy_form_)(CPDF_FormContent*) = nullptr;
};

class CPDF_ShadingPattern : public CPDF_Pattern {
 public:
  static constexpr int kMaxFunctions = 4;

  CPDF_ShadingPattern(CPDF_Document* document, CPDF_Object* object, bool shading_operator,
                      const CQX_Matrix2x3* parent_matrix);
  ~CPDF_ShadingPattern() override;

  // 1 once loaded (now or before), 0 when the shading cannot be; a failed load is tried again.
  int LoadShading();
  void ClearShading();

  CPDF_Object* GetShadingObject() const { return shading_object_; }
  // What the document cache keys the pattern by: for the "sh" operator the shading itself, as
  // such a pattern has no pattern object.
  CPDF_Object* GetCacheKey() const { return shading_operator_ ? shading_object_ : pattern_object_; }
  bool IsShadingOperator() const { return shading_operator_ != 0; }
  int GetShadingType() const { return shading_type_; }
  CPDF_ColorSpace* GetColorSpace() const { return color_space_; }
  CPDF_CacheEntry* GetColorSpaceEntry() const { return color_space_entry_; }
  int CountFunctions() const { return function_count_; }
  CPDF_Function* const* GetFunctions() const { return functions_; }

 private:
  void DeleteFunctions();

  CPDF_Object* shading_object_ = nullptr;
  int32_t shading_operator_ = 0;
  int32_t shading_type_ = 0;
  CPDF_ColorSpace* color_space_ = nullptr;
  const CPDF_Object* color_space_object_ = nullptr;
  CPDF_CacheEntry* color_space_entry_ = nullptr;
  CPDF_Function* functions_[kMaxFunctions] = {};
  int32_t function_count_ = 0;
};

// Reads the vertices of a mesh shading (types 4 to 7) from its stream.
class CPDF_MeshStream {
 public:
  static constexpr int kMaxComponents = 8;

  // component_count is the colour space's; with functions a vertex carries one value.
  int Load(const CPDF_Object* stream, CPDF_Function* const* functions, int function_count,
           int component_count);
  uint32_t ReadFlag();
  void ReadCoords(float& x, float& y);
  // Skips one vertex colour.
  void SkipColor();
  bool HasMore() const { return reader_.GetPosition() < reader_.GetBitLength(); }
  CQX_BitReader& GetReader() { return reader_; }
  int CountComponents() const { return components_; }

 private:
  CPDF_Function* const* functions_ = nullptr;
  int32_t function_count_ = 0;
  uint32_t coord_bits_ = 0;
  uint32_t comp_bits_ = 0;
  uint32_t flag_bits_ = 0;
  int32_t components_ = 0;
  uint32_t coord_max_ = 0;
  uint32_t comp_max_ = 0;
  float xmin_ = 0, xmax_ = 0, ymin_ = 0, ymax_ = 0;
  float color_min_[kMaxComponents] = {};
  float color_max_[kMaxComponents] = {};
  CPDF_StreamContents contents_;
  CQX_BitReader reader_;
};

// The bounds of a mesh shading's vertices in the matrix's space; empty when nothing can be read.
CQX_RealRect PDF_GetShadingBBox(const CPDF_Object* stream, int shading_type,
                                const CQX_Matrix2x3& matrix, CPDF_Function* const* functions,
                                int function_count, int component_count);

#endif  // PDF_PDF_PATTERN_H_
