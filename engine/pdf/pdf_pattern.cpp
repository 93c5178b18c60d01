/*
 * Builds tiling and shading pattern records from a pattern object and lazily loads a shading's
 * functions and color space. Both pattern kinds read the dictionary's Matrix and then concatenate
 * the parent matrix onto it. A shading counts as loaded while shading_type_ is nonzero, and
 * ClearShading hands its color space back to the document and resets it. CPDF_MeshStream reads the
 * packed bit fields of a mesh stream, scaled by its Decode array, and PDF_GetShadingBBox walks
 * those fields to bound every vertex before transforming the box.
 */
#include "pdf/pdf_pattern.h"

#include "pdf/pdf_document.h"

// Without a parent matrix, parent_matrix_ keeps its default value.
CPDF_Pattern::CPDF_Pattern(CPDF_Document* document, CPDF_Object* pattern_object, int type,
                           const CQX_Matrix2x3* parent_matrix)
    : pattern_object_(pattern_object), pattern_type_(type), document_(document) {
  if (parent_matrix) parent_matrix_ = *parent_matrix;
}

CPDF_TilingPattern::CPDF_TilingPattern(CPDF_Document* document, CPDF_Object* pattern_object,
                                       const CQX_Matrix2x3* parent_matrix)
    : CPDF_Pattern(document, pattern_object, PDF_PATTERN_TILING, parent_matrix) {
  // GetDirectDict does not follow references, so a reference here leaves the matrix at its
  // default. PaintType 1 gives colored; any other value, including a missing key, gives 0.
  const CPDF_DictObject* dict = CPDF_Object::GetDirectDict(pattern_object);
  if (dict) {
    pattern_matrix_ = dict->GetMatrix("Matrix");
    colored_ = dict->GetInteger("PaintType") == 1 ? 1 : 0;
  }
  if (parent_matrix) pattern_matrix_.Concat(*parent_matrix);
}

CPDF_TilingPattern::~CPDF_TilingPattern() {
  if (form_ && destroy_form_) destroy_form_(form_);
}

// The old form is destroyed with its old function only when a different form replaces it. Setting
// the same pointer again only swaps the destroy function.
void CPDF_TilingPattern::SetForm(CPDF_FormContent* form, void (*destroy)(CPDF_FormContent*)) {
  if (form_ && destroy_form_ && form_ != form) destroy_form_(form_);
  form_ = form;
  destroy_form_ = destroy;
}

// For a shading operator the object is the shading itself. The base keeps no pattern object, and
// pattern_matrix_ stays at its default.
CPDF_ShadingPattern::CPDF_ShadingPattern(CPDF_Document* document, CPDF_Object* object,
                                         bool shading_operator, const CQX_Matrix2x3* parent_matrix)
    : CPDF_Pattern(document, shading_operator ? nullptr : object, PDF_PATTERN_SHADING,
                   parent_matrix),
      shading_operator_(shading_operator ? 1 : 0) {
  if (shading_operator) {
    shading_object_ = object;
    return;
  }
  const CPDF_DictObject* dict = CPDF_Object::GetDirectDict(object);
  if (dict) {
    pattern_matrix_ = dict->GetMatrix("Matrix");
    shading_object_ = dict->GetResolved("Shading");
  }
  if (parent_matrix) pattern_matrix_.Concat(*parent_matrix);
}

CPDF_ShadingPattern::~CPDF_ShadingPattern() { ClearShading(); }

// Each slot is nulled so that a later load or clear cannot free a function twice.
void CPDF_ShadingPattern::DeleteFunctions() {
  for (int i = 0; i < function_count_; ++i) {
    delete functions_[i];
    functions_[i] = nullptr;
  }
  function_count_ = 0;
}

