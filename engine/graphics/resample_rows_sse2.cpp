// The resampler's row members on 128-bit vectors. Weights are 16.16 numbers of up to 31 bits and
// the multiplier takes 16-bit lanes, so each weight w goes in as w >> 15 and w & 0x7FFF: the two
// products, the first shifted back by 15, add up to exactly the plain member's sum.
#include "graphics/resample_rows.h"

#if defined(__SSE2__)

#include <emmintrin.h>

#include <algorithm>
#include <cstring>

namespace {

// Two taps' weights as the 16-bit pairs the multiplier takes: high parts and low parts.
struct TapPair {
  __m128i high;
  __m128i low;
};

// Weights w[0] and w[1], both within their entry.
inline TapPair PairAt(const int* w) {
  const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(w));
  const __m128i high = _mm_packs_epi32(_mm_srai_epi32(v, 15), v);
  const __m128i low = _mm_packs_epi32(_mm_and_si128(v, _mm_set1_epi32(0x7FFF)), v);
  return {_mm_shuffle_epi32(high, 0), _mm_shuffle_epi32(low, 0)};
}

// A last odd tap, paired with a weight of 0.
inline TapPair LonePair(int w) {
  return {_mm_set1_epi32((w >> 15) & 0xFFFF), _mm_set1_epi32(w & 0x7FFF)};
}

// 32-bit sums of interleaved 16-bit byte pairs (a, b) times the pair's weights.
inline __m128i Weigh(__m128i pairs, const TapPair& w) {
  return _mm_add_epi32(_mm_slli_epi32(_mm_madd_epi16(pairs, w.high), 15),
                       _mm_madd_epi16(pairs, w.low));
}

// Sums to bytes as the plain members clamp them: below 0 gives 0, 0xFF0000 and above 255.
inline __m128i SumBytes(__m128i s0, __m128i s1, __m128i s2, __m128i s3) {
  const __m128i low = _mm_packs_epi32(_mm_srai_epi32(s0, 16), _mm_srai_epi32(s1, 16));
  const __m128i high = _mm_packs_epi32(_mm_srai_epi32(s2, 16), _mm_srai_epi32(s3, 16));
  return _mm_packus_epi16(low, high);
}

inline __m128i Load4(const uint8_t* p) {
  int value;
  std::memcpy(&value, p, 4);
  return _mm_cvtsi32_si128(value);
}

// One destination pixel of kStep bytes from the taps of `e`: each pair of taps is read as two
// 4-byte loads interleaved, so that the multiplier adds the pair's bytes of each channel.
template <int kStep>
inline __m128i HorzPixel(const QX_ResampleEntry* e, const uint8_t* src, int taps) {
  const __m128i zero = _mm_setzero_si128();
  const uint8_t* pixel = src + static_cast<size_t>(e->start) * kStep;
  __m128i sum = zero;
  int t = 0;
  for (; t + 1 < taps; t += 2) {
    const __m128i a = Load4(pixel + t * kStep);
    const __m128i b = Load4(pixel + (t + 1) * kStep);
    const __m128i pairs = _mm_unpacklo_epi8(_mm_unpacklo_epi8(a, b), zero);
    sum = _mm_add_epi32(sum, Weigh(pairs, PairAt(e->weights + t)));
  }
  if (t < taps) {
    const __m128i a = Load4(pixel + t * kStep);
    const __m128i pairs = _mm_unpacklo_epi8(_mm_unpacklo_epi8(a, a), zero);
    sum = _mm_add_epi32(sum, Weigh(pairs, LonePair(e->weights[t])));
  }
  return SumBytes(sum, sum, sum, sum);
}

// Three- and four-byte pixels. A three-byte pixel is read and written four bytes at a time:
// columns whose last tap would read past `src_bytes`, and the row's last column, whose fourth
// byte lies past the row, go through the plain member.
template <int kStep>
void HorzRow(const CQX_ResampleWeights& table, int left, int right, const uint8_t* src,
             size_t src_bytes, uint8_t* dest) {
  const QX_ResampleHorzRow plain = QX_PlainResampleRowMembers().horz[kStep == 3 ? 1 : 2];
  const int64_t readable = src_bytes < 4 ? -1 : static_cast<int64_t>((src_bytes - 4) / kStep);
  const int last = kStep == 4 ? right : std::max(left, right - 1);
  for (int col = left; col < last; ++col) {
    const QX_ResampleEntry* e = table.GetEntry(col);
    const int taps = e->end - e->start + 1;
    uint8_t* out = dest + static_cast<size_t>(col - left) * kStep;
    if (taps <= 0 || e->end > readable) {
      plain(table, col, col + 1, src, src_bytes, out);
      continue;
    }
    const int bytes = _mm_cvtsi128_si32(HorzPixel<kStep>(e, src, taps));
    std::memcpy(out, &bytes, 4);
  }
  if (last < right)
    plain(table, last, right, src, src_bytes, dest + static_cast<size_t>(last - left) * kStep);
}

void VertRow(const QX_ResampleEntry& entry, const uint8_t* first_row, size_t pitch, int bytes,
             uint8_t* dest) {
  const int taps = entry.end - entry.start + 1;
  const __m128i zero = _mm_setzero_si128();
  // The weights of up to kKeptPairs pairs of taps are made once for the whole row.
  constexpr int kKeptPairs = 4;
  TapPair kept[kKeptPairs];
  for (int t = 0; t < taps && t < 2 * kKeptPairs; t += 2)
    kept[t / 2] = t + 1 < taps ? PairAt(entry.weights + t) : LonePair(entry.weights[t]);
  int i = 0;
  if (taps > 0) {
    for (; i + 16 <= bytes; i += 16) {
      __m128i s0 = zero, s1 = zero, s2 = zero, s3 = zero;
      for (int t = 0; t < taps; t += 2) {
        // An odd last tap pairs with itself at weight 0.
        const bool single = t + 1 == taps;
        const TapPair w = t < 2 * kKeptPairs ? kept[t / 2]
                          : single           ? LonePair(entry.weights[t])
                                             : PairAt(entry.weights + t);
        const uint8_t* row = first_row + t * pitch + i;
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row));
        const __m128i b =
            single ? a : _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + pitch));
        const __m128i low = _mm_unpacklo_epi8(a, b), high = _mm_unpackhi_epi8(a, b);
        s0 = _mm_add_epi32(s0, Weigh(_mm_unpacklo_epi8(low, zero), w));
        s1 = _mm_add_epi32(s1, Weigh(_mm_unpackhi_epi8(low, zero), w));
        s2 = _mm_add_epi32(s2, Weigh(_mm_unpacklo_epi8(high, zero), w));
        s3 = _mm_add_epi32(s3, Weigh(_mm_unpackhi_epi8(high, zero), w));
      }
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + i), SumBytes(s0, s1, s2, s3));
    }
  }
  if (i < bytes)
    QX_PlainResampleRowMembers().vert(entry, first_row + i, pitch, bytes - i, dest + i);
}

}  // namespace

const QX_ResampleRowMembers* QX_Sse2ResampleRowMembers() {
  static const QX_ResampleRowMembers kSse2 = {
      {QX_PlainResampleRowMembers().horz[kResampleGray], HorzRow<3>, HorzRow<4>}, VertRow};
  return &kSse2;
}

#else

const QX_ResampleRowMembers* QX_Sse2ResampleRowMembers() { return nullptr; }

#endif
