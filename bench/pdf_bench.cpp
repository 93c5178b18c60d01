// Image rows of the page model's colour spaces beside lcms2 converting the same rows: DeviceCMYK
// (against a CMYK profile), an ICC-based RGB space (against the same profile) and an Indexed space
// (against an 8-bit gray profile, the nearest per-pixel work lcms2 does).
#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "codec/codec_module_manager.h"
#include "lcms_profiles.h"
#include "pdf/color_space.h"
#include "pdf/doc_resource_cache.h"
#include "pdf/module_manager.h"
#include "pdf/pdf_document.h"

namespace {

// kSide is both the width and the height, so each pass converts 2048 × 2048 = 4,194,304 pixels,
// and that is the count both sides report as items processed per iteration.
constexpr int kSide = 2048;  // a 4-megapixel image

// A CMYK profile from Debian's ghostscript package (in a folder named after its version); only
// lcms2 reads it here.
cmsHPROFILE OpenCmykProfile() {
  // The error_code overloads let a missing or unreadable directory end the loop without throwing.
  // The function then returns nullptr, which LcmsRows reports as a skipped run.
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/usr/share/ghostscript", error)) {
    const std::filesystem::path path = entry.path() / "iccprofiles" / "default_cmyk.icc";
    // The first version folder that holds the profile wins. The returned handle belongs to the
    // caller, and LcmsRows closes it when it finishes.
    if (std::filesystem::exists(path, error)) return cmsOpenProfileFromFile(path.c_str(), "r");
  }
  return nullptr;
}

// Fills kSide × kSide × components bytes from a fixed linear congruential sequence seeded with
// 12345, taking bits 16–23 of the state for each byte. Every run, and both sides of a pair with
// the same component count, therefore convert identical input.
std::vector<uint8_t> Pixels(int components) {
  std::vector<uint8_t> data(static_cast<size_t>(kSide) * kSide * components);
  uint32_t seed = 12345;
  for (uint8_t& v : data) {
    seed = seed * 1103515245 + 12345;
    v = static_cast<uint8_t>(seed >> 16);
  }
  return data;
}

// The page model as the application starts it, and one document for the spaces.
struct PageModel {
  // The order matters: the codec manager exists before the module manager is given it, and the
  // page module is installed before any document or colour space is made.
  PageModel() : codecs(CCodec_ModuleManager::Create()) {
    CPDF_ModuleManager::Create();
    CPDF_ModuleManager::Get()->SetCodecModule(codecs);
    CPDF_ModuleManager::Get()->InstallPageModule();
    document = new CPDF_Document();
  }
  // Teardown runs in reverse: first the document, then every array handed to Load, then the module
  // manager, and last the codec manager it was given.
  ~PageModel() {
    delete document;
    for (CPDF_Object* object : objects) CPDF_Object::Destroy(object);
    CPDF_ModuleManager::Destroy();
    CCodec_ModuleManager::Destroy(codecs);
  }
  // The array is recorded in objects so the destructor destroys it. The returned space comes from
  // the document, and a null result makes ConvertRows skip the run.
  CPDF_ColorSpace* Load(CPDF_ArrayObject* array) {
    objects.push_back(array);
    return document->LoadColorSpace(array, nullptr);
  }
  CCodec_ModuleManager* codecs;
  CPDF_Document* document = nullptr;
  std::vector<CPDF_Object*> objects;
};

// A function-local static is built on the first call and lives until program exit, so all the qx
// benchmarks share one set of managers and one document.
PageModel& Model() {
  static PageModel model;
  return model;
}

// The profile bytes are copied into a QX_Allocate buffer that is handed to the stream object. N =
// 3 declares three components, which matches the three-byte pixels IccRgb_qx feeds.
CPDF_ArrayObject* IccArray(const std::vector<uint8_t>& profile) {
  auto* bytes = static_cast<uint8_t*>(QX_Allocate(profile.size(), 0));
  std::memcpy(bytes, profile.data(), profile.size());
  CPDF_DictObject* dict = CPDF_DictObject::Create();
  dict->SetInteger("N", 3);
  auto* array = CPDF_ArrayObject::Create();
  array->Add(CPDF_NameObject::Create("ICCBased"));
  array->Add(CPDF_StreamObject::Create(bytes, static_cast<uint32_t>(profile.size()), dict));
  return array;
}