// Returns 1 when already loaded. Returns 0 when there is no shading dictionary, no ColorSpace
// entry or no document; the functions may already be rebuilt by then.
int CPDF_ShadingPattern::LoadShading() {
  QX_MutexLock(&mutex_);
  CQX_MutexGuard guard(&mutex_);
  if (shading_type_ != 0) return 1;
  const CPDF_DictObject* dict = CPDF_Object::GetDirectDict(shading_object_);
  if (!dict) return 0;

  DeleteFunctions();
  CPDF_Object* function = dict->GetResolved("Function");
  if (function) {
    if (function->GetType() == PDFOBJ_ARRAY) {
      auto* array = static_cast<CPDF_ArrayObject*>(function);
      // Only the first kMaxFunctions entries become functions; any further entries are ignored.
      const int count = array->GetCount() < kMaxFunctions ? array->GetCount() : kMaxFunctions;
      for (int i = 0; i < count; ++i) {
        functions_[i] = CPDF_Function::CreateFromObject(array->GetResolved(i));
      }
      function_count_ = count;
    } else {
      functions_[0] = CPDF_Function::CreateFromObject(function);
      function_count_ = 1;
    }
  }

  CPDF_Object* color_space = dict->GetResolved("ColorSpace");
  if (!color_space || !document_) return 0;
  // A space kept from an earlier failed load goes back to the cache before it is taken again.
  if (color_space_ && color_space_object_) document_->ReleaseColorSpace(color_space_object_);
  color_space_ = document_->LoadColorSpace(color_space, nullptr);
  // The object and cache entry are kept only when LoadColorSpace succeeded, so ClearShading
  // releases only a space that was actually taken.
  color_space_object_ = color_space_ ? color_space : nullptr;
  color_space_entry_ = color_space_ ? document_->FindColorSpaceEntry(color_space) : nullptr;

  // Set last because it is the loaded flag tested above; any early return leaves the shading to be
  // loaded again.
  shading_type_ = dict->GetInteger("ShadingType");
  return 1;
}

void CPDF_ShadingPattern::ClearShading() {
  DeleteFunctions();
  if (color_space_ && color_space_object_ && document_) {
    document_->ReleaseColorSpace(color_space_object_);
  }
  shading_type_ = 0;
  color_space_ = nullptr;
  color_space_object_ = nullptr;
  color_space_entry_ = nullptr;
}

int CPDF_MeshStream::Load(const CPDF_Object* stream, CPDF_Function* const* functions,
                          int function_count, int component_count) {
  if (!stream || stream->GetType() != PDFOBJ_STREAM) return 0;
  contents_.Load(stream, false, 0, false);
  reader_.Init(contents_.GetData(), contents_.GetSize());
  functions_ = functions;
  function_count_ = function_count;
  const CPDF_DictObject* dict = static_cast<const CPDF_StreamObject*>(stream)->GetDict();
  const int coord_bits = dict->GetInteger("BitsPerCoordinate");
  const int comp_bits = dict->GetInteger("BitsPerComponent");
  const int flag_bits = dict->GetInteger("BitsPerFlag");
  // Widths beyond 32 bits cannot be read and would overflow the maxima.
  if (coord_bits <= 0 || coord_bits > 32 || comp_bits <= 0 || comp_bits > 32) return 0;
  if (flag_bits < 0 || flag_bits > 32) return 0;
  coord_bits_ = static_cast<uint32_t>(coord_bits);
  comp_bits_ = static_cast<uint32_t>(comp_bits);
  flag_bits_ = static_cast<uint32_t>(flag_bits);
  // Example: 8 bits gives 255. 32 bits is handled apart because 1u << 32 is undefined.
  coord_max_ = coord_bits == 32 ? 0xFFFFFFFFu : (1u << coord_bits) - 1;
  comp_max_ = comp_bits == 32 ? 0xFFFFFFFFu : (1u << comp_bits) - 1;
  if (component_count < 0 || component_count > kMaxComponents) return 0;
  // With functions, each vertex carries one value fed to them. Example: no functions and 3
  // components need a Decode array of 4 + 3*2 = 10 numbers, namely x and y ranges followed by a
  // min/max pair per component.
  components_ = function_count > 0 ? 1 : component_count;
  CPDF_ArrayObject* decode = dict->GetArray("Decode");
  if (!decode || decode->GetCount() != 4 + components_ * 2) return 0;
  xmin_ = decode->GetNumber(0);
  xmax_ = decode->GetNumber(1);
  ymin_ = decode->GetNumber(2);
  ymax_ = decode->GetNumber(3);
  for (int i = 0; i < components_; ++i) {
    color_min_[i] = decode->GetNumber(4 + i * 2);
    color_max_[i] = decode->GetNumber(5 + i * 2);
  }
  return 1;
}

