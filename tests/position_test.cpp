// The record kept of input read once (a pipe) for --check: every offset a
// failure may point at, given how far the reader reads ahead, is still known,
// with the same line and column as a count over the whole input; an offset
// it no longer knows is refused, never answered wrongly.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "app/position.h"

namespace {

LineColumn counted(const std::string& doc, std::uint64_t offset) {
  LineColumn w;
  for (std::uint64_t i = 0; i < offset && i < doc.size(); i++) {
    if (doc[i] == '\n') {
      w.line++;
      w.column = 1;
    } else {
      w.column++;
    }
  }
  w.column += offset > doc.size() ? offset - doc.size() : 0;
  return w;
}

// The starts of the runs of `doc` before `upTo`: a text up to a '<', a tag
// up to a '>'.
std::vector<std::uint64_t> runStarts(const std::string& doc, std::uint64_t upTo) {
  std::vector<std::uint64_t> starts;
  bool inTag = false;
  for (std::uint64_t i = 0; i < upTo; i++) {
    if (doc[i] == (inTag ? '>' : '<')) {
      starts.push_back(inTag ? i + 1 : i);
      inTag = !inTag;
    }
  }
  return starts;
}

// Whether a tag or text may start at each offset of `doc` from `from` on
// (the end of the root's start tag): anywhere in a tag run, and in a text
// run from its start or a '>' in it up to the first byte above the space.
std::vector<bool> mayStart(const std::string& doc, std::size_t from) {
  std::vector<bool> may(doc.size() + 1, false);
  bool inTag = false, begun = false;
  for (std::size_t i = from; i < doc.size(); i++) {
    char c = doc[i];
    if (!inTag && c == '<') inTag = true;
    may[i] = inTag || !begun;
    if (inTag) {
      if (c == '>') inTag = begun = false;
    } else if (c == '>') {
      begun = false;
    } else if (static_cast<unsigned char>(c) > ' ') {
      begun = true;
    }
  }
  may[doc.size()] = true;
  return may;
}

TEST(InputTrail, KnowsEveryOffsetAFailureMayHave) {
  std::mt19937 rng(7);
  // Long texts and tags, '<' in tags and '>' in texts, line ends anywhere.
  const std::string alphabet = "<>\n\n aaaaaaaaaaaaaaaaaaaa";
  for (int round = 0; round < 300; round++) {
    // Nothing before the end of the root's start tag is kept: no failure is
    // about those bytes.
    const std::string rootTag = "<CRMset>";
    std::string doc = rootTag;
    std::size_t size = rng() % 20000;
    int runLength = 1 + static_cast<int>(rng() % 200);
    for (std::size_t i = 0; i < size; i++)
      doc += alphabet[rng() % (i % runLength == 0 ? 3 : alphabet.size())];
    std::uint64_t window = 1 + rng() % 3000;
    // Small reads gathered into blocks of random sizes, so that blocks are
    // dropped from the front too.
    // Of a text's bytes no failure is placed in, a few or none are kept.
    InputTrail trail(window, 1 + rng() % 1000, rng() % 3 == 0 ? 0 : rng() % 50);
    for (std::size_t at = 0; at < doc.size();) {
      std::size_t n = std::min<std::size_t>(doc.size() - at, 1 + rng() % 700);
      trail.add(doc.data() + at, n);
      at += n;
    }
    trail.freeze();
    trail.add("\n\n\n", 3);  // a late read by a reader left waiting: ignored
    // A failure lies within the last four runs that start before the
    // reader's lead.
    std::uint64_t earliest = rootTag.size();
    if (doc.size() > window) {
      std::vector<std::uint64_t> starts = runStarts(doc, doc.size() - window);
      if (starts.size() >= 4) earliest = std::max<std::uint64_t>(earliest, starts[starts.size() - 4]);
    }
    std::vector<bool> may = mayStart(doc, rootTag.size());
    for (std::uint64_t offset = 0; offset <= doc.size(); offset++) {
      LineColumn got;
      bool known = trail.locate(offset, got);
      if (offset >= earliest && may[offset]) {
        ASSERT_TRUE(known) << "round " << round << " offset " << offset;
      }
      if (!known) continue;
      LineColumn want = counted(doc, offset);
      ASSERT_EQ(got.line, want.line) << "round " << round << " offset " << offset;
      ASSERT_EQ(got.column, want.column) << "round " << round << " offset " << offset;
    }
  }
}

TEST(InputTrail, KeepsOnlyWhatAFailureMayBeAbout) {
  // Short tags and texts: the bytes well before the reader's lead go.
  std::string block = "<CRM_Entity>id\n<in_class>E1 A</in_class></CRM_Entity>\n";
  InputTrail trail(4096, 256);
  std::string doc = "<CRMset>";
  trail.add(doc.data(), doc.size());
  for (int i = 0; i < 2000; i++) {
    trail.add(block.data(), block.size());
    doc += block;
  }
  LineColumn w;
  EXPECT_FALSE(trail.locate(100, w));
  EXPECT_FALSE(trail.locate(doc.size() - 8192, w));
  ASSERT_TRUE(trail.locate(doc.size() - 4096, w));
  EXPECT_EQ(w.line, counted(doc, doc.size() - 4096).line);
  ASSERT_TRUE(trail.locate(doc.size(), w));
  EXPECT_EQ(w.line, 4001u);
  EXPECT_EQ(w.column, 1u);
}

TEST(InputTrail, KeepsOnlyTheStartOfALongText) {
  // A text of 1 MiB, read ahead by less: its first byte, after blanks, and
  // the tags and texts after it are placed; of the rest only its first 4 KiB
  // are kept.
  std::string doc = "<CRMset>\n<CRM_Entity>id\n<P3_x> \n\t";
  std::uint64_t textStart = doc.size();
  for (int i = 0; i < 65536; i++) doc += "text of a line\n";
  std::uint64_t inside = doc.size() - 1000;
  doc += "> \nmore text</P3_x>\n<P4_y>id2</P4_y>";
  std::uint64_t afterGt = doc.find("more");
  InputTrail trail(4096, 1000);
  for (std::size_t at = 0; at < doc.size(); at += 777) trail.add(doc.data() + at, std::min<std::size_t>(777, doc.size() - at));
  LineColumn w;
  for (std::uint64_t offset : {textStart - 3, textStart, afterGt, static_cast<std::uint64_t>(doc.size() - 5)}) {
    ASSERT_TRUE(trail.locate(offset, w)) << offset;
    EXPECT_EQ(w.line, counted(doc, offset).line) << offset;
    EXPECT_EQ(w.column, counted(doc, offset).column) << offset;
  }
  EXPECT_FALSE(trail.locate(textStart + 5000, w));
  EXPECT_FALSE(trail.locate(inside, w));
}

// A literal's bytes, zero bytes too.
template <std::size_t N>
std::string bytes(const char (&s)[N]) {
  return std::string(s, N - 1);
}

// The bytes before the root cost nothing, however many; the record starts
// right after the root's start tag, in each form the scanner takes for it,
// and not at the tags it does not take. Reads of every size cut the forms.
TEST(InputTrail, KeepsNothingBeforeTheRoot) {
  const std::string junk(1 << 20, '\0');
  const std::vector<std::string> prefixes = {
      "<CRMset>",
      " \t\r\n<CRMset>",
      "<CRMset ><CRMset\n><CRMset/ ><CRMset\r><CRMset>",
      "<CRMset \r\n\t/>",
      bytes("<CRMset\0junk>"),
      bytes("<CRMset /\0junk>"),
      "\r<CRMset><CRMset>",
      "\rCRMset>",
      ">CRMset>",
      "<CRMs<CRMset><CRMset>",
      "<CRMset \r/><CRMset\r\r\n/><CRMset>",
      "<" + std::string(100000, 'a') + "><CRMset" + std::string(100000, ' ') + "/>",
      "<" + junk + "><CRMset>",
  };
  for (const std::string& prefix : prefixes) {
    for (std::size_t read : {std::size_t(1), std::size_t(3), std::size_t(1 << 16)}) {
      std::string doc = prefix + "\n<CRM_Entity>id\n</CRM_Entity>\n";
      InputTrail trail(1 << 20, 256);
      for (std::size_t at = 0; at < doc.size(); at += read)
        trail.add(doc.data() + at, std::min(read, doc.size() - at));
      LineColumn w;
      SCOPED_TRACE(prefix.substr(0, 40) + " read " + std::to_string(read));
      if (prefix.size() > 1) {
        EXPECT_FALSE(trail.locate(prefix.size() - 1, w));
      }
      std::vector<bool> may = mayStart(doc, prefix.size());
      for (std::uint64_t offset = prefix.size(); offset <= doc.size(); offset++) {
        if (!may[offset]) continue;
        ASSERT_TRUE(trail.locate(offset, w)) << offset;
        LineColumn want = counted(doc, offset);
        ASSERT_EQ(w.line, want.line);
        ASSERT_EQ(w.column, want.column);
      }
    }
  }
  // No root at all: only the count of line ends, at the input's end.
  InputTrail trail(1 << 20, 256);
  std::string line = "<" + std::string(4000, 'x') + "\n";
  for (int i = 0; i < 1000; i++) trail.add(line.data(), line.size());
  LineColumn w;
  EXPECT_FALSE(trail.locate(5, w));
  ASSERT_TRUE(trail.locate(line.size() * 1000, w));
  EXPECT_EQ(w.line, 1001u);
  EXPECT_EQ(w.column, 1u);
}

}  // namespace
