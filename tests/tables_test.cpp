// The translator's tables of tags and class texts met: whatever was met
// before, and whatever shares a slot, a lookup gives what working it out
// afresh gives.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "translate/class_table.h"
#include "formats/names.h"
#include "translate/tag_table.h"
#include "formats/text_codec.h"

namespace {

ByteString text(const std::string& s) {
  ByteString c;
  append(c, s.data(), s.size());
  c.mayHoldLineEnd = s.find('\n') != std::string::npos;
  return c;
}

bool sameInfo(const TagInfo& a, const TagInfo& b) {
  return a.kind == b.kind && a.final == b.final && a.literal == b.literal && a.nameOk == b.nameOk &&
         a.underscore == b.underscore;
}

// Tags of every kind and length around the table's key size, several times
// more than it has slots, so that they meet in slots and replace each other.
std::vector<std::string> tags() {
  std::vector<std::string> v = {"/CRMset", "CRM_Entity", "/CRM_Entity", "in_class", "/in_class", "CRMset",
                                "", "/", "P", "_", "/_x", "P3_has_note", "/P3_has_note", "P3_has_note ",
                                "P1_x:y", "9_x", "P1_x\ty", "P1_x\n", "P57_has_number_of_parts"};
  for (int i = 0; i < 600; i++) {
    std::string name = "P" + std::to_string(i) + "_" + std::string(static_cast<std::size_t>(i % 31), 'a');
    if (i % 7 == 0) name += "_has_value";
    v.push_back(name);
    v.push_back("/" + name);
  }
  return v;
}

TEST(TagTable, GivesWhatDescribeTagGives) {
  TextCodec iso;
  TagTable table;
  const std::vector<std::string> all = tags();
  for (int round = 0; round < 3; round++) {
    for (std::size_t i = 0; i < all.size(); i++) {
      // Each round in another order, so that every tag meets others.
      const std::string& s = all[(i * (2 * round + 1)) % all.size()];
      ByteString tag = text(s);
      EXPECT_TRUE(sameInfo(table.classify(tag, iso), describeTag(tag, iso))) << '"' << s << '"';
    }
  }
}

TEST(TagTable, SeesTheWholeTag) {
  // Tags that differ only in one byte, anywhere up to the key size, or only
  // in their length.
  TextCodec iso;
  TagTable table;
  for (std::size_t n = 1; n <= 40; n++) {
    std::string base = "P1_" + std::string(n, 'a');
    for (std::size_t at = 0; at < base.size(); at++) {
      std::string other = base;
      other[at] = at == 2 ? 'b' : ':';
      ByteString a = text(base), b = text(other);
      EXPECT_TRUE(sameInfo(table.classify(a, iso), describeTag(a, iso))) << base;
      EXPECT_TRUE(sameInfo(table.classify(b, iso), describeTag(b, iso))) << other;
    }
  }
}

// Normalised the long way: the class name, or "" for no class text.
std::string normalisedAfresh(const std::string& s, const TextCodec& codec) {
  ByteString c = text(s);
  if (!trobarPunt(c) || !isOutputName(codec, c.data(), c.n)) return "";
  return toStdString(c);
}

TEST(ClassTable, GivesWhatNormalisingGives) {
  TextCodec iso;
  ClassTable table;
  std::vector<std::string> all = {"E22 Man-Made Object", "E22 Man-Made_Object", "e12 x y", "E1", "E1 ",
                                  "E1 a:b", "E1 9", "X1 a", "E", "", "E1\ta\nb ", "E12 Production\n"};
  for (int i = 0; i < 300; i++)
    all.push_back("E" + std::to_string(i) + " " + std::string(static_cast<std::size_t>(i % 30), 'x') +
                  (i % 3 ? " y" : ""));
  for (int round = 0; round < 3; round++) {
    for (std::size_t i = 0; i < all.size(); i++) {
      const std::string& s = all[(i * (2 * round + 1)) % all.size()];
      ByteString c = text(s), asRead;
      std::string want = normalisedAfresh(s, iso);
      bool ok = table.normalise(c, iso, asRead);
      EXPECT_EQ(ok, !want.empty()) << '"' << s << '"';
      if (ok) EXPECT_EQ(toStdString(c), want) << '"' << s << '"';
      else EXPECT_EQ(toStdString(asRead), s) << "the text as read, for the message";
    }
  }
}

}  // namespace
