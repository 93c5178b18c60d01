/*
 * Converts colour components to RGB for the base and device colour spaces, one colour or one image
 * row at a time, and builds spaces from PDF objects. CreateFromObject maps a name, or a
 * one-element array, to a stock space owned by the page module. Otherwise it makes a space from
 * the array's family name and lets it load itself under a thread-local nesting guard that refuses
 * loops. Discard deletes only spaces that are not stock. Device CMYK conversion reads the
 * std_conversion_ counter under the space's lock: a positive count picks plain subtraction, zero
 * picks the codec's CMYK conversion.
 */
#include "pdf/color_space.h"

#include <cmath>
#include <cstring>

#include "codec/icc_module.h"
#include "pdf/cie_color_spaces.h"
#include "pdf/icc_color_space.h"
#include "pdf/module_manager.h"
#include "pdf/special_color_spaces.h"

namespace {

// Per-thread stack of the colour-space objects under construction, with one flag per level that is
// set once that level is found on a loop; depth counts the live levels.
struct NestingStack {
  const CPDF_Object* objects[CPDF_ColorSpaceNesting::kMaxDepth];
  bool on_loop[CPDF_ColorSpaceNesting::kMaxDepth];
  int depth;
};
thread_local NestingStack t_nesting = {};

// Component count that the base image-row conversion keeps on the stack; wider spaces allocate a
// heap buffer instead.
constexpr int kLocalComponents = 16;

// NaN, which functions and hostile numbers can produce, becomes 0.
float Clamp01(float v) { return v > 0 ? (v < 1 ? v : 1) : 0; }

// Sum of two bytes, saturated at 255: 200 + 100 gives 255.
uint8_t MinByte(int a, int b) { return static_cast<uint8_t>(a + b > 255 ? 255 : a + b); }

// The sRGB transfer curve sampled at i / 1023 below 192 and at (i - 144) / 255 above.
struct SrgbTable {
  // Steps are finer near zero, where the curve is steepest. Index 191 samples 191/1023, and index
  // 192 samples 48/255, almost the same value, so the two halves meet; the last index, 399,
  // samples exactly 1.
  uint8_t entries[400];
  SrgbTable() {
    for (int i = 0; i < 400; ++i) {
      const double v = i < 192 ? i / 1023.0 : (i - 144) / 255.0;
      const double s = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
      entries[i] = static_cast<uint8_t>(std::lround(255 * s));
    }
  }
};

// Expects v already clamped to 0..1. Below 192/1023 the index is used directly; above it, the
// index is quartered and offset. For example, v = 0.5 gives i = 511 and entry 144 + 127 = 271,
// which samples 127/255.
float EncodeSrgb(float v) {
  static const SrgbTable table;
  const int i = static_cast<int>(v * 1023);
  int entry = 0;
  if (i < 0) {
    entry = table.entries[0];
  } else if (i < 192) {
    entry = table.entries[i];
  } else {
    entry = table.entries[144 + i / 4];
  }
  return entry / 255.0f;
}

}  // namespace

// Searches the whole stack for the object. On a hit, the level where it was first entered and
// every level above it are flagged, so each space on the loop fails when its own guard checks
// OnLoop.
CPDF_ColorSpaceNesting::CPDF_ColorSpaceNesting(const CPDF_Object* object) {
  NestingStack& stack = t_nesting;
  for (int i = 0; i < stack.depth; ++i) {
    if (stack.objects[i] != object) continue;
    for (int j = i; j < stack.depth; ++j) stack.on_loop[j] = true;
    refused_ = true;
    return;
  }
  if (stack.depth >= kMaxDepth) {
    // Too deep to tell: everything still being built fails.
    for (int j = 0; j < stack.depth; ++j) stack.on_loop[j] = true;
    refused_ = true;
    return;
  }
  stack.objects[stack.depth] = object;
  stack.on_loop[stack.depth] = false;
  ++stack.depth;
  pushed_ = true;
}

// Only a guard that pushed pops, so guards must be destroyed in the reverse order of their
// construction, as scoped locals are.
CPDF_ColorSpaceNesting::~CPDF_ColorSpaceNesting() {
  if (pushed_) --t_nesting.depth;
}

