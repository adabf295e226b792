#include "engine/base64_vector.h"

#include <cstring>
#include <initializer_list>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TERVANE_BASE64_X86 1
#elif defined(__aarch64__)
// Advanced SIMD is part of every arm64 processor: the NEON kernel is picked at build time.
#include <arm_neon.h>
#define TERVANE_BASE64_NEON 1
#endif

namespace Tervane::Engine::Base64Vector {

namespace {

// The classification and the offsets below map each digit to its 6-bit value: the high nibble
// picks a class bit, the low nibble the classes it may be in; a byte whose two lookups share a
// bit is no digit. '/' is the one digit whose offset differs from its nibble neighbours'.
#if TERVANE_BASE64_X86

__attribute__((target("avx2"))) std::size_t DecodeAvx2(const std::uint8_t* in, std::size_t n, std::uint8_t* out,
                                                       std::size_t room) {
  const __m256i lutLo = _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A,
                                         0x1B, 0x1B, 0x1B, 0x1A, 0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                                         0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
  const __m256i lutHi = _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10,
                                         0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08,
                                         0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
  const __m256i lutRoll = _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 19, 4,
                                           -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i mask2F = _mm256_set1_epi8(0x2F);
  const __m256i pairs = _mm256_set1_epi32(0x01400140);
  const __m256i quads = _mm256_set1_epi32(0x00011000);
  const __m256i order = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1, 0, 6, 5, 4,
                                         10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);

  std::size_t i = 0, o = 0;
  while (i + 32 <= n && o + 32 <= room) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    // The shifted nibble keeps a bit of the next byte in bit 5, which the lookups ignore; the
    // mask clears bit 7 so a byte of 0x80 or more is looked up (and refused), not zeroed.
    __m256i hiNibbles = _mm256_and_si256(_mm256_srli_epi32(v, 4), mask2F);
    __m256i loNibbles = _mm256_and_si256(v, mask2F);
    __m256i lo = _mm256_shuffle_epi8(lutLo, loNibbles);
    __m256i hi = _mm256_shuffle_epi8(lutHi, hiNibbles);
    if (!_mm256_testz_si256(lo, hi)) break;
    __m256i slash = _mm256_cmpeq_epi8(v, mask2F);
    __m256i roll = _mm256_shuffle_epi8(lutRoll, _mm256_add_epi8(slash, hiNibbles));
    v = _mm256_add_epi8(v, roll);
    // Four 6-bit values to a 24-bit group, then the three bytes of each group in order.
    v = _mm256_madd_epi16(_mm256_maddubs_epi16(v, pairs), quads);
    v = _mm256_shuffle_epi8(v, order);
    v = _mm256_permutevar8x32_epi32(v, lanes);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + o), v);
    i += 32;
    o += 24;
  }
  return i;
}

__attribute__((target("ssse3"))) std::size_t DecodeSsse3(const std::uint8_t* in, std::size_t n, std::uint8_t* out,
                                                         std::size_t room) {
  const __m128i lutLo =
      _mm_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
  const __m128i lutHi =
      _mm_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
  const __m128i lutRoll = _mm_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m128i mask2F = _mm_set1_epi8(0x2F);
  const __m128i pairs = _mm_set1_epi32(0x01400140);
  const __m128i quads = _mm_set1_epi32(0x00011000);
  const __m128i order = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  const __m128i zero = _mm_setzero_si128();

  std::size_t i = 0, o = 0;
  while (i + 16 <= n && o + 16 <= room) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    __m128i hiNibbles = _mm_and_si128(_mm_srli_epi32(v, 4), mask2F);
    __m128i loNibbles = _mm_and_si128(v, mask2F);
    __m128i lo = _mm_shuffle_epi8(lutLo, loNibbles);
    __m128i hi = _mm_shuffle_epi8(lutHi, hiNibbles);
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(lo, hi), zero)) != 0xFFFF) break;
    __m128i slash = _mm_cmpeq_epi8(v, mask2F);
    __m128i roll = _mm_shuffle_epi8(lutRoll, _mm_add_epi8(slash, hiNibbles));
    v = _mm_add_epi8(v, roll);
    v = _mm_madd_epi16(_mm_maddubs_epi16(v, pairs), quads);
    v = _mm_shuffle_epi8(v, order);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + o), v);
    i += 16;
    o += 12;
  }
  return i;
}

#endif

#if TERVANE_BASE64_NEON

// The same lookups as on x86, on de-interleaved digits: vld4 puts the first digit of each group of
// four in one register, the second in the next, and so on, so the three bytes of each group come
// from three shifts and vst3 writes them back in order. Unlike pshufb, a table lookup gives 0 for
// an index of 16 or more, so the nibbles are exact (no bit of the next byte, nothing to mask).
struct NeonTables {
  uint8x16_t lutLo, lutHi, lutRoll;
};

