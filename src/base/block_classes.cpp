#include "base/block_classes.h"

#include <cstring>
#include <initializer_list>

#include "base/byte_groups.h"

// The AVX2 form is compiled for x86-64 with GCC or Clang, in functions of
// their own built for AVX2, so that the rest of the program runs on any
// x86-64 processor; it runs only where the processor has AVX2. Not on
// Windows: MinGW does not align the stack to 32 bytes for the spills of
// 256-bit registers.
#if defined(CRM_SSE2) && defined(__GNUC__) && defined(__x86_64__) && !defined(_WIN32)
#define CRM_AVX2_FORM 1
#include <immintrin.h>
#endif

namespace {

bool isIdentifierStop(unsigned b) {
  return b <= 0x20 || b >= 0x7F || (b != 0 && std::strchr("\"#%&<>[\\]^`{|}~", static_cast<int>(b)) != nullptr);
}

bool isTextStop(unsigned b, HighTextStops high) {
  if (b >= 0x80) return high == HighTextStops::All || b <= 0x9F || b == 0xAE || b == 0xD2 || b == 0xFF;
  return b < 0x20 || b == '<' || b == '&' || b == ']';
}

void buildTables(BlockClassTables& t, HighTextStops high) {
  std::memset(&t, 0, sizeof t);
  t.highTextStops = high;
  for (unsigned b = 0; b < 256; b++) {
    unsigned c = (isIdentifierStop(b) ? 1u : 0u) | (isTextStop(b, high) ? 2u : 0u);
    t.byteClass[b] = static_cast<std::uint8_t>(c);
    unsigned lo = b & 0x0F, hi = b >> 4;
    for (int k = 0; k < 2; k++) {
      if (!(c & (1u << k))) continue;
      for (unsigned lane = 0; lane < 32; lane += 16) {
        if (hi < 8) t.low[k][lane + lo] |= static_cast<std::uint8_t>(1u << hi);
        else t.high[k][lane + lo] |= static_cast<std::uint8_t>(1u << (hi - 8));
      }
    }
  }
  for (unsigned lane = 0; lane < 32; lane += 16)
    for (unsigned h = 0; h < 16; h++) {
      t.pickLow[lane + h] = h < 8 ? static_cast<std::uint8_t>(1u << h) : 0;
      t.pickHigh[lane + h] = h >= 8 ? static_cast<std::uint8_t>(1u << (h - 8)) : 0;
    }
}

BlockClasses classifyScalar(const char* p, const BlockClassTables& t) {
  std::uint64_t id = 0, text = 0;
  for (unsigned i = 0; i < 64; i++) {
    unsigned c = t.byteClass[static_cast<unsigned char>(p[i])];
    id |= static_cast<std::uint64_t>(c & 1u) << i;
    text |= static_cast<std::uint64_t>((c >> 1) & 1u) << i;
  }
  return BlockClasses{id, text};
}

#ifdef CRM_SSE2
// By 16-byte groups, with the compares the classes are made of.
template <HighTextStops kHigh>
BlockClasses classifySse2(const char* p, const BlockClassTables&) {
  std::uint64_t id = 0, text = 0;
  for (unsigned g = 0; g < 64; g += 16) {
    Group16 v = Group16::load(p + g);
    // Up to the space and from 0x80 on in one signed compare; '<' '>' and
    // '\' '^' in pairs; '{' to DEL as a range.
    Mask16 i = v.belowOrHigh(0x21) | v.eq('"') | v.eq('#') | v.eq('%') | v.eq('&') | v.eqIgnoringBit1('>') |
               v.eq('[') | v.eq(']') | v.eqIgnoringBit1('^') | v.eq('`') | v.inRange('{', 4);
    Mask16 t = v.atMost(0x1F) | v.eq('<') | v.eq('&') | v.eq(']');
    if (kHigh == HighTextStops::All) t = t | v.high();
    else t = t | v.inRange(0x80, 0x1F) | v.eq('\xAE') | v.eq('\xD2') | v.eq('\xFF');
    id |= static_cast<std::uint64_t>(i.bits()) << g;
    text |= static_cast<std::uint64_t>(t.bits()) << g;
  }
  return BlockClasses{id, text};
}
#endif

#ifdef CRM_AVX2_FORM
#define CRM_TABLE(q) _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q))
// A byte is in a class when its low nibble's entry in the class's table has
// the bit its high nibble picks: two lookups with vpshufb per half of the
// byte values, which holds any set of bytes.
__attribute__((target("avx2"))) BlockClasses classifyAvx2(const char* p, const BlockClassTables& t) {
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i zero = _mm256_setzero_si256();
  const __m256i lowId = CRM_TABLE(t.low[0]), highId = CRM_TABLE(t.high[0]);
  const __m256i lowText = CRM_TABLE(t.low[1]), highText = CRM_TABLE(t.high[1]);
  const __m256i pickLow = CRM_TABLE(t.pickLow), pickHigh = CRM_TABLE(t.pickHigh);
  std::uint64_t id = 0, text = 0;
  for (unsigned half = 0; half < 64; half += 32) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + half));
    __m256i lo = _mm256_and_si256(v, nibble);
    __m256i hi = _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble);
    __m256i inLow = _mm256_shuffle_epi8(pickLow, hi);
    __m256i inHigh = _mm256_shuffle_epi8(pickHigh, hi);
    __m256i i = _mm256_or_si256(_mm256_and_si256(_mm256_shuffle_epi8(lowId, lo), inLow),
                                _mm256_and_si256(_mm256_shuffle_epi8(highId, lo), inHigh));
    __m256i x = _mm256_or_si256(_mm256_and_si256(_mm256_shuffle_epi8(lowText, lo), inLow),
                                _mm256_and_si256(_mm256_shuffle_epi8(highText, lo), inHigh));
    // The bytes whose entry is zero are not in the class.
    std::uint32_t notId = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(i, zero)));
    std::uint32_t notText = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x, zero)));
    id |= static_cast<std::uint64_t>(~notId) << half;
    text |= static_cast<std::uint64_t>(~notText) << half;
  }
  return BlockClasses{id, text};
}
#undef CRM_TABLE
#endif

}  // namespace