// Reads the top level, which is this guard's own only once all guards nested inside it are gone.
bool CPDF_ColorSpaceNesting::OnLoop() const {
  return refused_ || (pushed_ && t_nesting.on_loop[t_nesting.depth - 1]);
}

// Truncates rather than rounds: 0.999 gives 254.
uint8_t PDF_UnitToByte(float v) { return static_cast<uint8_t>(static_cast<int>(Clamp01(v) * 255)); }

// All three bytes of a pixel are read before any is written, which is what lets source and
// destination coincide.
void PDF_SwapRedBlue(uint8_t* destination, const uint8_t* source, int pixels) {
  for (int p = 0; p < pixels; ++p, source += 3, destination += 3) {
    const uint8_t red = source[0], green = source[1], blue = source[2];
    destination[0] = blue;
    destination[1] = green;
    destination[2] = red;
  }
}

// Linear RGB is clamped before the transfer curve, so a channel outside the gamut is cut to the
// nearest bound.
void PDF_XYZToSRGB(float x, float y, float z, float& r, float& g, float& b) {
  const float lr = 3.241f * x - 1.5374f * y - 0.4986f * z;
  const float lg = -0.9692f * x + 1.876f * y + 0.0416f * z;
  const float lb = 0.0556f * x - 0.204f * y + 1.057f * z;
  r = EncodeSrgb(Clamp01(lr));
  g = EncodeSrgb(Clamp01(lg));
  b = EncodeSrgb(Clamp01(lb));
}

CPDF_ColorSpace::~CPDF_ColorSpace() { QX_MutexDestroy(&lock_); }

// Every component defaults to 0 in the range 0..1 unless a subclass overrides this.
void CPDF_ColorSpace::DefaultComponentValue(int index, float& value, float& minimum,
                                            float& maximum) const {
  (void)index;
  value = 0;
  minimum = 0;
  maximum = 1;
}

// A base space cannot take RGB in, so callers always get false.
bool CPDF_ColorSpace::FromRGB(float* components, float r, float g, float b) const {
  (void)components;
  (void)r;
  (void)g;
  (void)b;
  return false;
}

// Each source byte becomes one component: an indexed space keeps the raw byte as its index, and
// other spaces scale it to 0..1. Pixels are converted one by one through ToRGB, so this works for
// any subclass at the cost of one virtual call per pixel.
void CPDF_ColorSpace::ConvertImageRow(uint8_t* destination, const uint8_t* source, int pixels,
                                      int width, int height, bool mask) const {
  (void)width;
  (void)height;
  (void)mask;
  const int n = components_;
  if (n <= 0 || pixels <= 0) return;
  float local[kLocalComponents];
  float* values = local;
  if (n > kLocalComponents) {
    // If this allocation fails, the destination row is left untouched.
    values = static_cast<float*>(QX_AllocateArray(n, sizeof(float), QX_ALLOC_QUIET));
    if (!values) return;
  }
  const bool indexed = family_ == PDFCS_INDEXED;
  // A pattern space reads its components from a pattern value, never from a bare array.
  CPDF_PatternValue pattern_value = {};
  const bool pattern = family_ == PDFCS_PATTERN;
  float r = 0, g = 0, b = 0;
  for (int p = 0; p < pixels; ++p) {
    for (int c = 0; c < n; ++c) {
      const uint8_t byte = *source++;
      values[c] = indexed ? byte : byte / 255.0f;
      // Only the first kPdfMaxPatternComponents components reach the pattern value; any beyond
      // that are dropped.
      if (pattern && c < kPdfMaxPatternComponents) pattern_value.components[c] = values[c];
    }
    // A colour that does not convert keeps the previous pixel's value.
    ToRGB(pattern ? reinterpret_cast<const float*>(&pattern_value) : values, r, g, b);
    *destination++ = PDF_UnitToByte(b);
    *destination++ = PDF_UnitToByte(g);
    *destination++ = PDF_UnitToByte(r);
  }
  if (values != local) QX_Free(values, 0);
}

