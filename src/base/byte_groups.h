// A group of 16 bytes compared all at once: SSE2 where the compiler has it,
// a plain loop otherwise, behind the same small type. Each comparison gives a
// mask; its bits() have bit i set for byte i. This header alone decides which
// form is built and alone holds vector intrinsics: every other file works
// with Group16 and Mask16, so both forms run the same code around them.
#pragma once

#include <cstdint>

#include "base/hot_path.h"

#if defined(__SSE2__)  // GCC and Clang, also for MinGW
#include <emmintrin.h>
#define CRM_SSE2 1
#endif

#ifdef CRM_SSE2
// Which bytes of a group a comparison found: combined as vectors, turned into
// bits once.
class Mask16 {
 public:
  explicit Mask16(__m128i m) : m_(m) {}
  Mask16 operator|(Mask16 o) const { return Mask16(_mm_or_si128(m_, o.m_)); }
  Mask16 operator&(Mask16 o) const { return Mask16(_mm_and_si128(m_, o.m_)); }
  // This mask without the bytes of `o`.
  Mask16 without(Mask16 o) const { return Mask16(_mm_andnot_si128(o.m_, m_)); }
  unsigned bits() const { return static_cast<unsigned>(_mm_movemask_epi8(m_)); }

 private:
  __m128i m_;
};

class Group16 {
 public:
  // Reads 16 bytes from `p`, which must all be readable.
  static Group16 load(const char* p) { return Group16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))); }
  void storeTo(char* q) const { _mm_storeu_si128(reinterpret_cast<__m128i*>(q), v_); }

  Mask16 eq(char c) const { return Mask16(_mm_cmpeq_epi8(v_, _mm_set1_epi8(c))); }
  // Bytes equal to those of `o` at the same place.
  Mask16 eq(const Group16& o) const { return Mask16(_mm_cmpeq_epi8(v_, o.v_)); }
  // Bytes at most `c`, compared unsigned.
  Mask16 atMost(unsigned char c) const {
    return Mask16(_mm_cmpeq_epi8(_mm_subs_epu8(v_, _mm_set1_epi8(static_cast<char>(c))), _mm_setzero_si128()));
  }
  // Bytes from `a` to `a + width`, compared unsigned.
  Mask16 inRange(unsigned char a, unsigned char width) const {
    __m128i d = _mm_sub_epi8(v_, _mm_set1_epi8(static_cast<char>(a)));
    return Mask16(
        _mm_cmpeq_epi8(_mm_subs_epu8(d, _mm_set1_epi8(static_cast<char>(width))), _mm_setzero_si128()));
  }
  // Bytes that are `c` or `c` with bit 1 cleared: two neighbours in one test.
  Mask16 eqIgnoringBit1(char c) const {
    return Mask16(_mm_cmpeq_epi8(_mm_or_si128(v_, _mm_set1_epi8(2)), _mm_set1_epi8(c)));
  }
  // Bytes from 0x80 on.
  Mask16 high() const { return Mask16(_mm_cmplt_epi8(v_, _mm_setzero_si128())); }
  // The bits of high(), taken straight from the bytes' top bits.
  unsigned highBits() const { return static_cast<unsigned>(_mm_movemask_epi8(v_)); }
  // Bytes below `c` (at most 0x7F) or from 0x80 on: one signed comparison.
  Mask16 belowOrHigh(char c) const { return Mask16(_mm_cmplt_epi8(v_, _mm_set1_epi8(c))); }
  // Bytes above `c` (at most 0x7F) and below 0x80.
  Mask16 aboveAscii(char c) const { return Mask16(_mm_cmpgt_epi8(v_, _mm_set1_epi8(c))); }

 private:
  explicit Group16(__m128i v) : v_(v) {}
  __m128i v_;
};
#else
class Mask16 {
 public:
  explicit Mask16(unsigned m) : m_(m) {}
  Mask16 operator|(Mask16 o) const { return Mask16(m_ | o.m_); }
  Mask16 operator&(Mask16 o) const { return Mask16(m_ & o.m_); }
  Mask16 without(Mask16 o) const { return Mask16(m_ & ~o.m_); }
  unsigned bits() const { return m_; }

 private:
  unsigned m_;
};

class Group16 {
 public:
  static Group16 load(const char* p) {
    Group16 g;
    for (int i = 0; i < 16; i++) g.b_[i] = static_cast<unsigned char>(p[i]);
    return g;
  }
  void storeTo(char* q) const {
    for (int i = 0; i < 16; i++) q[i] = static_cast<char>(b_[i]);
  }
  Mask16 eq(char c) const { return which([c](unsigned char b) { return b == static_cast<unsigned char>(c); }); }
  Mask16 eq(const Group16& o) const {
    unsigned m = 0;
    for (int i = 0; i < 16; i++)
      if (b_[i] == o.b_[i]) m |= 1u << i;
    return Mask16(m);
  }
  Mask16 atMost(unsigned char c) const { return which([c](unsigned char b) { return b <= c; }); }
  Mask16 inRange(unsigned char a, unsigned char width) const {
    return which([a, width](unsigned char b) { return static_cast<unsigned char>(b - a) <= width; });
  }
  Mask16 eqIgnoringBit1(char c) const {
    return which([c](unsigned char b) { return (b | 2) == static_cast<unsigned char>(c); });
  }
  Mask16 high() const { return which([](unsigned char b) { return b >= 0x80; }); }
  unsigned highBits() const { return high().bits(); }
  Mask16 belowOrHigh(char c) const {
    return which([c](unsigned char b) { return b >= 0x80 || b < static_cast<unsigned char>(c); });
  }
  Mask16 aboveAscii(char c) const {
    return which([c](unsigned char b) { return b < 0x80 && b > static_cast<unsigned char>(c); });
  }

 private:
  template <class F>
  Mask16 which(F f) const {
    unsigned m = 0;
    for (int i = 0; i < 16; i++)
      if (f(b_[i])) m |= 1u << i;
    return Mask16(m);
  }
  unsigned char b_[16];
};
#endif

// The index of the lowest set bit of a non-zero mask.
inline unsigned lowestBit(std::uint64_t m) {
#if defined(__GNUC__)
  return static_cast<unsigned>(__builtin_ctzll(m));
#else
  unsigned i = 0;
  while (!(m & 1u)) {
    m >>= 1;
    i++;
  }
  return i;
#endif
}
inline unsigned lowestBit(unsigned m) { return lowestBit(static_cast<std::uint64_t>(m)); }
