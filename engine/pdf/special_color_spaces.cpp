/*
 * Converts colours of the four PDF colour spaces that work through another space into RGB. Each
 * LoadFromArray reads the space's PDF array and sets up the inner space; ToRGB relies on that
 * setup. Indexed scales bytes from a lookup table into its base's component ranges. Separation and
 * DeviceN run a tint function into an alternate space, and Pattern passes the base colour held in
 * a pattern value on to its base. Indexed and Pattern get their base through the document and give
 * up its cache hold in their destructors, FloatScratch holds intermediate components, and function
 * evaluation runs under the space's lock_.
 */
#include "pdf/special_color_spaces.h"

#include <climits>

#include "pdf/doc_resource_cache.h"
#include "pdf/pdf_document.h"
#include "pdf/stream_contents.h"

namespace {

constexpr int kLocalOutputs = 16;

// Room for n floats: on the stack when few, else from the memory manager (null when that fails).
class FloatScratch {
 public:
  // A count of 16 or less, including zero or a negative count, uses local_; anything larger is
  // requested from the memory manager with QX_ALLOC_QUIET.
  explicit FloatScratch(int n)
      : data_(n > kLocalOutputs
                  ? static_cast<float*>(QX_AllocateArray(n, sizeof(float), QX_ALLOC_QUIET))
                  : local_) {}
  ~FloatScratch() {
    if (data_ != local_) QX_Free(data_, 0);
  }
  // Copying is deleted because data_ may point into the object's own local_, so a copy would point
  // at another object's array or free the same block twice.
  FloatScratch(const FloatScratch&) = delete;
  FloatScratch& operator=(const FloatScratch&) = delete;
  float* get() const { return data_; }

 private:
  float local_[kLocalOutputs] = {};
  float* data_;
};

// Evaluates the function into outputs, which has room for its output count; the number of
// outputs, or 0 when it gives none.
int EvaluateInto(const CPDF_Function* function, const float* inputs, int input_count,
                 const FloatScratch& outputs) {
  if (!outputs.get()) return 0;
  int count = 0;
  // Compute reports the output count through count; a false return becomes 0, so callers treat a
  // failed evaluation and an empty one alike.
  return function->Compute(inputs, input_count, outputs.get(), count) ? count : 0;
}

// True when the element names the space's own array, directly or through references.
bool IsOwnArray(const CPDF_ArrayObject* array, int index) {
  // GetResolved follows references, so an element that refers back to the enclosing array also
  // matches; loading it as the inner space would start on this same array again.
  return array->GetResolved(index) == array;
}

}  // namespace

// ----- Indexed -----

CPDF_IndexedCS::~CPDF_IndexedCS() {
  QX_Free(ranges_, 0);
  // The hold is given up by the saved array rather than through base_, and only when LoadFromArray
  // found a cache entry; if the document has no cache by now, nothing is released.
  if (document_ && base_entry_ && base_array_) {
    CPDF_DocResourceCache* cache = document_->PeekDocResourceCache();
    if (cache) cache->ReleaseColorSpace(base_array_);
  }
}

bool CPDF_IndexedCS::LoadFromArray(CPDF_Document* document, CPDF_ArrayObject* array) {
  if (array->GetCount() < 4) return false;
  CPDF_Object* base_object = array->GetResolved(1);
  if (base_object == array || !document) return false;
  base_ = document->LoadColorSpace(base_object, nullptr);
  if (!base_) return false;
  CPDF_DocResourceCache* cache = document->PeekDocResourceCache();
  base_array_ = base_->GetArray();
  // base_entry_ is set only when both a cache and a base array exist, and the destructor releases
  // the base only in that case.
  base_entry_ = cache && base_array_ ? cache->FindColorSpaceEntry(base_array_) : nullptr;
  base_components_ = base_->CountComponents();
  if (base_components_ <= 0) return false;
  ranges_ =
      static_cast<float*>(QX_AllocateArray(2 * base_components_, sizeof(float), QX_ALLOC_QUIET));
  if (!ranges_) return false;
  // Each base component keeps its minimum and span: a range of -100 to 100 is stored as -100 and
  // 200.
  for (int i = 0; i < base_components_; ++i) {
    float value = 0, minimum = 0, maximum = 0;
    base_->DefaultComponentValue(i, value, minimum, maximum);
    ranges_[2 * i] = minimum;
    ranges_[2 * i + 1] = maximum - minimum;
  }
  max_index_ = array->GetInteger(2);
  CPDF_Object* table = array->GetResolved(3);
  if (!table) return false;
  // The table may be a string or a stream; any other type leaves lookup_ empty while the load
  // still succeeds, so every later lookup fails the length check.
  if (table->GetType() == PDFOBJ_STRING) {
    lookup_ = CPDF_Object::GetString(table);
  } else if (table->GetType() == PDFOBJ_STREAM) {
    CPDF_StreamContents contents;
    contents.Load(table, false, 0, false);
    lookup_ = CQX_ByteStr(contents.GetData(), static_cast<int>(contents.GetSize()));
  }
  return true;
}

