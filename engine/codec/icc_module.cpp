/*
 * Wraps lcms2 for the codecs. It reads a profile's colour space and builds transforms from profile
 * bytes or from built-in gray and sRGB profiles. It applies them to one colour or to a scanline,
 * and converts CMYK to sRGB through a table where there is no profile. Every lcms2 profile, curve
 * and digest here is made in one process-wide context whose memory handler caps each block.
 * CCodec_IccModule caches profiles and transforms in two hash maps keyed by binary strings:
 * AcquireProfile gives each profile a 24-byte key that it also appends to the transform key, which
 * CreateCachedTransform completes with formats and parameters.
 */
#include "codec/icc_module.h"

#include <lcms2.h>
#include <lcms2_plugin.h>

#include <cstdio>
#include <cstring>

#include "base/geometry.h"
#include "base/memory_primitives.h"
#include "base/stream_interfaces.h"
#include "codec/cmyk_table.h"

namespace {

constexpr uint32_t kLabColorType = 10;

// The signature comes from the profile: any 32-bit value, not only those the enumeration names.
uint32_t SpaceCodeOf(uint32_t signature) {
  // Signatures with no case here, the multichannel ones included, all give kIccSpaceUnknown.
  switch (signature) {
    case uint32_t{cmsSigXYZData}: return kIccSpaceXyz;
    case uint32_t{cmsSigLabData}: return kIccSpaceLab;
    case uint32_t{cmsSigLuvData}: return kIccSpaceLuv;
    case uint32_t{cmsSigYCbCrData}: return kIccSpaceYcbr;
    case uint32_t{cmsSigYxyData}: return kIccSpaceYxy;
    case uint32_t{cmsSigHsvData}: return kIccSpaceHsv;
    case uint32_t{cmsSigHlsData}: return kIccSpaceHls;
    case uint32_t{cmsSigGrayData}: return kIccSpaceGray;
    case uint32_t{cmsSigRgbData}: return kIccSpaceRgb;
    case uint32_t{cmsSigCmykData}: return kIccSpaceCmyk;
    case uint32_t{cmsSigCmyData}: return kIccSpaceCmy;
    default: return kIccSpaceUnknown;
  }
}

// Stores the value's four bytes in the machine's own order; the keys built from it are only
// compared with one another.
void WriteWord(uint8_t* out, uint32_t value) { QX_MemCopy(out, &value, 4); }

// lcms2 sizes a table from the counts a profile claims and fills it only afterwards, so a few
// hundred bytes could make it clear hundreds of megabytes. Real tables, and the ones lcms2 builds
// for a transform, stay far below this.
constexpr cmsUInt32Number kLargestLcmsBlock = 64u << 20;

void* LcmsAllocate(cmsContext, cmsUInt32Number size) {
  // A request above 64 MiB returns null, so lcms2 sees an allocation failure and fails the profile
  // or transform. A zero-byte request asks for one byte, so success is never reported as null.
  if (size > kLargestLcmsBlock) return nullptr;
  return QX_Allocate(size ? size : 1, QX_ALLOC_QUIET);
}

void LcmsFree(cmsContext, void* pointer) {
  if (pointer) QX_Free(pointer, 0);
}

// Growth is capped the same way, so a table cannot pass the limit by being enlarged step by step.
void* LcmsReallocate(cmsContext, void* pointer, cmsUInt32Number size) {
  if (size > kLargestLcmsBlock) return nullptr;
  return QX_Reallocate(pointer, size ? size : 1, QX_ALLOC_QUIET);
}

// Every profile, curve and digest the codecs make lives in this context, and every transform in
// the context of its source profile: their memory comes from the engine's manager, bounded.
cmsContext IccContext() {
  // Built once, on the first call; C++ makes the initialisation of a function-local static run
  // once even when threads race on that call.
  static cmsPluginMemHandler handler = [] {
    cmsPluginMemHandler h{};
    h.base.Magic = cmsPluginMagicNumber;
    h.base.ExpectedVersion = LCMS_VERSION;
    h.base.Type = cmsPluginMemHandlerSig;
    h.MallocPtr = LcmsAllocate;
    h.FreePtr = LcmsFree;
    h.ReallocPtr = LcmsReallocate;
    return h;
  }();
  // Created once and never deleted; a failed creation is not retried.
  static const cmsContext context = cmsCreateContext(&handler, nullptr);
  return context;
}

}  // namespace

