// The encoding an input's declaration names, and the input read ahead for
// it giving back every byte.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/declaration.h"

namespace {

// Each row pairs the start of an input with the expected return value and encoding. The near
// misses matter most: encoding= inside element text, an attribute whose name merely ends in
// encoding, and a declaration without its closing ?> must all count as naming nothing.
TEST(DeclaredEncoding, Names) {
  struct Case {
    const char* head;
    bool found;
    Encoding e;
  };
  const Case kCases[] = {
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-7\"?>\r\n<CRMset>", true, Encoding::Iso8859_7},
      {"<?xml version='1.0' encoding='windows-1253'?><CRMset>", true, Encoding::Windows1253},
      {"  \r\n<?xml version=\"1.0\" encoding = \"utf-8\" standalone=\"yes\"?>", true, Encoding::Utf8},
      {"<?xml version=\"1.0\" encoding=\"UTF8\"?>", true, Encoding::Utf8},
      {"<?xml version=\"1.0\" encoding=\"cp1253\"?>", true, Encoding::Windows1253},
      {"\xEF\xBB\xBF<CRMset>", true, Encoding::Utf8},                          // a byte order mark
      {"\xEF\xBB\xBF<?xml version=\"1.0\"?><CRMset>", true, Encoding::Utf8},
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>", false, Encoding::Iso8859_7},  // another one's
      {"<?xml version=\"1.0\"?><CRMset>", false, Encoding::Iso8859_7},
      {"<CRMset><P3_has_note>encoding=\"utf-8\"?></P3_has_note>", false, Encoding::Iso8859_7},
      {"<?xml version=\"1.0\" myencoding=\"utf-8\"?>", false, Encoding::Iso8859_7},
      {"<?xml version=\"1.0\" encoding=\"utf-8\"", false, Encoding::Iso8859_7},  // no end
      {"", false, Encoding::Iso8859_7},
  };
  for (const Case& c : kCases) {
    // Set afresh for each row. The rows that find nothing expect this same value back, so they
    // also check that a failed lookup leaves the caller's default alone.
    Encoding e = Encoding::Iso8859_7;
    EXPECT_EQ(declaredEncoding(c.head, e), c.found) << c.head;
    EXPECT_EQ(e, c.e) << c.head;
  }
}

// The mark is sure: a declaration after it is not read. A name none of the
// three encodings has is handed back, to be refused.
TEST(DeclaredEncoding, MarkFirstAndUnsupportedNames) {
  Encoding e = Encoding::Iso8859_7;
  std::string unsupported;
  EXPECT_TRUE(declaredEncoding("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"iso-8859-7\"?>", e, &unsupported));
  EXPECT_EQ(e, Encoding::Utf8);
  // The mark decides here too, so latin1 is neither refused nor reported.
  EXPECT_TRUE(declaredEncoding("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"latin1\"?>", e, &unsupported));
  EXPECT_EQ(unsupported, "");
  // Back from Utf8, so that the check after the refusal can show that e was not changed.
  e = Encoding::Iso8859_7;
  EXPECT_FALSE(declaredEncoding("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>", e, &unsupported));
  EXPECT_EQ(unsupported, "ISO-8859-1");
  EXPECT_EQ(e, Encoding::Iso8859_7);
  // Still holds ISO-8859-1 from the call above, which would hide whether a declaration without an
  // encoding reports a name.
  unsupported.clear();
  EXPECT_FALSE(declaredEncoding("<?xml version=\"1.0\"?>", e, &unsupported));
  EXPECT_EQ(unsupported, "");
  EXPECT_TRUE(declaredEncoding("<?xml version=\"1.0\" encoding=\"Iso_8859-7\"?>", e, &unsupported));
  EXPECT_EQ(unsupported, "");
}

// A pipe that gives a few bytes a read.
struct Pipe {
  std::string data;
  std::size_t pos = 0;
  // Most bytes one read may give; it must be above 0, since a read of 0 bytes ends the loop in the
  // test below.
  std::size_t chunk;
};

// Ignores the offset argument, as a pipe cannot seek: pos alone says what comes next, so bytes
// once read can't be had again from here.
long readPipe(void* ctx, char* buf, std::size_t n, std::uint64_t) {
  Pipe& p = *static_cast<Pipe*>(ctx);
  // With chunk 7 and room for 333 this gives 7 bytes; once pos reaches the end the last term is 0,
  // and so is the result.
  std::size_t k = std::min({n, p.chunk, p.data.size() - p.pos});
  std::memcpy(buf, p.data.data() + p.pos, k);
  p.pos += k;
  return static_cast<long>(k);
}

// The document is 5055 bytes, so the text goes on well after the declaration, and chunk 1 splits
// the declaration at every byte.
TEST(ReadHead, APipeGivesBackEveryByte) {
  std::string doc = "<?xml version=\"1.0\" encoding=\"windows-1253\"?>\r\n<CRMset>" + std::string(5000, 'x');
  for (std::size_t chunk : {1, 7, 100, 4096}) {
    Pipe p{doc, 0, chunk};
    HeadedInput h;
    InputSource in = readHead(InputSource{readPipe, &p, "-", true}, h);
    Encoding e = Encoding::Iso8859_7;
    EXPECT_TRUE(declaredEncoding(h.head, e));
    EXPECT_EQ(e, Encoding::Windows1253);
    EXPECT_LE(h.head.size(), kDeclarationHead);
    std::string back;
    char buf[333];
    // The offset passed is the count of bytes given back so far. The loop stops at 0 or a negative
    // result, and the comparison after it shows any byte lost, repeated or out of order.
    for (long k; (k = in.read(in.ctx, buf, sizeof buf, back.size())) > 0;) back.append(buf, static_cast<std::size_t>(k));
    EXPECT_TRUE(back == doc) << "chunk " << chunk;
  }
}

}  // namespace