bool CPDF_IndexedCS::ToRGB(const float* components, float& r, float& g, float& b) const {
  const float component = components[0];
  // Compared as floats first, so that huge values never reach the integer conversion; the
  // index is truncated toward zero, so -0.5 is index 0.
  if (!(component > -1) || component >= static_cast<float>(max_index_) + 1) return false;
  const int index = static_cast<int>(component);
  if (index < 0 || index > max_index_ || !base_) return false;
  const int n = base_components_;
  // The division keeps n * (index + 1) from overflowing int before it meets the table length; with
  // 3 components, index 2 needs at least 9 bytes, and a shorter table gives black and false.
  if (index + 1 > INT_MAX / n || lookup_.GetLength() < n * (index + 1)) {
    r = g = b = 0;
    return false;
  }
  const FloatScratch values(n);
  if (!values.get()) return false;
  const uint8_t* bytes = lookup_.GetBytes() + index * n;
  // Each byte maps linearly from 0..255 onto its component's range: byte 128 with minimum -100 and
  // span 200 gives 128 * 200 / 255 - 100, about 0.39.
  for (int i = 0; i < n; ++i)
    values.get()[i] = bytes[i] * ranges_[2 * i + 1] / 255 + ranges_[2 * i];
  base_->ToRGB(values.get(), r, g, b);
  return true;
}

bool CPDF_IndexedCS::SetStdConversion(bool enable) {
  CPDF_ColorSpace::SetStdConversion(enable);
  // The setting is also passed to the base, whose result is returned; with no base the call
  // reports true.
  return base_ ? base_->SetStdConversion(enable) : true;
}

// ----- Separation -----

CPDF_SeparationCS::~CPDF_SeparationCS() {
  Discard(alternate_);
  delete function_;
}

void CPDF_SeparationCS::DefaultComponentValue(int index, float& value, float& minimum,
                                              float& maximum) const {
  (void)index;
  value = 1;
  minimum = 0;
  maximum = 1;
}

bool CPDF_SeparationCS::LoadFromArray(CPDF_Document* document, CPDF_ArrayObject* array) {
  const CQX_ByteStr name = array->GetString(1);
  // A colorant named None loads nothing more, and ToRGB then always fails.
  if (name == "None") {
    kind_ = kNone;
    return true;
  }
  kind_ = kColorant;
  if (IsOwnArray(array, 2)) return false;
  alternate_ = CreateFromObject(document, array->GetResolved(2));
  CPDF_Object* function = array->GetResolved(3);
  // A name in the function slot leaves no function, so ToRGB copies the tint into every alternate
  // component.
  if (function && function->GetType() != PDFOBJ_NAME) {
    function_ = CPDF_Function::CreateFromObject(function);
    // A function with fewer outputs than the alternate has components is dropped, so ToRGB falls
    // back to the tint copy instead of giving the alternate a short array.
    if (function_ && alternate_ && function_->CountOutputs() < alternate_->CountComponents()) {
      delete function_;
      function_ = nullptr;
    }
  }
  return true;
}

bool CPDF_SeparationCS::ToRGB(const float* components, float& r, float& g, float& b) const {
  if (kind_ == kNone) return false;
  if (function_) {
    const FloatScratch values(function_->CountOutputs());
    int outputs = 0;
    {
      // The lock stops concurrent ToRGB calls on a shared space from evaluating the function at
      // the same time.
      CQX_ScopedLock guard(&lock_);
      outputs = EvaluateInto(function_, components, 1, values);
    }
    if (outputs <= 0) return false;
    if (!alternate_) {
      r = g = b = 0;
      return false;
    }
    alternate_->ToRGB(values.get(), r, g, b);
    return true;
  }
  if (!alternate_) return false;
  const int n = alternate_->CountComponents();
  const FloatScratch values(n);
  if (!values.get()) return false;
  // The one tint fills every alternate component: tint 0.3 with a four-component alternate gives
  // 0.3, 0.3, 0.3, 0.3.
  for (int i = 0; i < n; ++i) values.get()[i] = components[0];
  alternate_->ToRGB(values.get(), r, g, b);
  return true;
}

