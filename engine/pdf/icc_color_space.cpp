/*
 * Converts colours from ICC-based PDF colour spaces to RGB. CPDF_IccData holds one parsed profile:
 * it recognises the standard sRGB profile by size and description and makes no transform for it,
 * and otherwise asks the ICC module for a transform to sRGB. The document loads these records and
 * CPDF_ICCBasedCS hands them back through the document's resource cache. LoadFromArray must run
 * first; it reads N and Range, gets the profile and, when there is no transform, picks an
 * alternate space. Conversions try sRGB pass-through, then the transform, then the alternate, and
 * image rows of one to three components may use a lookup table built once.
 */
#include "pdf/icc_color_space.h"

#include <cstring>

#include "pdf/doc_resource_cache.h"
#include "pdf/module_manager.h"
#include "pdf/pdf_document.h"

namespace {

// CPDF_IccData's constructor treats a profile as sRGB when it has exactly this size and its bytes
// at this offset match the description, without the terminating NUL.
constexpr uint32_t kSrgbProfileSize = 3144;
constexpr uint32_t kSrgbDescriptionOffset = 400;
const char kSrgbDescription[] = "sRGB IEC61966-2.1";

// Levels 0, 5, ..., 255 per component: 52 of them.
constexpr int kCacheLevels = 52;
// Sample bytes are level * kCacheStep, and a source byte v falls to level v / kCacheStep; for
// example 255 / 5 = 51, the last of the 52 levels.
constexpr int kCacheStep = 5;

// Null when no manager exists or it has no codec manager; callers then skip the transform.
ICodec_IccModule* IccModule() {
  CPDF_ModuleManager* manager = CPDF_ModuleManager::Get();
  return manager ? manager->GetIccModule() : nullptr;
}

// Size of the lookup grid, 52 to the power of components: 52 for one, 2704 for two, 140608 for
// three.
int CachePoints(int components) {
  int points = 1;
  for (int c = 0; c < components; ++c) points *= kCacheLevels;
  return points;
}

}  // namespace

CPDF_IccData::CPDF_IccData(const uint8_t* data, uint32_t size, int components) {
  if (components == 3 && size == kSrgbProfileSize && data &&
      std::memcmp(data + kSrgbDescriptionOffset, kSrgbDescription, sizeof(kSrgbDescription) - 1) ==
          0) {
    is_srgb_ = 1;
    return;
  }
  // Other profiles get a transform only when the ICC module exists; otherwise transform_ stays
  // null and IsUsable reports false.
  ICodec_IccModule* module = IccModule();
  if (module && data && size > 0)
    transform_ = module->CreateTransformToSrgb(data, size, components, 0, 0);
}

CPDF_IccData::~CPDF_IccData() {
  if (!transform_) return;
  ICodec_IccModule* module = IccModule();
  if (module) module->DestroyTransform(transform_);
}

// The profile record is handed back to the document's resource cache together with the stream it
// was loaded from, not deleted here.
CPDF_ICCBasedCS::~CPDF_ICCBasedCS() {
  QX_Free(row_cache_, 0);
  QX_Free(ranges_, 0);
  if (owns_alternate_) Discard(alternate_);
  if (profile_ && document_) {
    CPDF_DocResourceCache* cache = document_->PeekDocResourceCache();
    if (cache) cache->ReleaseIccProfile(profile_stream_, profile_);
  }
}

// Fails on a missing profile stream, an N outside 0..kMaxComponents, or a profile the document
// cannot load.
bool CPDF_ICCBasedCS::LoadFromArray(CPDF_Document* document, CPDF_ArrayObject* array) {
  CPDF_StreamObject* stream = array->GetStream(1);
  if (!stream) return false;
  const CPDF_DictObject* dict = stream->GetDict();
  const int n = CPDF_DictObject::GetInteger(dict, "N", 0);
  if (n < 0 || n > kMaxComponents) return false;
  components_ = n;
  if (n > 0) {
    ranges_ = static_cast<float*>(QX_AllocateArray(2 * n, sizeof(float), QX_ALLOC_QUIET));
    if (!ranges_) return false;
    const CPDF_ArrayObject* range = dict->GetArray("Range");
    // Without Range each component gets the pair 0, 1; for N = 3 the array is 0,1,0,1,0,1.
    for (int i = 0; i < 2 * n; ++i)
      ranges_[i] = range ? range->GetNumber(i) : (i % 2 ? 1.0f : 0.0f);
  }
  profile_ = document ? document->LoadIccProfile(stream, n) : nullptr;
  if (!profile_) return false;
  profile_stream_ = stream;
  // A working transform makes the alternate unnecessary, so it is neither parsed nor kept.
  if (profile_->GetTransform()) return true;

  CPDF_ColorSpace* alternate = CreateFromObject(document, dict->GetResolved("Alternate"));
  // An alternate that needs more inputs than the profile supplies could not be fed from these
  // components, so a device space replaces it.
  if (alternate && alternate->CountComponents() > n) {
    Discard(alternate);
    alternate = nullptr;
  }
  if (alternate) {
    alternate_ = alternate;
    // A stock space coming back from the factory is not ours to delete; Discard knows that.
    owns_alternate_ = 1;
  } else {
    // Fallback chosen by N: 3 gives DeviceRGB, 4 gives DeviceCMYK, and every other count gives
    // DeviceGray.
    alternate_ =
        StockSpace(n == 3 ? PDFCS_DEVICERGB : (n == 4 ? PDFCS_DEVICECMYK : PDFCS_DEVICEGRAY));
    owns_alternate_ = 0;
  }
  return true;
}