// The binary key of a cached transform: the keys of its profiles, then its parameters.
struct CCodec_IccModule::KeyBuilder {
  // 100 bytes: three 24-byte profile keys (source, destination, proofing) and the seven words
  // CreateCachedTransform appends. Add writes at length without a check, so appends must stay
  // within this size.
  uint8_t bytes[3 * 24 + 7 * 4];
  int length = 0;
  void Add(const uint8_t* data, int n) {
    QX_MemCopy(bytes + length, data, static_cast<QX_SIZE>(n));
    length += n;
  }
  void AddWord(uint32_t value) {
    uint8_t word[4];
    WriteWord(word, value);
    Add(word, 4);
  }
};

bool Codec_CheckProfileComponents(uint32_t color_space, int components, bool is_destination) {
  // Counts must be 1 to 15. As a destination, CMYK needs 4, gray 1 and RGB 3. As a source, CMYK
  // and RGB take any count in range and gray takes 1 or 2. Lab takes 3 or more in either role, and
  // every other space exactly 3.
  if (components < 1 || components > 15) return false;
  switch (color_space) {
    case cmsSigCmykData: return !is_destination || components == 4;
    case cmsSigGrayData: return is_destination ? components == 1 : components <= 2;
    case cmsSigLabData: return components >= 3;
    case cmsSigRgbData: return !is_destination || components == 3;
    default: return components == 3;
  }
}

uint32_t Codec_GetLcmsPixelFormat(uint32_t signature, uint32_t layout) {
  // For RGB the 0x400 bit is set when the layout is not reversed, the opposite of CMYK and most
  // multichannel spaces. MCH6 and the remaining spaces ignore the layout. An unlisted signature
  // gives 0, which callers treat as failure.
  const uint32_t swap = (layout & kIccLayoutReversed) ? 0x400 : 0;
  switch (signature) {
    case cmsSigCmyData: return 0x50019;
    case cmsSigCmykData: return 0x60021 + swap;
    case cmsSigGrayData: return 0x30009;
    case cmsSigHlsData: return 0xD0019;
    case cmsSigHsvData: return 0xC0019;
    case cmsSigLabData: return 0x4A0018;
    case cmsSigLuvData: return 0x80019;
    case cmsSigRgbData: return 0x40019 + (0x400 - swap);
    case cmsSigXYZData: return 0x9001A;
    case cmsSigYxyData: return 0xE001A;
    case cmsSigMCH5Data: return 0x130029 + swap;
    case cmsSigMCH6Data: return 0x140031;
    case cmsSigMCH7Data: return 0x150039 + swap;
    case cmsSigMCH8Data: return 0x160041 + swap;
    case cmsSigMCH9Data: return 0x170049 + swap;
    case cmsSigMCHAData: return 0x180051 + swap;
    case cmsSigMCHBData: return 0x190059 + swap;
    case cmsSigMCHCData: return 0x1A0061 + swap;
    case cmsSigYCbCrData: return 0x70019;
    default: return 0;
  }
}

bool Codec_Md5OfBuffer(const uint8_t* data, uint32_t size, uint8_t digest[16]) {
  // A null buffer fails. Size zero still allocates one byte and digests nothing; the copy is freed
  // on every path after allocation.
  if (!data) return false;
  // lcms2 digests from a buffer of its own; a copy keeps the caller's bytes out of its reach.
  auto* copy = static_cast<uint8_t*>(QX_Allocate(size ? size : 1, 1));
  if (!copy) return false;
  QX_MemCopy(copy, data, size);
  cmsHANDLE md5 = cmsMD5alloc(IccContext());
  if (!md5) {
    QX_Free(copy, 0);
    return false;
  }
  cmsMD5add(md5, copy, size);
  cmsProfileID id;
  cmsMD5finish(&id, md5);
  QX_MemCopy(digest, id.ID8, 16);
  QX_Free(copy, 0);
  return true;
}