uint32_t CPDF_MeshStream::ReadFlag() {
  if (flag_bits_ == 0) return 0;
  // Only the low two bits are kept, so the flag is 0 to 3.
  return reader_.ReadBits(static_cast<int>(flag_bits_)) & 3;
}

// Example: 8-bit coordinates, xmin 0, xmax 100 and raw value 51 give 0 + 51 * 100 / 255 = 20.
void CPDF_MeshStream::ReadCoords(float& x, float& y) {
  const float max = static_cast<float>(coord_max_);
  x = xmin_ +
      static_cast<float>(reader_.ReadBits(static_cast<int>(coord_bits_))) * (xmax_ - xmin_) / max;
  y = ymin_ +
      static_cast<float>(reader_.ReadBits(static_cast<int>(coord_bits_))) * (ymax_ - ymin_) / max;
}

void CPDF_MeshStream::SkipColor() {
  for (int i = 0; i < components_; ++i) reader_.ReadBits(static_cast<int>(comp_bits_));
}

CQX_RealRect PDF_GetShadingBBox(const CPDF_Object* stream, int shading_type,
                                const CQX_Matrix2x3& matrix, CPDF_Function* const* functions,
                                int function_count, int component_count) {
  CQX_RealRect box;
  // An empty default rectangle is returned for a non-stream, a type outside 4 to 7, or a failed
  // load.
  if (!stream || stream->GetType() != PDFOBJ_STREAM) return box;
  if (shading_type < 4 || shading_type > 7) return box;
  CPDF_MeshStream mesh;
  if (!mesh.Load(stream, functions, function_count, component_count)) return box;

  // Types 4 and 5 read one point and one color per element. Type 6 reads 12 points and 4 colors,
  // and type 7 reads 16 and 4.
  int points = 1, colors = 1;
  if (shading_type == 6) {
    points = 12;
    colors = 4;
  } else if (shading_type == 7) {
    points = 16;
    colors = 4;
  }
  const bool vertex_mesh = shading_type == 4 || shading_type == 5;
  bool started = false;
  CQX_BitReader& reader = mesh.GetReader();
  while (mesh.HasMore()) {
    const QX_UINT64 before = reader.GetPosition();
    int element_points = points, element_colors = colors;
    // Type 5 elements carry no flag field.
    if (shading_type != 5) {
      const uint32_t flag = mesh.ReadFlag();
      // For types 6 and 7, a nonzero flag drops 4 points and 2 colors, so 12 becomes 8 for type 6.
      if (!vertex_mesh && flag != 0) {
        element_points -= 4;
        element_colors -= 2;
      }
    }
    for (int i = 0; i < element_points; ++i) {
      float x = 0, y = 0;
      mesh.ReadCoords(x, y);
      if (started) {
        box.UpdateRect(x, y);
      } else {
        box = CQX_RealRect(x, x, y, y);
        started = true;
      }
    }
    for (int i = 0; i < element_colors; ++i) mesh.SkipColor();
    // Each vertex of types 4 and 5 ends on a byte boundary.
    if (vertex_mesh) reader.ByteAlign();
    // A short tail that the reader cannot take leaves the position where it was.
    if (reader.GetPosition() == before) break;
  }
  // The box is gathered in shading space and mapped through the matrix; it stays empty when no
  // point was read.
  box.Transform(matrix);
  return box;
}