// A counter, not a flag: each enable needs a matching disable, and extra disables stop at zero.
// Always returns true.
bool CPDF_ColorSpace::SetStdConversion(bool enable) {
  CQX_ScopedLock guard(&lock_);
  if (enable) {
    ++std_conversion_;
  } else if (std_conversion_ > 0) {
    --std_conversion_;
  }
  return true;
}

// The base accepts any array without reading it; subclasses parse their parameters here.
bool CPDF_ColorSpace::LoadFromArray(CPDF_Document* document, CPDF_ArrayObject* array) {
  (void)document;
  (void)array;
  return true;
}

// Spaces without a CMYK form keep these.
bool CPDF_ColorSpace::ToCMYK(const float*, float&, float&, float&, float&) const { return false; }

bool CPDF_ColorSpace::FromCMYK(float*, float, float, float, float) const { return false; }

// A pattern colour is stored as a whole pattern value. Other spaces store one float per component,
// and a space without components has no buffer.
int CPDF_ColorSpace::GetBufSize() const {
  if (family_ == PDFCS_PATTERN) return static_cast<int>(sizeof(CPDF_PatternValue));
  return components_ > 0 ? components_ * static_cast<int>(sizeof(float)) : 0;
}

// Zero-filled buffer of GetBufSize bytes; null when that size is zero or the allocation fails.
float* CPDF_ColorSpace::CreateBuf() const {
  const int size = GetBufSize();
  if (size <= 0) return nullptr;
  void* buffer = QX_Allocate(size, QX_ALLOC_QUIET);
  if (buffer) std::memset(buffer, 0, size);
  return static_cast<float*>(buffer);
}

// Pattern buffers are left alone. Every other buffer gets each component's default from
// DefaultComponentValue, and the range it reports is discarded.
void CPDF_ColorSpace::GetDefaultColor(float* buffer) const {
  if (!buffer || family_ == PDFCS_PATTERN) return;
  for (int i = 0; i < components_; ++i) {
    float minimum = 0, maximum = 0;
    DefaultComponentValue(i, buffer[i], minimum, maximum);
  }
}

// Stock spaces belong to the page module; null when there is no module manager or no page module.
CPDF_ColorSpace* CPDF_ColorSpace::StockSpace(int family) {
  CPDF_ModuleManager* manager = CPDF_ModuleManager::Get();
  CPDF_PageModuleDef* module = manager ? manager->GetPageModule() : nullptr;
  return module ? module->GetStockColorSpace(family) : nullptr;
}

// Accepts the full device names and their inline-image abbreviations; any other name gives null.
CPDF_ColorSpace* CPDF_ColorSpace::StockSpaceByName(const CQX_ByteSpan& name) {
  if (name == "DeviceRGB" || name == "RGB") return StockSpace(PDFCS_DEVICERGB);
  if (name == "DeviceGray" || name == "G") return StockSpace(PDFCS_DEVICEGRAY);
  if (name == "DeviceCMYK" || name == "CMYK") return StockSpace(PDFCS_DEVICECMYK);
  if (name == "Pattern") return StockSpace(PDFCS_PATTERN);
  return nullptr;
}

namespace {

// Packs four bytes big-endian, the same layout TagAt produces, so family names can be switched on
// their first four bytes.
constexpr QX_DWORD Tag(char a, char b, char c, char d) {
  return (static_cast<QX_DWORD>(static_cast<uint8_t>(a)) << 24) |
         (static_cast<QX_DWORD>(static_cast<uint8_t>(b)) << 16) |
         (static_cast<QX_DWORD>(static_cast<uint8_t>(c)) << 8) | static_cast<uint8_t>(d);
}

CPDF_ColorSpace* NewSpaceForFamily(const CQX_ByteSpan& name) {
  if (name == "I") return new CPDF_IndexedCS();
  switch (name.TagAt(0)) {
    case Tag('C', 'a', 'l', 'G'): return new CPDF_CalGray();
    case Tag('C', 'a', 'l', 'R'): return new CPDF_CalRGB();
    case Tag('L', 'a', 'b', 0): return new CPDF_LabCS();
    case Tag('I', 'C', 'C', 'B'): return new CPDF_ICCBasedCS();
    case Tag('I', 'n', 'd', 'e'): return new CPDF_IndexedCS();
    case Tag('S', 'e', 'p', 'a'): return new CPDF_SeparationCS();
    case Tag('D', 'e', 'v', 'i'): return new CPDF_DeviceNCS();
    case Tag('P', 'a', 't', 't'): return new CPDF_PatternCS();
    default: return nullptr;
  }
}

}  // namespace

