// The three forms of the input blocks' classification give the same masks,
// and those are the classes as the readers define them, for every byte value
// at every place of a block, on random blocks and at unaligned addresses.
#include "base/block_classes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Both tests loop over these forms and skip those simdFormRuns refuses, so a run covers only what
// its machine supports.
const SimdForm kForms[] = {SimdForm::Scalar, SimdForm::Sse2, SimdForm::Avx2};
const HighTextStops kHighs[] = {HighTextStops::All, HighTextStops::Iso8859_7};

// The classes, spelt out byte by byte.
bool identifierStop(unsigned b) {
  // Only 0x21 to 0x7E reach the search, as the comparisons before it settle the rest; the cast to
  // char therefore never yields a negative value.
  static const std::string kStops = "\"#%&<>[\\]^`{|}~";
  return b <= 0x20 || b == 0x7F || b >= 0x80 || kStops.find(static_cast<char>(b)) != std::string::npos;
}
// Unlike in identifiers, a space (0x20) does not stop text, while tab, CR and LF do. With
// Iso8859_7 most high bytes pass: 0xD1 goes on, 0xD2 stops.
bool textStop(unsigned b, HighTextStops high) {
  if (b < 0x20 || b == '<' || b == '&' || b == ']') return true;
  if (b < 0x80) return false;
  if (high == HighTextStops::All) return true;
  return (b >= 0x80 && b <= 0x9F) || b == 0xAE || b == 0xD2 || b == 0xFF;
}

// Bit i stands for byte i: a '<' at place 3 sets 1 << 3 = 8 in both masks. The one is widened to
// 64 bits before the shift, since places reach 63.
BlockClasses expected(const unsigned char* p, HighTextStops high) {
  BlockClasses c{0, 0};
  for (unsigned i = 0; i < 64; i++) {
    if (identifierStop(p[i])) c.identifierStops |= std::uint64_t{1} << i;
    if (textStop(p[i], high)) c.textStops |= std::uint64_t{1} << i;
  }
  return c;
}

std::string describe(const unsigned char* p) {
  std::string s;
  char hex[4];
  for (unsigned i = 0; i < 64; i++) {
    std::snprintf(hex, sizeof hex, "%02X", p[i]);
    s += hex;
  }
  return s;
}

// A failed ASSERT returns from this helper only, so the calling loops go on to their next block.
void expectClasses(const BlockClassifier& k, const unsigned char* p, HighTextStops high) {
  BlockClasses got = k.classify(reinterpret_cast<const char*>(p));
  BlockClasses want = expected(p, high);
  ASSERT_EQ(got.identifierStops, want.identifierStops)
      << simdFormName(k.form()) << " identifier stops of " << describe(p);
  ASSERT_EQ(got.textStops, want.textStops) << simdFormName(k.form()) << " text stops of " << describe(p);
}

TEST(BlockClasses, EveryByteAtEveryPlace) {
  for (HighTextStops high : kHighs)
    for (SimdForm f : kForms) {
      if (!simdFormRuns(f)) continue;
      BlockClassifier k(f, high);
      // Without this check, a classifier that fell back to another form would pass while the
      // requested one went untested.
      ASSERT_EQ(k.form(), f);
      // The backgrounds differ in class: 0x61 stops neither mask, 0x00 and 0xFF stop both, and
      // 0x20 stops identifiers only. A bit wrongly set or cleared beside the tested byte thus
      // shows.
      for (unsigned background : {0x61u, 0x00u, 0xFFu, 0x20u})
        for (unsigned b = 0; b < 256; b++)
          for (unsigned at = 0; at < 64; at++) {
            unsigned char block[64];
            std::memset(block, static_cast<int>(background), sizeof block);
            block[at] = static_cast<unsigned char>(b);
            expectClasses(k, block, high);
          }
    }
}

TEST(BlockClasses, RandomBlocksAtEveryAlignment) {
  // The fixed seed repeats the same blocks on every run, so a failure can be reproduced.
  std::mt19937 random(20270102);
  // Mostly bytes near the classes' edges, so that neighbours differ.
  const unsigned char edges[] = {0x00, 0x09, 0x0A, 0x0D, 0x1F, 0x20, 0x21, '"', '%', '&', '<', '=', '>', '\\',
                                 ']', '^', '`', '{', '|', '}', '~', 0x7F, 0x80, 0x9F, 0xA0, 0xAD, 0xAE, 0xAF,
                                 0xD1, 0xD2, 0xD3, 0xFE, 0xFF, 'a', 'Z', '_'};
  // The largest offset, 63, plus a block of 64 bytes ends at 127, inside these 128 bytes.
  std::vector<unsigned char> buf(64 + 64);
  for (HighTextStops high : kHighs)
    for (SimdForm f : kForms) {
      if (!simdFormRuns(f)) continue;
      BlockClassifier k(f, high);
      for (int round = 0; round < 20000; round++) {
        // About two bytes in three come from the edges, the others from the whole byte range.
        for (auto& b : buf)
          b = random() % 3 ? edges[random() % sizeof edges] : static_cast<unsigned char>(random());
        expectClasses(k, buf.data() + round % 64, high);
      }
    }
}

TEST(BlockClasses, FormsAndTheirNames) {
  // The best form runs, and a form that cannot run is replaced by the best.
  EXPECT_TRUE(simdFormRuns(SimdForm::Scalar));
  EXPECT_TRUE(simdFormRuns(bestSimdForm()));
  for (SimdForm f : kForms) {
    SimdForm g = runnableSimdForm(f);
    EXPECT_TRUE(simdFormRuns(g));
    EXPECT_EQ(g, simdFormRuns(f) ? f : bestSimdForm());
    SimdForm named = SimdForm::Scalar;
    ASSERT_TRUE(simdFormNamed(simdFormName(f), named));
    EXPECT_EQ(named, f);
  }
  // A failed lookup must leave its output argument as it was. Names match exactly: upper case and
  // a trailing blank are both refused.
  SimdForm unchanged = SimdForm::Sse2;
  for (const char* name : {"AVX2", "", "avx", "sse2 ", "none", "avx512"}) {
    EXPECT_FALSE(simdFormNamed(name, unchanged)) << name;
    EXPECT_EQ(unchanged, SimdForm::Sse2);
  }
  EXPECT_STREQ(simdFormName(SimdForm::Avx2), "avx2");
  EXPECT_STREQ(simdFormName(SimdForm::Sse2), "sse2");
  EXPECT_STREQ(simdFormName(SimdForm::Scalar), "scalar");
}

}  // namespace