// The lookup has 256 entries of 3 bytes, and byte j of entry i is (3i + j) × 7 truncated to 8
// bits. For example, entry 1 is 21, 28, 35. A high value of 255 lets every one-byte source value
// select an entry.
CPDF_ArrayObject* IndexedArray() {
  std::vector<uint8_t> lookup(256 * 3);
  for (int i = 0; i < 256 * 3; ++i) lookup[i] = static_cast<uint8_t>(i * 7);
  auto* array = CPDF_ArrayObject::Create();
  array->Add(CPDF_NameObject::Create("Indexed"));
  array->Add(CPDF_NameObject::Create("DeviceRGB"));
  array->Add(CPDF_NumberObject::Create(255));
  array->Add(CPDF_StringObject::Create(CQX_ByteStr(lookup.data(), 256 * 3), true));
  return array;
}

// Each of the kSide source rows starts at y × kSide × components and is converted into the same
// three-byte-per-pixel row buffer, so only the last row's output survives. DoNotOptimize keeps
// those writes from being dropped.
void ConvertRows(benchmark::State& state, CPDF_ColorSpace* space, int components) {
  if (!space) {
    state.SkipWithError("no colour space");
    return;
  }
  const std::vector<uint8_t> source = Pixels(components);
  std::vector<uint8_t> row(kSide * 3);
  for (auto _ : state) {
    for (int y = 0; y < kSide; ++y) {
      space->ConvertImageRow(row.data(),
                             source.data() + static_cast<size_t>(y) * kSide * components, kSide,
                             kSide, kSide, false);
    }
    benchmark::DoNotOptimize(row.data());
  }
  state.SetItemsProcessed(state.iterations() * kSide * kSide);
}

// The transform runs from the input profile to sRGB in 8-bit BGR order, three bytes per pixel like
// ConvertRows' output. It is built outside the timed loop. The function takes ownership of input
// and closes it along with the sRGB profile after the loop.
void LcmsRows(benchmark::State& state, cmsHPROFILE input, cmsUInt32Number format, int components) {
  if (!input) {
    state.SkipWithError("no profile");
    return;
  }
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHTRANSFORM transform =
      cmsCreateTransform(input, format, srgb, TYPE_BGR_8, INTENT_PERCEPTUAL, 0);
  const std::vector<uint8_t> source = Pixels(components);
  std::vector<uint8_t> row(kSide * 3);
  for (auto _ : state) {
    for (int y = 0; y < kSide; ++y) {
      cmsDoTransform(transform, source.data() + static_cast<size_t>(y) * kSide * components,
                     row.data(), kSide);
    }
    benchmark::DoNotOptimize(row.data());
  }
  cmsDeleteTransform(transform);
  cmsCloseProfile(srgb);
  cmsCloseProfile(input);
  state.SetItemsProcessed(state.iterations() * kSide * kSide);
}

// Model() is called only so the managers exist before the stock space is fetched. The stock space
// itself needs no document.
void Cmyk_qx(benchmark::State& state) {
  Model();
  ConvertRows(state, CPDF_ColorSpace::StockSpace(PDFCS_DEVICECMYK), 4);
}
void Cmyk_peer(benchmark::State& state) { LcmsRows(state, OpenCmykProfile(), TYPE_CMYK_8, 4); }
void IccRgb_qx(benchmark::State& state) {
  // Each time the framework calls this function, a new array is loaded into the shared model.
  // These arrays accumulate in objects until exit.
  ConvertRows(state, Model().Load(IccArray(RgbProfile())), 3);
}
void IccRgb_peer(benchmark::State& state) {
  // The profile vector stays alive for the whole LcmsRows call, since lcms2 opens the profile from
  // this memory.
  const std::vector<uint8_t> profile = RgbProfile();
  LcmsRows(state,
           cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size())),
           TYPE_RGB_8, 3);
}
void Indexed_qx(benchmark::State& state) { ConvertRows(state, Model().Load(IndexedArray()), 1); }
void Indexed_peer(benchmark::State& state) { LcmsRows(state, OpenGrayProfile(), TYPE_GRAY_8, 1); }

}  // namespace

// The qx and peer benchmarks of each area share a name prefix, so they list side by side.
// Milliseconds are used because one iteration converts a whole image.
BENCHMARK(Cmyk_qx)->Name("DeviceCmykRows/qx/4M")->Unit(benchmark::kMillisecond);
BENCHMARK(Cmyk_peer)->Name("DeviceCmykRows/peer/4M")->Unit(benchmark::kMillisecond);
BENCHMARK(IccRgb_qx)->Name("IccRgbRows/qx/4M")->Unit(benchmark::kMillisecond);
BENCHMARK(IccRgb_peer)->Name("IccRgbRows/peer/4M")->Unit(benchmark::kMillisecond);
BENCHMARK(Indexed_qx)->Name("IndexedRows/qx/4M")->Unit(benchmark::kMillisecond);
BENCHMARK(Indexed_peer)->Name("IndexedRows/peer/4M")->Unit(benchmark::kMillisecond);