void* Codec_CreateGrayProfile(double gamma) {
  cmsCIExyY white;
  if (!cmsWhitePointFromTemp(&white, 6504)) return nullptr;
  cmsToneCurve* curve = cmsBuildGamma(IccContext(), gamma);
  if (!curve) return nullptr;
  cmsHPROFILE profile = cmsCreateGrayProfileTHR(IccContext(), &white, curve);
  // The curve is freed whether or not the profile was made.
  cmsFreeToneCurve(curve);
  return profile;
}

CCodec_IccTransform* Codec_CreateIccTransform(const uint8_t* source, uint32_t source_size,
                                              int source_components, const uint8_t* destination,
                                              uint32_t destination_size, int destination_components,
                                              int intent, uint32_t source_flags,
                                              uint32_t destination_flags) {
  cmsHPROFILE src = cmsOpenProfileFromMemTHR(IccContext(), source, source_size);
  // A source that lcms2 cannot parse ends here with nothing else held.
  if (!src) return nullptr;
  cmsHPROFILE dst = nullptr;
  // Only no destination bytes with 3 components, as CreateTransformToSrgb passes, selects the
  // built-in sRGB profile. CreateTransformToCmyk passes 4 components, so it always opens the bytes
  // it is given.
  if (destination || destination_size || destination_components != 3)
    dst = cmsOpenProfileFromMemTHR(IccContext(), destination, destination_size);
  else dst = cmsCreate_sRGBProfileTHR(IccContext());
  CCodec_IccTransform* result = nullptr;
  if (dst) {
    // Profile bytes, not necessarily a value the enumeration names: kept as plain numbers.
    const uint32_t src_space = cmsGetColorSpace(src);
    const uint32_t dst_space = cmsGetColorSpace(dst);
    bool ok = Codec_CheckProfileComponents(src_space, source_components, false) &&
              Codec_CheckProfileComponents(dst_space, destination_components, true);
    const bool lab = src_space == uint32_t{cmsSigLabData};
    uint32_t src_format = 0;
    // BYTES_SH(0) is lcms2's double-precision encoding, which is why TranslateColor passes doubles
    // when lab_input is set. Other sources use one byte per channel.
    if (lab) {
      src_format = COLORSPACE_SH(PT_Lab) | CHANNELS_SH(source_components) | BYTES_SH(0);
    } else {
      src_format = CHANNELS_SH(source_components) | BYTES_SH(1);
      if (src_space == uint32_t{cmsSigRgbData} && (source_flags & kIccLayoutReversed))
        src_format |= 0x400;
    }
    uint32_t dst_format = 0;
    // Only CMYK, gray and RGB destinations get a format; any other clears ok, and no transform is
    // made.
    if (dst_space == cmsSigCmykData)
      dst_format = (destination_flags & kIccLayoutReversed) ? 0x60421 : 0x60021;
    else if (dst_space == cmsSigGrayData) dst_format = 0x30009;
    else if (dst_space == cmsSigRgbData) dst_format = 0x40419;
    else ok = false;
    if (ok) {
      cmsHTRANSFORM transform = cmsCreateTransform(src, src_format, dst, dst_format,
                                                   static_cast<cmsUInt32Number>(intent), 0);
      if (transform) {
        result = new CCodec_IccTransform;
        if (result) {
          result->transform = transform;
          result->source_components = source_components;
          result->destination_components = destination_components;
          result->lab_input = lab;
        } else {
          cmsDeleteTransform(transform);
        }
      }
    }
    // lcms2 lets profiles be closed once a transform exists, so both are closed on every path and
    // only the transform is kept.
    cmsCloseProfile(dst);
  }
  cmsCloseProfile(src);
  return result;
}

