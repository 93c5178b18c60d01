/*
 * Streams AES-256-GCM with AES-NI and carry-less multiplication when the processor has them, and
 * otherwise hands the work to the CNG stream. Start checks the key and nonce sizes, probes the
 * processor once and builds an AesNiGcm. Its constructor expands the key, derives the hash key H
 * and its powers up to H^4, encrypts counter block 1 for the tag and hashes the associated data.
 * Update encrypts each chunk with counters from 2 upward and folds the ciphertext into the running
 * hash. Finish hashes the bit lengths and then returns or checks the tag. Field values are kept
 * byte-reversed so the multiply can work on little-endian registers.
 */
#include "gcm_stream.h"

#include "content_cipher.h"

#include <cpuid.h>
#include <emmintrin.h>
#include <tmmintrin.h>
#include <wmmintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

// Compiles only the marked functions for AES, PCLMULQDQ and SSSE3; they run only after
// ProcessorHasAesGcm has found all three.
#define SEALCORE_AESNI __attribute__((target("aes,pclmul,ssse3")))

namespace sealcore {
namespace {

bool ProcessorHasAesGcm() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  // CPUID leaf 1 reports the three features in ECX; a processor without leaf 1 counts as having
  // none of them.
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
  return (ecx & bit_AES) && (ecx & bit_PCLMUL) && (ecx & bit_SSSE3);
}

// Reverses all 16 bytes, turning GCM's big-endian block into the order the multiply works on, and
// back again.
SEALCORE_AESNI inline __attribute__((always_inline)) __m128i ByteSwap(__m128i x) {
  return _mm_shuffle_epi8(x, _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
}

// One step of the AES-256 key schedule: a with the words of b's assist, as in the standard.
SEALCORE_AESNI inline __m128i MixKey(__m128i a, __m128i assist) {
  // Three shift-and-xor steps leave each 32-bit word as the xor of itself and every lower word,
  // which is the running xor the key schedule needs.
  a = _mm_xor_si128(a, _mm_slli_si128(a, 4));
  a = _mm_xor_si128(a, _mm_slli_si128(a, 4));
  a = _mm_xor_si128(a, _mm_slli_si128(a, 4));
  return _mm_xor_si128(a, assist);
}

// Builds keys[i] from the key two back and the top word of the assist with Rcon (0xff broadcasts
// word 3), then builds keys[i+1] from word 2 of a second assist (0xaa). The test i + 1 < 15 stops
// at keys[14], so the call for i = 14 writes one key.
template <int Rcon>
SEALCORE_AESNI inline void ExpandPair(__m128i* keys, int i) {
  keys[i] =
      MixKey(keys[i - 2], _mm_shuffle_epi32(_mm_aeskeygenassist_si128(keys[i - 1], Rcon), 0xff));
  if (i + 1 < 15)
    keys[i + 1] =
        MixKey(keys[i - 1], _mm_shuffle_epi32(_mm_aeskeygenassist_si128(keys[i], 0), 0xaa));
}

// Round keys 0 and 1 are the two halves of the 32-byte key; the seven pairs fill keys 2 to 14,
// with round constants doubling from 0x01 to 0x40.
SEALCORE_AESNI void ExpandKey(const unsigned char* key, __m128i* keys) {
  keys[0] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(key));
  keys[1] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(key + 16));
  ExpandPair<0x01>(keys, 2);
  ExpandPair<0x02>(keys, 4);
  ExpandPair<0x04>(keys, 6);
  ExpandPair<0x08>(keys, 8);
  ExpandPair<0x10>(keys, 10);
  ExpandPair<0x20>(keys, 12);
  ExpandPair<0x40>(keys, 14);
}

// Whitening with keys[0], then 13 full rounds and one last round, which makes AES-256's 14.
SEALCORE_AESNI inline __m128i EncryptBlock(const __m128i* keys, __m128i block) {
  block = _mm_xor_si128(block, keys[0]);
  for (int round = 1; round < 14; ++round) block = _mm_aesenc_si128(block, keys[round]);
  return _mm_aesenclast_si128(block, keys[14]);
}

