// N-Triples and Turtle terms from the identifiers and texts of the RDF/XML
// output, as a parser reads them.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "formats/ntriples.h"
#include "formats/xml_value.h"

namespace {

// Both fields are std::string so that an input can hold a zero byte: a row such as the one
// starting with \x00 passes its length of 3, since a plain literal would end at the zero.
struct Case {
  std::string in, out;
};

// A reference counts only when it is complete and names a character XML allows: 9 and 13 pass,
// while 0, 0x1F, 0xD800, 0xFFFE and 0x110000 do not. Hex digits may be in either case, but the 'x'
// must be small.
TEST(XmlReference, WhatAParserDecodes) {
  struct Ref {
    const char* text;
    // Bytes from the '&' through the ';', so 5 of the 9 in "&amp;amp;", whose rest is plain text;
    // 0 means no reference.
    std::size_t len;
    char32_t cp;
  };
  const Ref kRefs[] = {
      {"&lt;", 4, '<'}, {"&gt;x", 4, '>'}, {"&amp;amp;", 5, '&'}, {"&quot;", 6, '"'}, {"&apos;", 6, '\''},
      {"&#65;", 5, 'A'}, {"&#0065;", 7, 'A'}, {"&#x41;", 6, 'A'}, {"&#x3b1;", 7, 0x3B1}, {"&#x3B1;", 7, 0x3B1},
      {"&#9;", 4, 9}, {"&#13;", 5, 13}, {"&#1114111;", 10, 0x10FFFF}, {"&#xFFFD;", 8, 0xFFFD},
      // none: the '&' is read as itself
      {"&", 0, 0}, {"& ", 0, 0}, {"&lt", 0, 0}, {"&LT;", 0, 0}, {"&nbsp;", 0, 0}, {"&#;", 0, 0}, {"&#x;", 0, 0},
      {"&#X41;", 0, 0}, {"&#65", 0, 0}, {"&#6a;", 0, 0}, {"&#0;", 0, 0}, {"&#x1F;", 0, 0}, {"&#xD800;", 0, 0},
      {"&#xFFFE;", 0, 0}, {"&#1114112;", 0, 0}, {"&#99999999999999999999999;", 0, 0}, {"&#x110000;", 0, 0},
  };
  for (const Ref& r : kRefs) {
    std::uint32_t cp = 0, outside = 0;
    std::string s = r.text;
    EXPECT_EQ(readReference(s.data(), s.size(), cp, outside), r.len) << r.text;
    // Without a reference only the returned 0 matters; the table's cp is then a filler.
    if (r.len) {
      EXPECT_EQ(cp, r.cp) << r.text;
    }
  }
}

TEST(Literal, DecodedAndEscaped) {
  const Case kCases[] = {
      {"", "\"\"@en"},
      {"Attic black-figure amphora.", "\"Attic black-figure amphora.\"@en"},
      {"Smith & Sons \"quoted\"", "\"Smith & Sons \\\"quoted\\\"\"@en"},
      {"a\\b", "\"a\\\\b\"@en"},
      {"l1\r\nl2\rl3\nl4\r", "\"l1\\nl2\\nl3\\nl4\\n\"@en"},  // every line end reads as LF
      {"\r\r\n", "\"\\n\\n\"@en"},
      {"&#13;&#10;&#xD;", "\"\\r\\n\\r\"@en"},  // references to CR and LF are no line ends
      {"&lt;b&gt; &amp; &quot;x&quot; &apos;", "\"<b> & \\\"x\\\" '\"@en"},
      {"&#92;&#34;", "\"\\\\\\\"\"@en"},
      {"&#233;t&#xE9; &#x1F600;", "\"\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80\"@en"},  // UTF-8, no \u
      {"&nbsp; &#X41; & &#0; ]]>", "\"&nbsp; &#X41; & &#0; ]]>\"@en"},
      {"\xCE\xB1\xCE\xBC\xCF\x86\xCE\xBF\xCF\x81\xCE\xB5\xCE\xB1\xCF\x82",
       "\"\xCE\xB1\xCE\xBC\xCF\x86\xCE\xBF\xCF\x81\xCE\xB5\xCE\xB1\xCF\x82\"@en"},
      {"tab\there", "\"tab\there\"@en"},
      {std::string("\x01\x1F\x7F", 3), "\"\\u0001\\u001F\\u007F\"@en"},
  };
  for (const Case& c : kCases) {
    std::string out;
    appendLiteral(out, c.in);
    EXPECT_EQ(out, c.out) << ::testing::PrintToString(c.in);
  }
}

// A text held with LF line ends: each CR is a lone one, and the RDF/XML
// output writes it apart from the LF after it (CR, then CR LF), which an XML
// parser reads as two line ends.
TEST(Literal, LfEndsMakeEveryCrALineEnd) {
  const Case kCases[] = {
      {"a\r\nb", "\"a\\n\\nb\"@en"},    // held from CR CR LF
      {"a\r\r\nb", "\"a\\n\\n\\nb\"@en"},
      {"a\r\n\r\nb", "\"a\\n\\n\\n\\nb\"@en"},
      {"a\n\rb", "\"a\\n\\nb\"@en"},
      {"&#13;\n", "\"\\r\\n\"@en"},  // a reference to CR is no line end
  };
  for (const Case& c : kCases) {
    std::string out;
    // With true, CR and LF no longer pair: "a\r\nb" gives two \n here, and one in the default
    // call.
    appendLiteral(out, c.in, true);
    EXPECT_EQ(out, c.out) << ::testing::PrintToString(c.in);
  }
}

// Each special at every place in and across the 16-byte groups.
TEST(Literal, SpecialsAtEveryOffset) {
  const Case kSpecials[] = {{"\"", "\\\""}, {"\\", "\\\\"}, {"\n", "\\n"}, {"\r\n", "\\n"}, {"\r", "\\n"},
                            {"&amp;", "&"}, {"&#945;", "\xCE\xB1"}, {"&x", "&x"}, {"\x7F", "\\u007F"},
                            {"\t", "\t"}, {"\xCE\xB1", "\xCE\xB1"}};
  for (const Case& s : kSpecials)
    for (std::size_t at = 0; at < 40; at++) {
      // The text around the special is always 40 bytes, more than two groups. At 15 the CR of
      // "\r\n" is byte 15 and its LF byte 16, so the pair straddles a group's edge. The tail keeps
      // at least one 't', so no special ends the text.
      std::string head(at, 'h'), tail(40 - at, 't'), out;
      appendLiteral(out, head + s.in + tail);
      EXPECT_EQ(out, "\"" + head + s.out + tail + "\"@en") << ::testing::PrintToString(s.in) << " at " << at;
    }
}

// Each raw line end or tab becomes one space, CR LF counting as one, but a character that came
// from a reference stays: "&#10;&#9;" gives a real LF and tab.
TEST(AttributeValue, AsAParserReadsIt) {
  const Case kCases[] = {
      {"http://x/o1?a=1&amp;b=2", "http://x/o1?a=1&b=2"},
      {"http://x/o1?a=1&b=2", "http://x/o1?a=1&b=2"},
      {"http://x/%CE%B1/&#945;&#x3b2;", "http://x/%CE%B1/\xCE\xB1\xCE\xB2"},
      {"a\r\nb\tc\rd\ne", "a b c d e"},
      {"&#10;&#9;", "\n\t"},
      {"", ""},
  };
  for (const Case& c : kCases) {
    std::string out;
    appendAttributeValue(out, c.in);
    EXPECT_EQ(out, c.out) << ::testing::PrintToString(c.in);
  }
  for (std::size_t at = 0; at < 40; at++) {
    std::string head(at, 'h'), tail(40 - at, 't'), out;
    // Eight bytes shrink to three: '&', one space for CR LF, and \x01, which is passed on
    // unescaped, unlike in a literal.
    appendAttributeValue(out, head + "&amp;\r\n\x01" + tail);
    EXPECT_EQ(out, head + "& \x01" + tail) << at;
  }
}

// An existing '%' is left alone, so "%20" does not turn into "%2520"; bytes beyond ASCII are kept
// too.
TEST(IriRef, PercentEncodesWhatAnIriMayNotHold) {
  const Case kCases[] = {
      {"http://x/o1?a=1&b=2#f", "<http://x/o1?a=1&b=2#f>"},
      {"http://x/\xCE\xB1%20", "<http://x/\xCE\xB1%20>"},
      {"a b<c>d\"e{f}g|h^i`j\\k", "<a%20b%3Cc%3Ed%22e%7Bf%7Dg%7Ch%5Ei%60j%5Ck>"},
      {std::string("\x00\x1F\t", 3), "<%00%1F%09>"},
      {"", "<>"},
  };
  for (const Case& c : kCases) {
    std::string out;
    appendIriRef(out, c.in);
    EXPECT_EQ(out, c.out) << ::testing::PrintToString(c.in);
  }
}

// The label is the prefix, a 'b' and the offset in decimal; the largest offset needs 20 digits.
TEST(BlankNode, LabelledByPrefixAndOffset) {
  std::string out;
  appendBlankNode(out, "k", 0);
  out += ' ';
  appendBlankNode(out, "x_1-", 1234567);
  out += ' ';
  appendBlankNode(out, "_", UINT64_MAX);
  EXPECT_EQ(out, "_:kb0 _:x_1-b1234567 _:_b18446744073709551615");
}

// An empty language drops the '@' as well; leaving the argument out means "en".
TEST(Literal, LanguageOrNone) {
  std::string out;
  appendLiteral(out, "a", false, "el-GR");
  out += ' ';
  appendLiteral(out, "b", false, "");
  out += ' ';
  appendLiteral(out, "c");
  EXPECT_EQ(out, "\"a\"@el-GR \"b\" \"c\"@en");
}

TEST(TurtleLocalName, NamesAsXmlAllowsThem) {
  // The last literal is split because "\xB7b" would be read as one hex escape.
  for (const char* ok : {"P3.has_note", "E22.Man-Made_Object", "E1.\xCE\x91\xCF\x81\xCF\x87\xCE\xB1\xCE\xAF\xCE\xBF",
                         "_x", "P1.is_identified_by", "a\xC2\xB7" "b"})
    EXPECT_TRUE(isTurtleLocalName(ok)) << ok;
  // A dot may stand inside a name but not end it. "\xCE" is a cut UTF-8 sequence, and "\xC2\xA0"
  // is well-formed but a no-break space.
  for (const char* bad : {"", "E7.", "a:b", "a b", "-a", ".a", "1a", "a/b", "a%20", "\xCE", "a\xC2\xA0"})
    EXPECT_FALSE(isTurtleLocalName(bad)) << ::testing::PrintToString(std::string(bad));
}

}  // namespace