void Codec_CmykToSrgbBytes(uint8_t c, uint8_t m, uint8_t y, uint8_t k, uint8_t* red, uint8_t* green,
                           uint8_t* blue) {
  // One entry per thread: render threads converting at once must not see each other's halves.
  static thread_local bool cached = false;
  static thread_local uint32_t cached_key = 0;
  static thread_local uint8_t cached_rgb[3];
  // Packing the four inks into one word lets a repeated colour be detected with a single
  // comparison.
  const uint32_t key = static_cast<uint32_t>(c) << 24 | static_cast<uint32_t>(m) << 16 |
                       static_cast<uint32_t>(y) << 8 | k;
  if (!(cached && key == cached_key)) {
    // The table is a 9×9×9×9 grid of RGB triples: each step of k moves 3 bytes, of y 27, of m 243
    // and of c 2187.
    static const int kStride[4] = {2187, 243, 27, 3};
    const int inks[4] = {c, m, y, k};
    int nearest[4], neighbour[4], distance[4];
    // nearest is round(ink/32), 0 to 8, and neighbour is the other grid point bracketing the ink.
    // For c = 100: w = 25600, nearest 3, lower 3, neighbour 4, distance (25600 - 24576) × (3 - 4)
    // = -1024.
    for (int i = 0; i < 4; ++i) {
      const int w = inks[i] * 256;
      nearest[i] = (w + 4096) / 8192;
      const int lower = w / 8192;
      neighbour[i] = lower == nearest[i] ? lower + 1 : lower;
      distance[i] = (w - nearest[i] * 8192) * (nearest[i] - neighbour[i]);
    }
    int base = 0;
    for (int i = 0; i < 4; ++i) base += nearest[i] * kStride[i];
    for (int channel = 0; channel < 3; ++channel) {
      const int e = kCodecCmykTable[base + channel];
      int sum = e * 256;
      // For c = 100 the term is -1024 × (e - other) / 32 = 32 × (other - e). After the division by
      // 256 it moves the value an eighth of the way toward grid point 4, as 100/32 = 3.125
      // requires. At ink 255, nearest is 8 and neighbour 7, so no index passes the grid's end.
      for (int i = 0; i < 4; ++i) {
        const int other =
            kCodecCmykTable[base + (neighbour[i] - nearest[i]) * kStride[i] + channel];
        sum += distance[i] * (e - other) / 32;
      }
      const int value = sum / 256;
      cached_rgb[channel] = static_cast<uint8_t>(value < 0 ? 0 : (value > 255 ? 255 : value));
    }
    // The key is stored only after all three channels are written, so a hit always finds a
    // complete triple.
    cached_key = key;
    cached = true;
  }
  *red = cached_rgb[0];
  *green = cached_rgb[1];
  *blue = cached_rgb[2];
}

void Codec_CmykToSrgb(float c, float m, float y, float k, float* red, float* green, float* blue) {
  auto to_byte = [](float v) {
    const int n = QX_Round(v * 255);
    return static_cast<uint8_t>(n < 0 ? 0 : (n > 255 ? 255 : n));
  };
  uint8_t r, g, b;
  Codec_CmykToSrgbBytes(to_byte(c), to_byte(m), to_byte(y), to_byte(k), &r, &g, &b);
  *red = r / 255.0f;
  *green = g / 255.0f;
  *blue = b / 255.0f;
}

namespace {

// count rises with every cache hit; the destructor closes the profile whatever its count.
struct ProfileEntry {
  cmsHPROFILE profile;
  int count;
};

// record is the object callers receive. It holds the same transform handle, which the destructor
// deletes once through this entry.
struct TransformEntry {
  cmsHTRANSFORM transform;
  int count;
  CCodec_IccTransform* record;
};

}  // namespace

CCodec_IccModule::CCodec_IccModule() : transforms_(10), profiles_(10) {}

