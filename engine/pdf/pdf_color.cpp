#include "pdf/pdf_color.h"

#include <cstring>

#include "pdf/doc_resource_cache.h"
#include "pdf/pdf_document.h"
#include "pdf/pdf_pattern.h"
#include "pdf/special_color_spaces.h"

namespace {

// One counted reference of a cached space goes back to its document's cache; stock spaces and
// spaces built outside a cache carry none.
void ReleaseSpaceReference(CPDF_ColorSpace* space) {
  if (!space || !space->GetDocument() || !space->GetArray()) return;
  CPDF_DocResourceCache* cache = space->GetDocument()->PeekDocResourceCache();
  if (cache) cache->ReleaseColorSpace(space->GetArray());
}

void ReleasePatternReference(const CPDF_PatternValue* value) {
  CPDF_Pattern* pattern = value->pattern;
  // A cache entry without its pattern means the document's caches deleted the pattern already
  // (a Type 3 glyph or a tiling cell can hold one that went first): nothing is left to release.
  if (!pattern || (value->entry && !value->entry->object)) return;
  if (!pattern->GetDocument() || !pattern->GetPatternObject()) return;
  CPDF_DocResourceCache* cache = pattern->GetDocument()->PeekDocResourceCache();
  if (cache) cache->ReleasePattern(pattern->GetPatternObject());
}

}  // namespace

CPDF_Color::~CPDF_Color() {
  DropBuffer();
  DropSpace();
}

const CPDF_PatternValue* CPDF_Color::GetPatternValue() const {
  return IsPattern() && buffer_ ? reinterpret_cast<const CPDF_PatternValue*>(buffer_) : nullptr;
}

void CPDF_Color::DropBuffer() {
  if (!buffer_) return;
  if (IsPattern()) ReleasePatternReference(reinterpret_cast<CPDF_PatternValue*>(buffer_));
  QX_Free(buffer_, 0);
  buffer_ = nullptr;
}

void CPDF_Color::DropSpace() {
  if (!space_) return;
  ReleaseSpaceReference(space_);
  space_ = nullptr;
}

void CPDF_Color::SetColorSpace(CPDF_ColorSpace* space) {
  if (space && space == space_) {
    if (!buffer_) {
      buffer_ = space_->CreateBuf();
      space_->GetDefaultColor(buffer_);
    }
    // The space is held already: the reference the caller brought in goes back.
    ReleaseSpaceReference(space);
    return;
  }
  DropBuffer();
  DropSpace();
  space_ = space;
  if (!space_) return;
  buffer_ = space_->CreateBuf();
  space_->GetDefaultColor(buffer_);
}

void CPDF_Color::SetValue(const float* components) {
  if (!buffer_ || !space_ || IsPattern() || !components) return;
  std::memcpy(buffer_, components, space_->CountComponents() * sizeof(float));
}

void CPDF_Color::SetPatternValue(CPDF_Pattern* pattern, const float* components, int count) {
  if (count < 0 || count > kPdfMaxPatternComponents) return;
  if (!IsPattern()) {
    DropBuffer();
    // The old space's reference goes back too, or its cache would keep it for good.
    DropSpace();
    space_ = CPDF_ColorSpace::StockSpace(PDFCS_PATTERN);
    if (!space_) return;
    buffer_ = space_->CreateBuf();
  }
  if (!buffer_) return;
  auto* value = reinterpret_cast<CPDF_PatternValue*>(buffer_);
  ReleasePatternReference(value);
  value->pattern = pattern;
  value->count = count;
  for (int i = 0; i < count; ++i) value->components[i] = components[i];
  value->entry = nullptr;
  if (pattern && pattern->GetDocument() && pattern->GetPatternObject()) {
    CPDF_DocResourceCache* cache = pattern->GetDocument()->PeekDocResourceCache();
    if (cache) value->entry = cache->FindPatternEntry(pattern->GetPatternObject());
  }
}

void CPDF_Color::Copy(const CPDF_Color& other) {
  if (&other == this) return;
  DropBuffer();
  DropSpace();
  CPDF_ColorSpace* space = other.space_;
  if (space && space->GetDocument() && space->GetArray()) {
    CPDF_DocResourceCache* cache = space->GetDocument()->PeekDocResourceCache();
    space = cache ? cache->FindColorSpace(space->GetArray()) : nullptr;
  }
  space_ = space;
  if (!space_) return;
  buffer_ = space_->CreateBuf();
  if (!buffer_ || !other.buffer_) return;
  std::memcpy(buffer_, other.buffer_, space_->GetBufSize());
  if (!IsPattern()) return;
  auto* value = reinterpret_cast<CPDF_PatternValue*>(buffer_);
  CPDF_Pattern* pattern = value->pattern;
  if (pattern && pattern->GetDocument() && pattern->GetPatternObject()) {
    // The copy holds its own count of the pattern.
    value->pattern = pattern->GetDocument()->LoadPattern(pattern->GetPatternObject(), false,
                                                         &pattern->GetParentMatrix());
  }
}

bool CPDF_Color::GetRGB(int& r, int& g, int& b) const {
  if (!space_ || !buffer_) return false;
  float fr = 0, fg = 0, fb = 0;
  if (!space_->ToRGB(buffer_, fr, fg, fb)) return false;
  // Spaces that do not clamp (CalGray) may give any float: keep the conversion defined.
  auto channel = [](float v) {
    return static_cast<int>((v > 0 ? (v < 1 ? v : 1) : 0) * 255 + 0.5f);
  };
  r = channel(fr);
  g = channel(fg);
  b = channel(fb);
  return true;
}
