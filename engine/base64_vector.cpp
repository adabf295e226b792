#include "engine/base64_vector.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TERVANE_BASE64_X86 1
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

enum class Which { Scalar, Ssse3, Avx2 };

Which Best() {
#if TERVANE_BASE64_X86
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return Which::Avx2;
  if (__builtin_cpu_supports("ssse3")) return Which::Ssse3;
#endif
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
    default: return 0;
  }
}

const char* Kernel() {
  switch (Chosen()) {
    case Which::Avx2: return "avx2";
    case Which::Ssse3: return "ssse3";
    default: return "scalar";
  }
}

void UseKernel(const char* name) {
  Which best = Best();
  Which wanted = std::strcmp(name, "avx2") == 0    ? Which::Avx2
                 : std::strcmp(name, "ssse3") == 0 ? Which::Ssse3
                                                   : Which::Scalar;
  Chosen() = wanted > best ? best : wanted;
}

}  // namespace Tervane::Engine::Base64Vector