// Releases each entry's lcms2 objects and then the entry itself; RemoveAll afterwards drops the
// map's pointers to the freed entries.
CCodec_IccModule::~CCodec_IccModule() {
  QX_Position position = profiles_.GetStartPosition();
  while (position) {
    auto* entry = static_cast<ProfileEntry*>(profiles_.GetNextValue(position));
    if (!entry) continue;
    if (entry->profile) cmsCloseProfile(entry->profile);
    QX_Free(entry, 0);
  }
  position = transforms_.GetStartPosition();
  while (position) {
    auto* entry = static_cast<TransformEntry*>(transforms_.GetNextValue(position));
    if (!entry) continue;
    if (entry->transform) cmsDeleteTransform(entry->transform);
    // Cached records are owned by the map, so every pointer CreateCachedTransform returned stays
    // valid until this point.
    delete entry->record;
    QX_Free(entry, 0);
  }
  transforms_.RemoveAll();
  profiles_.RemoveAll();
}

uint32_t CCodec_IccModule::GetProfileColorSpaceFromStream(IQX_FileRead* file) {
  // Reads the whole file into a temporary buffer. It returns 0 for a null file, an empty or
  // negative size, or a failed allocation or read.
  if (!file) return 0;
  const int size = file->Size();
  if (size <= 0) return 0;
  auto* data = static_cast<uint8_t*>(QX_Allocate(static_cast<QX_SIZE>(size), 1));
  if (!data) return 0;
  uint32_t space = 0;
  if (file->ReadAt(data, 0, size)) space = GetProfileColorSpace(data, static_cast<uint32_t>(size));
  QX_Free(data, 0);
  return space;
}

uint32_t CCodec_IccModule::GetProfileColorSpace(const uint8_t* data, uint32_t size) {
  // 0 when lcms2 cannot parse the bytes; otherwise the module's code for the profile's space.
  cmsHPROFILE profile = cmsOpenProfileFromMemTHR(IccContext(), data, size);
  if (!profile) return 0;
  const uint32_t space = SpaceCodeOf(cmsGetColorSpace(profile));
  cmsCloseProfile(profile);
  return space;
}

void* CCodec_IccModule::AcquireProfile(const CCodec_IccProfileInfo* info, int role,
                                       KeyBuilder* transform_key) {
  // Key layout: word 0 is the colour space and word 1 is role × 256 + kind, so one profile in two
  // roles gets two entries (destination, kind 2: 258). Bytes 8 to 23 are the MD5 of the profile
  // bytes (kind 1) or of the gamma text (kind 2 gray). They stay zero otherwise, so all kind-2 RGB
  // requests share one sRGB entry.
  if (!info || info->source_kind == 0) return nullptr;
  uint8_t key[24] = {};
  WriteWord(key, info->color_space);
  WriteWord(key + 4, static_cast<uint32_t>(role * 256 + info->source_kind));
  if (info->source_kind == 1) {
    if (!Codec_Md5OfBuffer(info->data, info->size, key + 8)) return nullptr;
  } else if (info->source_kind == 2 && info->color_space == kIccSpaceGray) {
    // The gamma's text is the key, so values equal to six decimals share a profile.
    char text[400];
    // "%lf" prints six decimals, so 2.2 becomes "2.200000". The 400-byte buffer holds any double,
    // and the check rejects truncation.
    const int n = snprintf(text, sizeof(text), "%lf", info->gamma);
    if (n <= 0 || n >= static_cast<int>(sizeof(text))) return nullptr;
    if (!Codec_Md5OfBuffer(reinterpret_cast<const uint8_t*>(text), static_cast<uint32_t>(n),
                           key + 8))
      return nullptr;
  }
  // Appended before the lookup, so the transform key includes this profile whether it comes from
  // the cache or is opened now.
  transform_key->Add(key, 24);
  const CQX_ByteSpan span(key, 24);
  void* found = nullptr;
  if (profiles_.Lookup(span, found) && found) {
    auto* entry = static_cast<ProfileEntry*>(found);
    ++entry->count;
    return entry->profile;
  }
  cmsHPROFILE profile = nullptr;
  if (info->source_kind == 1) {
    profile = cmsOpenProfileFromMemTHR(IccContext(), info->data, info->size);
  } else if (info->source_kind == 2) {
    // Kind 2 with any other colour space leaves profile null, and the request fails.
    if (info->color_space == kIccSpaceGray) profile = Codec_CreateGrayProfile(info->gamma);
    else if (info->color_space == kIccSpaceRgb) profile = cmsCreate_sRGBProfileTHR(IccContext());
  }
  if (!profile) return nullptr;
  auto* entry = static_cast<ProfileEntry*>(QX_Allocate(sizeof(ProfileEntry), 1));
  if (!entry) {
    cmsCloseProfile(profile);
    return nullptr;
  }
  entry->profile = profile;
  entry->count = 1;
  profiles_[span] = entry;
  // Reading the entry back confirms the map stored it; if not, the entry and profile are released
  // here.
  if (!profiles_.Lookup(span, found) || found != entry) {
    // The map could not keep the entry; nothing else holds it.
    cmsCloseProfile(profile);
    QX_Free(entry, 0);
    return nullptr;
  }
  return profile;
}