const char* simdFormName(SimdForm f) {
  switch (f) {
    case SimdForm::Avx2: return "avx2";
    case SimdForm::Sse2: return "sse2";
    case SimdForm::Scalar: break;
  }
  return "scalar";
}

bool simdFormNamed(const char* name, SimdForm& f) {
  for (SimdForm g : {SimdForm::Avx2, SimdForm::Sse2, SimdForm::Scalar})
    if (std::strcmp(name, simdFormName(g)) == 0) {
      f = g;
      return true;
    }
  return false;
}

bool simdFormRuns(SimdForm f) {
  switch (f) {
    case SimdForm::Avx2:
#ifdef CRM_AVX2_FORM
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx2");
#else
      return false;
#endif
    case SimdForm::Sse2:
#ifdef CRM_SSE2
      return true;
#else
      return false;
#endif
    case SimdForm::Scalar: break;
  }
  return true;
}

SimdForm bestSimdForm() {
  for (SimdForm f : {SimdForm::Avx2, SimdForm::Sse2})
    if (simdFormRuns(f)) return f;
  return SimdForm::Scalar;
}

SimdForm runnableSimdForm(SimdForm wanted) { return simdFormRuns(wanted) ? wanted : bestSimdForm(); }

BlockClassifier::BlockClassifier(SimdForm form, HighTextStops high) : form_(runnableSimdForm(form)) {
  buildTables(tables_, high);
  classify_ = classifyScalar;
#ifdef CRM_SSE2
  if (form_ == SimdForm::Sse2)
    classify_ = high == HighTextStops::All ? classifySse2<HighTextStops::All> : classifySse2<HighTextStops::Iso8859_7>;
#endif
#ifdef CRM_AVX2_FORM
  if (form_ == SimdForm::Avx2) classify_ = classifyAvx2;
#endif
}
