// ICC profiles made by lcms2 for the colour-space tests and benchmarks.
#ifndef PDF_TESTS_LCMS_PROFILES_H_
#define PDF_TESTS_LCMS_PROFILES_H_

#include <lcms2.h>

#include <cstdint>
#include <vector>

// The bytes of the profile, which is closed.
inline std::vector<uint8_t> ProfileBytes(cmsHPROFILE profile) {
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(profile, nullptr, &size);
  std::vector<uint8_t> bytes(size);
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsCloseProfile(profile);
  return bytes;
}

// An RGB space unlike sRGB: wide green primary, gamma 1.8.
inline std::vector<uint8_t> RgbProfile() {
  cmsCIExyY white = {0.3127, 0.3290, 1.0};
  cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
  cmsToneCurve* curve = cmsBuildGamma(nullptr, 1.8);
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsFreeToneCurve(curve);
  return ProfileBytes(profile);
}

// Gray with gamma 2.2 under D50.
inline cmsHPROFILE OpenGrayProfile() {
  cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
  cmsHPROFILE profile = cmsCreateGrayProfile(cmsD50_xyY(), curve);
  cmsFreeToneCurve(curve);
  return profile;
}

#endif  // PDF_TESTS_LCMS_PROFILES_H_