// NeonBad is nonzero in the lanes that hold no digit; NeonValues gives each digit's 6-bit value.
inline uint8x16_t NeonBad(const NeonTables& t, uint8x16_t v) {
  return vandq_u8(vqtbl1q_u8(t.lutLo, vandq_u8(v, vdupq_n_u8(0x0F))), vqtbl1q_u8(t.lutHi, vshrq_n_u8(v, 4)));
}
inline uint8x8_t NeonBad(const NeonTables& t, uint8x8_t v) {
  return vand_u8(vqtbl1_u8(t.lutLo, vand_u8(v, vdup_n_u8(0x0F))), vqtbl1_u8(t.lutHi, vshr_n_u8(v, 4)));
}
inline uint8x16_t NeonValues(const NeonTables& t, uint8x16_t v) {
  uint8x16_t index = vaddq_u8(vceqq_u8(v, vdupq_n_u8(0x2F)), vshrq_n_u8(v, 4));
  return vaddq_u8(v, vqtbl1q_u8(t.lutRoll, index));
}
inline uint8x8_t NeonValues(const NeonTables& t, uint8x8_t v) {
  uint8x8_t index = vadd_u8(vceq_u8(v, vdup_n_u8(0x2F)), vshr_n_u8(v, 4));
  return vadd_u8(v, vqtbl1_u8(t.lutRoll, index));
}

std::size_t DecodeNeon(const std::uint8_t* in, std::size_t n, std::uint8_t* out, std::size_t room) {
  static const std::uint8_t lo[16] = {0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                                      0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A};
  static const std::uint8_t hi[16] = {0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08,
                                      0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10};
  static const std::int8_t roll[16] = {0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0};
  const NeonTables t{vld1q_u8(lo), vld1q_u8(hi), vreinterpretq_u8_s8(vld1q_s8(roll))};

  std::size_t i = 0, o = 0;
  // 64 digits to 48 bytes, then 32 to 24 for what is left; vst3 writes nothing past them.
  while (i + 64 <= n && o + 48 <= room) {
    uint8x16x4_t v = vld4q_u8(in + i);
    uint8x16_t bad = vorrq_u8(vorrq_u8(NeonBad(t, v.val[0]), NeonBad(t, v.val[1])),
                              vorrq_u8(NeonBad(t, v.val[2]), NeonBad(t, v.val[3])));
    if (vmaxvq_u8(bad) != 0) break;
    uint8x16_t a = NeonValues(t, v.val[0]), b = NeonValues(t, v.val[1]);
    uint8x16_t c = NeonValues(t, v.val[2]), d = NeonValues(t, v.val[3]);
    uint8x16x3_t bytes;
    bytes.val[0] = vorrq_u8(vshlq_n_u8(a, 2), vshrq_n_u8(b, 4));
    bytes.val[1] = vorrq_u8(vshlq_n_u8(b, 4), vshrq_n_u8(c, 2));
    bytes.val[2] = vorrq_u8(vshlq_n_u8(c, 6), d);
    vst3q_u8(out + o, bytes);
    i += 64;
    o += 48;
  }
  while (i + 32 <= n && o + 24 <= room) {
    uint8x8x4_t v = vld4_u8(in + i);
    uint8x8_t bad = vorr_u8(vorr_u8(NeonBad(t, v.val[0]), NeonBad(t, v.val[1])),
                            vorr_u8(NeonBad(t, v.val[2]), NeonBad(t, v.val[3])));
    if (vmaxv_u8(bad) != 0) break;
    uint8x8_t a = NeonValues(t, v.val[0]), b = NeonValues(t, v.val[1]);
    uint8x8_t c = NeonValues(t, v.val[2]), d = NeonValues(t, v.val[3]);
    uint8x8x3_t bytes;
    bytes.val[0] = vorr_u8(vshl_n_u8(a, 2), vshr_n_u8(b, 4));
    bytes.val[1] = vorr_u8(vshl_n_u8(b, 4), vshr_n_u8(c, 2));
    bytes.val[2] = vorr_u8(vshl_n_u8(c, 6), d);
    vst3_u8(out + o, bytes);
    i += 32;
    o += 24;
  }
  return i;
}

#endif

enum class Which { Scalar, Ssse3, Avx2, Neon };

bool Available(Which which) {
  switch (which) {
#if TERVANE_BASE64_X86
    case Which::Avx2: __builtin_cpu_init(); return __builtin_cpu_supports("avx2");
    case Which::Ssse3: __builtin_cpu_init(); return __builtin_cpu_supports("ssse3");
#endif
#if TERVANE_BASE64_NEON
    case Which::Neon: return true;
#endif
    case Which::Scalar: return true;
    default: return false;
  }
}

Which Best() {
  for (Which which : {Which::Avx2, Which::Ssse3, Which::Neon})
    if (Available(which)) return which;
  return Which::Scalar;
}

Which& Chosen() {
  static Which which = Best();
  return which;
}

}  // namespace

std::size_t DecodeBlocks(const std::uint8_t* in, std::size_t n, std::uint8_t* out, std::size_t room) {
  switch (Chosen()) {
#if TERVANE_BASE64_X86
    case Which::Avx2: return DecodeAvx2(in, n, out, room);
    case Which::Ssse3: return DecodeSsse3(in, n, out, room);
#endif
#if TERVANE_BASE64_NEON
    case Which::Neon: return DecodeNeon(in, n, out, room);
#endif
    default: return 0;
  }
}

const char* Kernel() {
  switch (Chosen()) {
    case Which::Avx2: return "avx2";
    case Which::Ssse3: return "ssse3";
    case Which::Neon: return "neon";
    default: return "scalar";
  }
}

void UseKernel(const char* name) {
  Which wanted = std::strcmp(name, "avx2") == 0    ? Which::Avx2
                 : std::strcmp(name, "ssse3") == 0 ? Which::Ssse3
                 : std::strcmp(name, "neon") == 0  ? Which::Neon
                                                   : Which::Scalar;
  // A kernel this processor lacks gives the widest it has, which on x86 is narrower.
  Chosen() = Available(wanted) ? wanted : Best();
}

}  // namespace Tervane::Engine::Base64Vector