// Multiplication in GCM's field, on byte-reversed operands: the carry-less product (low and high
// halves) first, then the reduction by x^128 + x^7 + x^2 + x + 1 with the one-bit shift that the
// reversed order needs. Products that are summed share one reduction.
#define SEALCORE_INLINE SEALCORE_AESNI inline __attribute__((always_inline))

// The two cross products straddle the halves, so their lower 64 bits go into the top of low and
// their upper 64 bits into the bottom of high. The results are xored in, so that several products
// can share one Reduce.
SEALCORE_INLINE void AddProduct(__m128i a, __m128i b, __m128i& low, __m128i& high) {
  const __m128i middle =
      _mm_xor_si128(_mm_clmulepi64_si128(a, b, 0x10), _mm_clmulepi64_si128(a, b, 0x01));
  low = _mm_xor_si128(low,
                      _mm_xor_si128(_mm_clmulepi64_si128(a, b, 0x00), _mm_slli_si128(middle, 8)));
  high = _mm_xor_si128(high,
                       _mm_xor_si128(_mm_clmulepi64_si128(a, b, 0x11), _mm_srli_si128(middle, 8)));
}

SEALCORE_INLINE __m128i Reduce(__m128i low, __m128i high) {
  // Shifts the 256-bit high:low left by one bit. Each 32-bit word's top bit moves into the next
  // word, and the top bit of low crosses into high's lowest word through across.
  __m128i lowCarry = _mm_srli_epi32(low, 31);
  __m128i highCarry = _mm_srli_epi32(high, 31);
  low = _mm_slli_epi32(low, 1);
  high = _mm_slli_epi32(high, 1);
  const __m128i across = _mm_srli_si128(lowCarry, 12);
  highCarry = _mm_slli_si128(highCarry, 4);
  lowCarry = _mm_slli_si128(lowCarry, 4);
  low = _mm_or_si128(low, lowCarry);
  high = _mm_or_si128(_mm_or_si128(high, highCarry), across);
  // The left shifts by 31, 30 and 25 and the right shifts by 1, 2 and 7 are the x, x^2 and x^7
  // terms in reversed bit order. foldHigh carries the bits that cross 32-bit lanes.
  __m128i fold = _mm_xor_si128(_mm_xor_si128(_mm_slli_epi32(low, 31), _mm_slli_epi32(low, 30)),
                               _mm_slli_epi32(low, 25));
  const __m128i foldHigh = _mm_srli_si128(fold, 4);
  fold = _mm_slli_si128(fold, 12);
  low = _mm_xor_si128(low, fold);
  __m128i shifted = _mm_xor_si128(_mm_xor_si128(_mm_srli_epi32(low, 1), _mm_srli_epi32(low, 2)),
                                  _mm_srli_epi32(low, 7));
  shifted = _mm_xor_si128(shifted, foldHigh);
  low = _mm_xor_si128(low, shifted);
  return _mm_xor_si128(high, low);
}

SEALCORE_INLINE __m128i FieldMultiply(__m128i a, __m128i b) {
  __m128i low = _mm_setzero_si128();
  __m128i high = _mm_setzero_si128();
  AddProduct(a, b, low, high);
  return Reduce(low, high);
}

// GCM's 32-bit block counter: at most 2^32 - 2 blocks under one nonce.
constexpr uint64_t kMaxContentBytes = ((1ull << 32) - 2) * kGcmBlockBytes;

// Gives the counter the big-endian order GCM keeps in the last four bytes of a block; for example
// 2 becomes 0x02000000, which is stored as 00 00 00 02.
uint32_t BigEndian32(uint32_t value) {
  return (value >> 24) | ((value >> 8) & 0xff00) | ((value << 8) & 0xff0000) | (value << 24);
}