bool CPDF_SeparationCS::SetStdConversion(bool enable) {
  CPDF_ColorSpace::SetStdConversion(enable);
  return alternate_ ? alternate_->SetStdConversion(enable) : true;
}

// ----- DeviceN -----

CPDF_DeviceNCS::~CPDF_DeviceNCS() {
  delete function_;
  Discard(alternate_);
}

void CPDF_DeviceNCS::DefaultComponentValue(int index, float& value, float& minimum,
                                           float& maximum) const {
  (void)index;
  value = 1;
  minimum = 0;
  maximum = 1;
}

bool CPDF_DeviceNCS::LoadFromArray(CPDF_Document* document, CPDF_ArrayObject* array) {
  const CPDF_ArrayObject* names = array->GetArray(1);
  if (!names) return false;
  components_ = names->GetCount();
  if (array->GetCount() < 3 || IsOwnArray(array, 2)) return false;
  alternate_ = CreateFromObject(document, array->GetResolved(2));
  function_ = CPDF_Function::CreateFromObject(array->GetResolved(3));
  // Alternate and function are both required, and the function must supply every alternate
  // component; unlike Separation, there is no fallback.
  return alternate_ && function_ && function_->CountOutputs() >= alternate_->CountComponents();
}

bool CPDF_DeviceNCS::ToRGB(const float* components, float& r, float& g, float& b) const {
  if (!function_ || !alternate_) return false;
  const FloatScratch values(function_->CountOutputs());
  int outputs = 0;
  {
    CQX_ScopedLock guard(&lock_);
    outputs = EvaluateInto(function_, components, components_, values);
  }
  // When evaluation fails, r, g and b are left as the caller passed them.
  if (outputs > 0) alternate_->ToRGB(values.get(), r, g, b);
  return outputs > 0;
}

bool CPDF_DeviceNCS::SetStdConversion(bool enable) {
  CPDF_ColorSpace::SetStdConversion(enable);
  return alternate_ ? alternate_->SetStdConversion(enable) : true;
}

// ----- Pattern -----

CPDF_PatternCS::~CPDF_PatternCS() {
  if (document_ && base_entry_ && base_array_) {
    CPDF_DocResourceCache* cache = document_->PeekDocResourceCache();
    if (cache) cache->ReleaseColorSpace(base_array_);
  }
}

bool CPDF_PatternCS::LoadFromArray(CPDF_Document* document, CPDF_ArrayObject* array) {
  CPDF_Object* base_object = array->GetResolved(1);
  if (base_object == array) return false;
  // Without a document or base the space stands alone with one component, the pattern, and the
  // load still succeeds.
  base_ = document && base_object ? document->LoadColorSpace(base_object, nullptr) : nullptr;
  if (!base_) {
    components_ = 1;
    return true;
  }
  CPDF_DocResourceCache* cache = document->PeekDocResourceCache();
  base_array_ = base_->GetArray();
  base_entry_ = cache && base_array_ ? cache->FindColorSpaceEntry(base_array_) : nullptr;
  // One component more than the base, for the pattern itself: a base with 3 components gives 4.
  components_ = base_->CountComponents() + 1;
  // An underlying pattern space would read its colour as another pattern value.
  if (base_->GetFamily() == PDFCS_PATTERN) return false;
  return components_ <= kPdfMaxPatternComponents;
}

bool CPDF_PatternCS::ToRGB(const float* components, float& r, float& g, float& b) const {
  if (base_ && components) {
    // The pointer really addresses a CPDF_PatternValue; only its components array, the base
    // colour, is converted.
    const auto* value = reinterpret_cast<const CPDF_PatternValue*>(components);
    base_->ToRGB(value->components, r, g, b);
    return true;
  }
  // Without a base or a value, the colour is a fixed grey of 0.75 and the call fails.
  r = g = b = 0.75f;
  return false;
}