CCodec_IccTransform* CCodec_IccModule::CreateCachedTransform(
    const CCodec_IccProfileInfo* source, const CCodec_IccProfileInfo* destination,
    const CCodec_IccProfileInfo* proofing, int intent, uint32_t flags, int proof_intent,
    uint32_t proof_flags) {
  // Two profile keys plus seven words make 76 bytes; a proofing key makes 100.
  KeyBuilder key;
  cmsHPROFILE src = AcquireProfile(source, 0, &key);
  if (!src) return nullptr;
  cmsHPROFILE dst = AcquireProfile(destination, 1, &key);
  if (!dst) return nullptr;
  const uint32_t src_format = Codec_GetLcmsPixelFormat(cmsGetColorSpace(src), source->layout);
  const uint32_t dst_format = Codec_GetLcmsPixelFormat(cmsGetColorSpace(dst), destination->layout);
  // A colour space with no lcms2 format ends here, before any transform key is looked up.
  if (!src_format || !dst_format) return nullptr;
  // A proofing info that cannot be acquired leaves proof null, and an ordinary transform is built.
  cmsHPROFILE proof = proofing ? AcquireProfile(proofing, 2, &key) : nullptr;
  key.AddWord(src_format);
  key.AddWord(dst_format);
  key.AddWord(static_cast<uint32_t>(intent));
  key.AddWord(flags);
  // The proof word keeps a transform with proofing apart from one without it when the other
  // parameters match.
  key.AddWord(proof ? 1 : 0);
  key.AddWord(static_cast<uint32_t>(proof_intent));
  key.AddWord(proof_flags);
  const CQX_ByteSpan span(key.bytes, key.length);
  void* found = nullptr;
  if (transforms_.Lookup(span, found) && found) {
    auto* entry = static_cast<TransformEntry*>(found);
    ++entry->count;
    return entry->record;
  }
  cmsHTRANSFORM transform =
      proof ? cmsCreateProofingTransform(src, src_format, dst, dst_format, proof,
                                         static_cast<cmsUInt32Number>(intent),
                                         static_cast<cmsUInt32Number>(proof_intent), proof_flags)
            : cmsCreateTransform(src, src_format, dst, dst_format,
                                 static_cast<cmsUInt32Number>(intent), flags);
  if (!transform) return nullptr;
  auto* record = new CCodec_IccTransform;
  auto* entry = static_cast<TransformEntry*>(QX_Allocate(sizeof(TransformEntry), 1));
  if (!record || !entry) {
    delete record;
    QX_Free(entry, 0);
    cmsDeleteTransform(transform);
    return nullptr;
  }
  record->transform = transform;
  // The component counts are read from bits 3 to 6 of each format, not from the caller's info.
  record->source_components = static_cast<int>((src_format >> 3) & 15);
  record->destination_components = static_cast<int>((dst_format >> 3) & 15);
  // lab_input comes from bits 16 to 20 of the caller's layout, not from the profile, so the layout
  // decides whether TranslateColor passes doubles.
  record->lab_input = ((source->layout >> 16) & 31) == kLabColorType;
  entry->transform = transform;
  entry->count = 1;
  entry->record = record;
  transforms_[span] = entry;
  // As for profiles, the entry is read back, and on a mismatch everything made here is released.
  if (!transforms_.Lookup(span, found) || found != entry) {
    cmsDeleteTransform(transform);
    delete record;
    QX_Free(entry, 0);
    return nullptr;
  }
  return record;
}