bool CPDF_ICCBasedCS::ToRGB(const float* components, float& r, float& g, float& b) const {
  // sRGB components are already RGB and are copied without applying ranges_.
  if (profile_ && profile_->IsSRGB()) {
    r = components[0];
    g = components[1];
    b = components[2];
    return true;
  }
  ICodec_IccModule* module = IccModule();
  if (module && profile_ && profile_->GetTransform()) {
    float rgb[3] = {};
    {
      // The transform is called only while lock_ is held, so concurrent conversions through this
      // space take turns.
      CQX_ScopedLock guard(&lock_);
      module->TranslateColor(profile_->GetTransform(), components, rgb);
    }
    r = rgb[0];
    g = rgb[1];
    b = rgb[2];
    return true;
  }
  if (alternate_) {
    alternate_->ToRGB(components, r, g, b);
    return true;
  }
  // With nothing to convert with, the colour becomes black and the call still reports success.
  r = g = b = 0;
  return true;
}

bool CPDF_ICCBasedCS::ToCMYK(const float* components, float& c, float& m, float& y,
                             float& k) const {
  // Only four-component spaces answer, and their components pass through unchanged as C, M, Y, K.
  if (components_ != 4) return false;
  c = components[0];
  m = components[1];
  y = components[2];
  k = components[3];
  return true;
}

bool CPDF_ICCBasedCS::SetStdConversion(bool enable) {
  CPDF_ColorSpace::SetStdConversion(enable);
  // The alternate gets the same setting; its result is returned, or true when there is no
  // alternate.
  return alternate_ ? alternate_->SetStdConversion(enable) : true;
}

// Called with lock_ held from ConvertImageRow; once row_cache_ is set, later calls return at once.
bool CPDF_ICCBasedCS::BuildRowCache() const {
  if (row_cache_) return true;
  ICodec_IccModule* module = IccModule();
  if (!module) return false;
  const int n = components_;
  const int points = CachePoints(n);
  auto* samples = static_cast<uint8_t*>(QX_AllocateArray(points, n, QX_ALLOC_QUIET));
  auto* cache = static_cast<uint8_t*>(QX_AllocateArray(points, 3, QX_ALLOC_QUIET));
  if (!samples || !cache) {
    QX_Free(samples, 0);
    QX_Free(cache, 0);
    return false;
  }
  // Sample j writes j in base 52 with the first component most significant; for n = 2, j = 107
  // gives levels 2 and 3, so bytes 10 and 15.
  for (int j = 0; j < points; ++j) {
    int rest = j;
    for (int c = n - 1; c >= 0; --c) {
      samples[j * n + c] = static_cast<uint8_t>((rest % kCacheLevels) * kCacheStep);
      rest /= kCacheLevels;
    }
  }
  // One TranslateScanline call gives three RGB bytes per grid point, in the same order as the
  // samples.
  module->TranslateScanline(profile_->GetTransform(), cache, samples, points);
  QX_Free(samples, 0);
  row_cache_ = cache;
  return true;
}

void CPDF_ICCBasedCS::ConvertImageRow(uint8_t* destination, const uint8_t* source, int pixels,
                                      int width, int height, bool mask) const {
  (void)mask;
  if (pixels <= 0) return;
  if (profile_ && profile_->IsSRGB()) {
    PDF_SwapRedBlue(destination, source, pixels);
    return;
  }
  ICodec_IccModule* module = IccModule();
  // Without a usable transform the alternate converts the row; with no alternate the destination
  // is left untouched.
  if (!module || !profile_ || !profile_->GetTransform()) {
    if (alternate_) alternate_->ConvertImageRow(destination, source, pixels, width, height, false);
    return;
  }
  const int n = components_;
  const int64_t area = static_cast<int64_t>(width) * height;
  bool cached = false;
  // The table is built only for one to three components and for images with at least 1.5 times as
  // many pixels as grid points: 78 pixels for one component, 210912 for three.
  if (n >= 1 && n <= 3 && area >= 3 * static_cast<int64_t>(CachePoints(n)) / 2) {
    CQX_ScopedLock guard(&lock_);
    cached = BuildRowCache();
  }
  // Without a table the row goes straight through the transform, under the lock.
  if (!cached) {
    CQX_ScopedLock guard(&lock_);
    module->TranslateScanline(profile_->GetTransform(), destination, source, pixels);
    return;
  }
  // The cache is complete once built and never changes, so reading it needs no lock.
  for (int p = 0; p < pixels; ++p, destination += 3) {
    int index = 0;
    // Each byte drops to its level, and the levels form the same base-52 index BuildRowCache used;
    // bytes 10, 255, 0 give (2 * 52 + 51) * 52 + 0 = 8060.
    for (int c = 0; c < n; ++c) index = index * kCacheLevels + *source++ / kCacheStep;
    const uint8_t* rgb = row_cache_ + 3 * index;
    destination[0] = rgb[0];
    destination[1] = rgb[1];
    destination[2] = rgb[2];
  }
}
