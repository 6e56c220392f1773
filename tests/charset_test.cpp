// The encodings' tables against the system's iconv, and the grouped
// transcoding against the byte-by-byte one, in every step size.

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "formats/charset.h"

namespace {

// What `iconv -f FROM -t TO` makes of `in`; false when iconv is missing or
// refuses the input.
bool iconv(const char* from, const char* to, const std::string& in, std::string& out) {
  char path[] = "/tmp/charset_test_XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return false;
  std::FILE* f = fdopen(fd, "wb");
  std::fwrite(in.data(), 1, in.size(), f);
  std::fclose(f);
  std::string cmd = std::string("iconv -f ") + from + " -t " + to + " " + path + " 2>/dev/null";
  std::FILE* p = popen(cmd.c_str(), "r");
  out.clear();
  char buf[4096];
  std::size_t n;
  while (p && (n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  bool ok = p && pclose(p) == 0;
  std::remove(path);
  return ok;
}

bool haveIconv() {
  std::string out;
  return iconv("ISO-8859-7", "UTF-8", "a", out) && out == "a";
}

// Text as exports hold it: ASCII runs of every length, Greek words, single
// non-ASCII bytes, from the bytes the encoding defines.
std::string sampleText(const char32_t (&table)[256], unsigned seed, std::size_t size) {
  std::vector<unsigned char> defined, high;
  for (int b = 1; b < 256; b++)
    if (table[b] != kNoChar) (b < 0x80 ? defined : high).push_back(static_cast<unsigned char>(b));
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < size) {
    std::size_t ascii = rng() % 40, greek = rng() % 12;
    for (std::size_t i = 0; i < ascii; i++) s.push_back(static_cast<char>(defined[rng() % defined.size()]));
    for (std::size_t i = 0; i < greek; i++) s.push_back(static_cast<char>(high[rng() % high.size()]));
  }
  return s;
}

struct Table {
  const char* iconvName;
  const char32_t (&table)[256];
  bool iso = false;  // ISO-8859-7 itself
};

TEST(Charset, TablesAgreeWithIconv) {
  if (!haveIconv()) GTEST_SKIP() << "iconv is not installed";
  for (const Table& t : {Table{"ISO-8859-7", kIso8859_7}, Table{"CP1253", kWindows1253}}) {
    for (int b = 0; b < 256; b++) {
      std::string out;
      bool ok = iconv(t.iconvName, "UTF-32BE", std::string(1, static_cast<char>(b)), out);
      if (t.table[b] == kNoChar) {
        EXPECT_FALSE(ok) << t.iconvName << " byte " << b;
        continue;
      }
      ASSERT_TRUE(ok && out.size() == 4) << t.iconvName << " byte " << b;
      char32_t cp = 0;
      for (char c : out) cp = (cp << 8) | static_cast<unsigned char>(c);
      EXPECT_EQ(cp, t.table[b]) << t.iconvName << " byte " << b;
    }
  }
}

TEST(Charset, UndefinedBytes) {
  std::string iso, win;
  for (int b = 0; b < 256; b++) {
    if (kIso8859_7[b] == kNoChar) iso += std::to_string(b) + " ";
    if (kWindows1253[b] == kNoChar) win += std::to_string(b) + " ";
  }
  EXPECT_EQ(iso, "174 210 255 ");
  EXPECT_EQ(win, "129 136 138 140 141 142 143 144 152 154 156 157 158 159 170 210 255 ");
}

TEST(Charset, TranscodingEqualsIconv) {
  if (!haveIconv()) GTEST_SKIP() << "iconv is not installed";
  for (const Table& t : {Table{"ISO-8859-7", kIso8859_7, true}, Table{"CP1253", kWindows1253}}) {
    std::string in = sampleText(t.table, 7, 200000);
    std::string want, got;
    ASSERT_TRUE(iconv(t.iconvName, "UTF-8", in, want));
    EXPECT_EQ(appendTranscoded(got, makeByteMap(t.table, Target::Utf8), in), std::string::npos);
    EXPECT_TRUE(got == want) << t.iconvName;
    // And back from UTF-8 to ISO-8859-7, with references for what it lacks.
    std::string iso, isoWant;
    EXPECT_EQ(appendTranscodedUtf8(iso, Target::Iso8859_7Xml, got), std::string::npos);
    if (t.iso) {
      ASSERT_TRUE(iconv("UTF-8", "ISO-8859-7", got, isoWant));
      EXPECT_TRUE(iso == isoWant);
    }
  }
}

TEST(Charset, ReferencesForWhatIso8859_7Lacks) {
  ByteMap win = makeByteMap(kWindows1253, Target::Iso8859_7Xml);
  std::string out;
  // euro, left double quote, ellipsis, micro, Alpha with tonos, alpha
  EXPECT_EQ(appendTranscoded(out, win, "\x80 \x93q\x94 \x85 \xB5 \xA2 \xE1"), std::string::npos);
  EXPECT_EQ(out, "\xA4 &#8220;q&#8221; &#8230; &#181; \xB6 \xE1");
  out.clear();
  EXPECT_EQ(appendTranscodedUtf8(out, Target::Iso8859_7Xml, "\xF0\x9F\x98\x80 \xE2\x82\xAC \xCE\xB1 \xC3\xA9"),
            std::string::npos);
  EXPECT_EQ(out, "&#128512; \xA4 \xE1 &#233;");
}

TEST(Charset, Iso8859_7RoundTrip) {
  int mapped = 0;
  for (char32_t cp = 0; cp < 0x30000; cp++) {
    int b = iso8859_7Byte(cp);
    if (b < 0) continue;
    mapped++;
    EXPECT_EQ(kIso8859_7[b], cp);
  }
  EXPECT_EQ(mapped, 253);
}

TEST(Charset, Utf8EncodeDecode) {
  for (char32_t cp : {0x0u, 0x41u, 0x7Fu, 0x80u, 0x3B1u, 0x7FFu, 0x800u, 0x20ACu, 0xD7FFu, 0xE000u, 0xFFFDu,
                      0xFFFFu, 0x10000u, 0x1F600u, 0x10FFFFu}) {
    char buf[4];
    int n = encodeUtf8(cp, buf);
    char32_t back = 0;
    EXPECT_EQ(decodeUtf8(reinterpret_cast<const unsigned char*>(buf), static_cast<std::size_t>(n), back), n);
    EXPECT_EQ(back, cp);
  }
  // Ill-formed: stray continuation, overlong forms, surrogate, beyond
  // U+10FFFF, a lead byte cut short or followed by no continuation.
  for (const char* bad : {"\x80", "\xBF", "\xC0\x80", "\xC1\xBF", "\xE0\x80\x80", "\xF0\x80\x80\x80",
                          "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xFF", "\xCE", "\xE2\x82",
                          "\xCEx", "\xE2\x82x"}) {
    char32_t cp;
    EXPECT_EQ(decodeUtf8(reinterpret_cast<const unsigned char*>(bad), std::char_traits<char>::length(bad), cp), 0)
        << ::testing::PrintToString(std::string(bad));
  }
}

TEST(Charset, StopsAtTheBadByte) {
  ByteMap iso = makeByteMap(kIso8859_7, Target::Utf8);
  std::string out;
  std::string in = std::string(37, 'a') + "\xE1\xAE" + "b";  // past two whole groups
  EXPECT_EQ(appendTranscoded(out, iso, in), 38u);
  EXPECT_EQ(out, std::string(37, 'a') + "\xCE\xB1");
  out.clear();
  in = std::string(20, 'a') + "\xCE\xB1\xCE" + std::string(20, 'b');
  EXPECT_EQ(appendTranscodedUtf8(out, Target::Utf8, in), 22u);
  EXPECT_EQ(out, std::string(20, 'a') + "\xCE\xB1");
  out.clear();
  EXPECT_EQ(appendTranscodedUtf8(out, Target::Utf8, "\xCE"), 0u);  // a sequence cut by the end of the text
}

// Every output room from the least a step needs up, every start offset: the
// grouped forms write exactly what the byte-by-byte forms write, never past
// the room, and stop at the same bad byte.
TEST(Charset, GroupedEqualsScalarInEveryRoom) {
  std::string in = sampleText(kWindows1253, 3, 3000) + "\x81" + "tail";
  std::string utf8;
  appendTranscoded(utf8, makeByteMap(kWindows1253, Target::Utf8), in.substr(0, in.size() - 5));
  utf8 += "\xC0" "tail";
  ByteMap maps[] = {makeByteMap(kWindows1253, Target::Utf8), makeByteMap(kWindows1253, Target::Iso8859_7Xml)};
  for (std::size_t cap = kTranscodeRoom; cap < 70; cap += 3) {
    for (int kind = 0; kind < 4; kind++) {
      const std::string& src = kind < 2 ? in : utf8;
      std::string a, b;
      std::vector<char> buf(cap + 64, '\x5A');
      for (int grouped = 0; grouped < 2; grouped++) {
        std::string& out = grouped ? a : b;
        std::size_t r = 0;
        for (;;) {
          TranscodeStep s;
          const char* p = src.data() + r;
          std::size_t n = src.size() - r;
          if (kind < 2)
            s = grouped ? transcodeBytes(maps[kind], p, n, buf.data(), cap)
                        : transcodeBytesScalar(maps[kind], p, n, buf.data(), cap);
          else
            s = grouped ? transcodeUtf8(kind == 2 ? Target::Utf8 : Target::Iso8859_7Xml, p, n, buf.data(), cap)
                        : transcodeUtf8Scalar(kind == 2 ? Target::Utf8 : Target::Iso8859_7Xml, p, n, buf.data(), cap);
          ASSERT_LE(s.written, cap);
          // Bytes past the room are never touched... except by whole groups,
          // which must stay inside it too.
          for (std::size_t i = cap; i < buf.size(); i++) ASSERT_EQ(buf[i], '\x5A') << "cap " << cap;
          ASSERT_TRUE(s.read > 0 || s.bad) << "no progress, cap " << cap;
          out.append(buf.data(), s.written);
          r += s.read;
          if (s.bad) break;
          ASSERT_LT(r, src.size() + 1);
        }
        out += "|" + std::to_string(r);
      }
      EXPECT_TRUE(a == b) << "kind " << kind << " cap " << cap;
      EXPECT_EQ(a.substr(a.rfind('|')), "|" + std::to_string(src.size() - 5));
    }
  }
}

}  // namespace