CCodec_IccTransform* CCodec_IccModule::CreateTransformToSrgb(const uint8_t* data, uint32_t size,
                                                             int components, int intent,
                                                             uint32_t flags) {
  // A null destination of size 0 with 3 components selects the built-in sRGB profile; destination
  // flags are 0.
  return Codec_CreateIccTransform(data, size, components, nullptr, 0, 3, intent, flags, 0);
}

CCodec_IccTransform* CCodec_IccModule::CreateTransformToCmyk(
    const uint8_t* source, uint32_t source_size, int components, const uint8_t* cmyk,
    uint32_t cmyk_size, int intent, uint32_t source_flags, uint32_t destination_flags) {
  return Codec_CreateIccTransform(source, source_size, components, cmyk, cmyk_size, 4, intent,
                                  source_flags, destination_flags);
}

void Codec_DestroyIccTransform(CCodec_IccTransform* transform) {
  if (!transform) return;
  // Deletes the lcms2 transform before the record that holds its handle.
  if (transform->transform) cmsDeleteTransform(transform->transform);
  delete transform;
}

void Codec_TranslateIccScanline(CCodec_IccTransform* transform, uint8_t* destination,
                                const uint8_t* source, int pixels) {
  // Does nothing for a null transform or a pixel count of zero or below. Both buffers must match
  // the formats fixed when the transform was made.
  if (!transform || !transform->transform || pixels <= 0) return;
  cmsDoTransform(transform->transform, source, destination, static_cast<cmsUInt32Number>(pixels));
}

void CCodec_IccModule::DestroyTransform(CCodec_IccTransform* transform) {
  Codec_DestroyIccTransform(transform);
}

void CCodec_IccModule::TranslateColor(CCodec_IccTransform* transform, const float* input,
                                      float* output) {
  if (!transform || !transform->transform) return;
  const int n = transform->source_components;
  // Room for any output format: up to 15 channels of up to 8 bytes.
  uint8_t out[16 * 8] = {};
  // Lab inputs go through as unscaled doubles; inputs above 16 components use a heap array, freed
  // straight after the call.
  if (transform->lab_input) {
    double local[16] = {};
    double* values = local;
    if (n > 16) {
      values = static_cast<double*>(QX_AllocateArray(static_cast<QX_SIZE>(n), sizeof(double), 1));
      if (!values) return;
    }
    for (int i = 0; i < n; ++i) values[i] = input[i];
    cmsDoTransform(transform->transform, values, out, 1);
    if (values != local) QX_Free(values, 0);
  } else {
    uint8_t in[16 * 8] = {};
    // Each component is clamped to [0, 1], scaled by 255 and truncated (0.5 gives 127, 1.0 gives
    // 255); only the first 16 are used.
    for (int i = 0; i < n && i < 16; ++i) {
      const float v = input[i] < 0 ? 0 : (input[i] > 1 ? 1 : input[i]);
      in[i] = static_cast<uint8_t>(v * 255);
    }
    cmsDoTransform(transform->transform, in, out, 1);
  }
  // Only 1, 3 and 4 output components are written; any other count leaves output untouched.
  switch (transform->destination_components) {
    case 1: output[0] = out[0] / 255.0f; break;
    case 3:
      // RGB output is read from bytes 2, 1, 0 in that order.
      output[0] = out[2] / 255.0f;
      output[1] = out[1] / 255.0f;
      output[2] = out[0] / 255.0f;
      break;
    case 4:
      for (int i = 0; i < 4; ++i) output[i] = out[i] / 255.0f;
      break;
    default: break;
  }
}

void CCodec_IccModule::TranslateScanline(CCodec_IccTransform* transform, uint8_t* destination,
                                         const uint8_t* source, int pixels) {
  Codec_TranslateIccScanline(transform, destination, source, pixels);
}