CPDF_ColorSpace* CPDF_ColorSpace::CreateFromObject(CPDF_Document* document, CPDF_Object* object) {
  if (!object) return nullptr;
  switch (object->GetType()) {
    case PDFOBJ_NAME: return StockSpaceByName(CPDF_Object::GetStringView(object));
    // For a stream, the first dictionary value that names a stock space decides the result; keys
    // are not checked.
    case PDFOBJ_STREAM: {
      const CPDF_DictObject* dict = CPDF_Object::GetDict(object);
      if (!dict) return nullptr;
      QX_Position position = dict->FirstPosition();
      while (position) {
        CQX_ByteStr key;
        CPDF_Object* value = dict->NextEntry(position, key);
        if (!value || value->GetType() != PDFOBJ_NAME) continue;
        CPDF_ColorSpace* space = StockSpaceByName(CPDF_Object::GetStringView(value));
        if (space) return space;
      }
      return nullptr;
    }
    case PDFOBJ_ARRAY: break;
    default: return nullptr;
  }
  auto* array = static_cast<CPDF_ArrayObject*>(object);
  // An empty array is no space, and a one-element array is read as a bare name.
  if (array->GetCount() == 0) return nullptr;
  const CQX_ByteStr family = array->GetString(0);
  if (array->GetCount() == 1) return StockSpaceByName(family);
  // The guard stays on the thread's stack while LoadFromArray builds bases and alternates, which
  // come back through this function for their own arrays.
  CPDF_ColorSpaceNesting nesting(array);
  if (nesting.Refused()) return nullptr;
  CPDF_ColorSpace* space = NewSpaceForFamily(family);
  if (!space) return nullptr;
  space->document_ = document;
  space->array_ = array;
  // Even when loading succeeds, a loop found through a nested space discards this space too.
  if (!space->LoadFromArray(document, array) || nesting.OnLoop()) {
    Discard(space);
    return nullptr;
  }
  return space;
}

// The space is compared against each stock family's stock space, so a stock space is never deleted
// through here.
void CPDF_ColorSpace::Discard(CPDF_ColorSpace* space) {
  if (!space) return;
  const int stock_families[] = {PDFCS_DEVICERGB, PDFCS_DEVICEGRAY, PDFCS_DEVICECMYK, PDFCS_PATTERN};
  for (int family : stock_families) {
    if (space == StockSpace(family)) return;
  }
  delete space;
}

// RGB has three components, CMYK four, and every other family one.
CPDF_DeviceCS::CPDF_DeviceCS(int family)
    : CPDF_ColorSpace(family,
                      family == PDFCS_DEVICERGB ? 3 : (family == PDFCS_DEVICECMYK ? 4 : 1)) {}

bool CPDF_DeviceCS::ToRGB(const float* components, float& r, float& g, float& b) const {
  switch (family_) {
    case PDFCS_DEVICERGB:
      r = Clamp01(components[0]);
      g = Clamp01(components[1]);
      b = Clamp01(components[2]);
      return true;
    case PDFCS_DEVICEGRAY: r = g = b = Clamp01(components[0]); return true;
    case PDFCS_DEVICECMYK: {
      CQX_ScopedLock guard(&lock_);
      // Example with a positive counter: c = 0.2 and k = 0.9 give r = 1 - min(1, 1.1) = 0.
      const float c = components[0], m = components[1], y = components[2], k = components[3];
      if (std_conversion_ > 0) {
        r = 1 - (c + k > 1 ? 1 : c + k);
        g = 1 - (m + k > 1 ? 1 : m + k);
        b = 1 - (y + k > 1 ? 1 : y + k);
      } else {
        Codec_CmykToSrgb(c, m, y, k, &r, &g, &b);
      }
      return true;
    }
    default: r = g = b = 0; return false;
  }
}