class AesNiGcm : public GcmStream {
 public:
  SEALCORE_AESNI AesNiGcm(const std::string& key, const std::string& nonce,
                          const std::string& associated, bool encrypt,
                          const std::string& expectedTag)
      : encrypt_(encrypt), expectedTag_(expectedTag) {
    ExpandKey(reinterpret_cast<const unsigned char*>(key.data()), keys_);
    // H is the encryption of the all-zero block. powers_[1..3] are H^2 to H^4, which Absorb's
    // four-block step uses.
    powers_[0] = ByteSwap(EncryptBlock(keys_, _mm_setzero_si128()));
    for (int i = 1; i < 4; ++i) powers_[i] = FieldMultiply(powers_[i - 1], powers_[0]);
    std::memcpy(nonceWords_, nonce.data(), 12);
    // The encryption of counter block 1 is computed now and only xored with the hash in Finish.
    tagMask_ = EncryptBlock(keys_, CounterBlock(1));
    // GCM hashes the associated data before any content, so all of it has to be given here.
    Absorb(reinterpret_cast<const unsigned char*>(associated.data()), associated.size());
    associatedBytes_ = associated.size();
  }

  SEALCORE_AESNI bool Update(const unsigned char* in, size_t size, unsigned char* out,
                             bool last) override {
    // Refuses a call after the last chunk. It also refuses a short chunk that is not the last,
    // because the keystream and Absorb both pad a partial block to a whole one. The limit test
    // subtracts so that contentBytes_ + size cannot overflow.
    if (finished_ || (!last && size % kGcmBlockBytes != 0) || size > kMaxContentBytes ||
        contentBytes_ > kMaxContentBytes - size)
      return false;
    // When decrypting, the ciphertext is hashed before it is overwritten, since out may be in;
    // when encrypting, it is hashed after the loops produce it.
    if (!encrypt_) Absorb(in, size);
    size_t done = 0;
    // Eight counter blocks go through the rounds together. For example, a 200-byte final chunk
    // runs this loop once for 128 bytes, and the loop below then handles four whole blocks and an
    // 8-byte remainder.
    for (; done + kParallel * kGcmBlockBytes <= size; done += kParallel * kGcmBlockBytes) {
      __m128i stream[kParallel];
      for (__m128i& block : stream) block = _mm_xor_si128(CounterBlock(counter_++), keys_[0]);
      for (int round = 1; round < 14; ++round)
        for (__m128i& block : stream) block = _mm_aesenc_si128(block, keys_[round]);
      for (size_t i = 0; i < kParallel; ++i) {
        const __m128i* from = reinterpret_cast<const __m128i*>(in + done) + i;
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(out + done) + i,
            _mm_xor_si128(_mm_loadu_si128(from), _mm_aesenclast_si128(stream[i], keys_[14])));
      }
    }
    // Works one block at a time through a buffer, so a partial last block reads and writes only
    // count bytes; the rest of its keystream is dropped.
    for (; done < size; done += kGcmBlockBytes) {
      unsigned char block[kGcmBlockBytes] = {};
      unsigned char mask[kGcmBlockBytes];
      const size_t count = size - done < kGcmBlockBytes ? size - done : kGcmBlockBytes;
      std::memcpy(block, in + done, count);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(mask),
                       EncryptBlock(keys_, CounterBlock(counter_++)));
      for (size_t i = 0; i < count; ++i)
        out[done + i] = static_cast<unsigned char>(block[i] ^ mask[i]);
    }
    if (encrypt_) Absorb(out, size);
    contentBytes_ += size;
    // After the last chunk, further Update calls fail and Finish is allowed.
    finished_ = last;
    return true;
  }

  SEALCORE_AESNI bool Finish(std::string& tag) override {
    if (!finished_) return false;
    // GCM's length block is len(A) then len(C) in bits, big-endian. Byte-reversed, len(C) sits in
    // the low 64 bits and len(A) in the high 64.
    const __m128i lengths = _mm_set_epi64x(static_cast<long long>(associatedBytes_ * 8),
                                           static_cast<long long>(contentBytes_ * 8));
    state_ = FieldMultiply(_mm_xor_si128(state_, lengths), powers_[0]);
    unsigned char computed[kGcmBlockBytes];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(computed),
                     _mm_xor_si128(ByteSwap(state_), tagMask_));
    if (encrypt_) {
      tag.assign(reinterpret_cast<const char*>(computed), kGcmBlockBytes);
      return true;
    }
    unsigned char difference = 0;
    // Every byte's difference is ORed in instead of returning at the first mismatch; a tag that is
    // not 16 bytes long fails after the loop.
    for (size_t i = 0; i < kGcmBlockBytes && i < expectedTag_.size(); ++i)
      difference |=
          static_cast<unsigned char>(computed[i] ^ static_cast<unsigned char>(expectedTag_[i]));
    return expectedTag_.size() == kGcmBlockBytes && difference == 0;
  }

 private:
  // Places the nonce in bytes 0 to 11 and the big-endian counter in bytes 12 to 15.
  SEALCORE_AESNI __m128i CounterBlock(uint32_t counter) const {
    int32_t words[3];
    std::memcpy(words, nonceWords_, 12);
    return _mm_set_epi32(static_cast<int32_t>(BigEndian32(counter)), words[2], words[1], words[0]);
  }

  // Hashes bytes as whole blocks, the last one padded with zeros. Four blocks at a time are
  // multiplied by H^4..H^1 independently, so that the multiplications overlap.
  SEALCORE_AESNI void Absorb(const unsigned char* bytes, size_t size) {
    const __m128i* blocks = reinterpret_cast<const __m128i*>(bytes);
    size_t done = 0;
    for (; done + 4 * kGcmBlockBytes <= size; done += 4 * kGcmBlockBytes, blocks += 4) {
      __m128i low = _mm_setzero_si128();
      __m128i high = _mm_setzero_si128();
      // Only the first block carries the running state, so this computes (state ^ b0)·H^4 + b1·H^3
      // + b2·H^2 + b3·H. That equals four one-block steps but needs a single reduction.
      AddProduct(_mm_xor_si128(state_, ByteSwap(_mm_loadu_si128(blocks))), powers_[3], low, high);
      for (int i = 1; i < 4; ++i)
        AddProduct(ByteSwap(_mm_loadu_si128(blocks + i)), powers_[3 - i], low, high);
      state_ = Reduce(low, high);
    }
    // Hashes the remaining whole blocks and a zero-padded partial one; when size is 0, nothing is
    // hashed.
    for (; done < size; done += kGcmBlockBytes, ++blocks) {
      unsigned char padded[kGcmBlockBytes] = {};
      std::memcpy(padded, bytes + done, std::min(size - done, kGcmBlockBytes));
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(padded));
      state_ = FieldMultiply(_mm_xor_si128(state_, ByteSwap(block)), powers_[0]);
    }
  }

  static constexpr size_t kParallel = 8;
  __m128i keys_[15];
  __m128i powers_[4];  // H, H^2, H^3, H^4
  __m128i tagMask_;
  __m128i state_ = _mm_setzero_si128();
  unsigned char nonceWords_[12];
  uint32_t counter_ = 2;  // block 1 masks the tag; the content starts at 2
  uint64_t associatedBytes_ = 0;
  uint64_t contentBytes_ = 0;
  bool encrypt_;
  bool finished_ = false;
  std::string expectedTag_;
};

}  // namespace

std::unique_ptr<GcmStream> GcmStream::Start(const std::string& key, const std::string& nonce,
                                            const std::string& associated, bool encrypt,
                                            const std::string& expectedTag) {
  // Sizes are checked here because ExpandKey reads 32 bytes and the constructor copies 12 nonce
  // bytes without checking.
  if (key.size() != kContentKeyBytes || nonce.size() != kNonceBytes) return nullptr;
  // The processor check runs once per process, and C++ makes the initialisation of this static
  // thread-safe.
  static const bool processor = ProcessorHasAesGcm();
  if (processor) return std::make_unique<AesNiGcm>(key, nonce, associated, encrypt, expectedTag);
  return StartCngGcmStream(key, nonce, associated, encrypt, expectedTag);
}

}  // namespace sealcore