// Gray accepts only neutral colours. For CMYK, c, m and y are the complements of r, g and b, and k
// is their minimum: (1, 0.5, 0) gives c = 0, m = 0.5, y = 1, k = 0.
bool CPDF_DeviceCS::FromRGB(float* components, float r, float g, float b) const {
  switch (family_) {
    case PDFCS_DEVICERGB:
      components[0] = r;
      components[1] = g;
      components[2] = b;
      return true;
    case PDFCS_DEVICEGRAY:
      if (r != g || r != b) return false;
      components[0] = r;
      return true;
    case PDFCS_DEVICECMYK: {
      const float c = 1 - r, m = 1 - g, y = 1 - b;
      float k = c < m ? c : m;
      if (y < k) k = y;
      components[0] = c;
      components[1] = m;
      components[2] = y;
      components[3] = k;
      return true;
    }
    default: return false;
  }
}

// Only DeviceCMYK reports its components as CMYK; they are copied without clamping.
bool CPDF_DeviceCS::ToCMYK(const float* components, float& c, float& m, float& y, float& k) const {
  if (family_ != PDFCS_DEVICECMYK) return false;
  c = components[0];
  m = components[1];
  y = components[2];
  k = components[3];
  return true;
}

// RGB goes through the codec conversion, CMYK copies unchanged, and gray or any other family
// refuses.
bool CPDF_DeviceCS::FromCMYK(float* components, float c, float m, float y, float k) const {
  if (family_ == PDFCS_DEVICERGB) {
    Codec_CmykToSrgb(c, m, y, k, &components[0], &components[1], &components[2]);
    return true;
  }
  if (family_ == PDFCS_DEVICECMYK) {
    components[0] = c;
    components[1] = m;
    components[2] = y;
    components[3] = k;
    return true;
  }
  return false;
}

void CPDF_DeviceCS::ConvertImageRow(uint8_t* destination, const uint8_t* source, int pixels,
                                    int width, int height, bool mask) const {
  (void)width;
  (void)height;
  if (pixels <= 0) return;
  // With mask set, each CMYK byte becomes its inverse scaled by the inverse black: c = 0 and k =
  // 51 give 255 * 204 / 255 = 204.
  if (mask && family_ == PDFCS_DEVICECMYK) {
    for (int p = 0; p < pixels; ++p, source += 4, destination += 3) {
      const int k = 255 - source[3];
      const uint8_t c0 = source[0], c1 = source[1], c2 = source[2];
      destination[0] = static_cast<uint8_t>((255 - c0) * k / 255);
      destination[1] = static_cast<uint8_t>((255 - c1) * k / 255);
      destination[2] = static_cast<uint8_t>((255 - c2) * k / 255);
    }
    return;
  }
  switch (family_) {
    case PDFCS_DEVICERGB: PDF_SwapRedBlue(destination, source, pixels); return;
    case PDFCS_DEVICEGRAY:
      // Backwards, so that a row converted in place is not overwritten before it is read.
      for (int p = pixels - 1; p >= 0; --p) {
        const uint8_t v = source[p];
        destination[3 * p] = destination[3 * p + 1] = destination[3 * p + 2] = v;
      }
      return;
    case PDFCS_DEVICECMYK:
      for (int p = 0; p < pixels; ++p, source += 4, destination += 3) {
        // The codec's CMYK path keeps a one-entry cache that the lock guards.
        CQX_ScopedLock guard(&lock_);
        // With a positive counter, each channel is 255 minus its ink plus black, capped. For blue,
        // y = 100 and k = 200 give 255 - 255 = 0.
        if (std_conversion_ > 0) {
          destination[0] = static_cast<uint8_t>(255 - MinByte(source[2], source[3]));
          destination[1] = static_cast<uint8_t>(255 - MinByte(source[1], source[3]));
          destination[2] = static_cast<uint8_t>(255 - MinByte(source[0], source[3]));
        } else {
          // The codec writes red, green and blue into destination bytes 2, 1 and 0, which gives
          // the blue-first row layout.
          Codec_CmykToSrgbBytes(source[0], source[1], source[2], source[3], &destination[2],
                                &destination[1], &destination[0]);
        }
      }
      return;
    default: return;
  }
}
