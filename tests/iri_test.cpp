// Reference resolution as RFC 3986 section 5.4 gives its examples, the
// identifiers a document holds, base checks and file: IRIs.

#include <gtest/gtest.h>

#include <string>

#include "formats/iri.h"

namespace {

// Checks the IRI functions by comparing whole strings, much of it from tables of rows whose target
// is what the call must return for ref. Resolution comes first, then dot segment removal and
// splitting on their own, then the base check and the IRIs made from file paths. The last two are
// tied together: an IRI made from a path must pass checkBaseIri, which accepts by returning an
// empty string.
struct Case {
  const char* ref;
  const char* target;
};

// RFC 3986 section 5.4.1 and 5.4.2, against the base of section 5.4.
const Case kRfcExamples[] = {
    // normal examples
    {"g:h", "g:h"},
    {"g", "http://a/b/c/g"},
    {"./g", "http://a/b/c/g"},
    {"g/", "http://a/b/c/g/"},
    {"/g", "http://a/g"},
    {"//g", "http://g"},
    {"?y", "http://a/b/c/d;p?y"},
    {"g?y", "http://a/b/c/g?y"},
    {"#s", "http://a/b/c/d;p?q#s"},
    {"g#s", "http://a/b/c/g#s"},
    {"g?y#s", "http://a/b/c/g?y#s"},
    {";x", "http://a/b/c/;x"},
    {"g;x", "http://a/b/c/g;x"},
    {"g;x?y#s", "http://a/b/c/g;x?y#s"},
    {"", "http://a/b/c/d;p?q"},
    {".", "http://a/b/c/"},
    {"./", "http://a/b/c/"},
    {"..", "http://a/b/"},
    {"../", "http://a/b/"},
    {"../g", "http://a/b/g"},
    {"../..", "http://a/"},
    {"../../", "http://a/"},
    {"../../g", "http://a/g"},
    // abnormal examples
    {"../../../g", "http://a/g"},
    {"../../../../g", "http://a/g"},
    {"/./g", "http://a/g"},
    {"/../g", "http://a/g"},
    {"g.", "http://a/b/c/g."},
    {".g", "http://a/b/c/.g"},
    {"g..", "http://a/b/c/g.."},
    {"..g", "http://a/b/c/..g"},
    {"./../g", "http://a/b/g"},
    {"./g/.", "http://a/b/c/g/"},
    {"g/./h", "http://a/b/c/g/h"},
    {"g/../h", "http://a/b/c/h"},
    {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
    {"g;x=1/../y", "http://a/b/c/y"},
    {"g?y/./x", "http://a/b/c/g?y/./x"},
    {"g?y/../x", "http://a/b/c/g?y/../x"},
    {"g#s/./x", "http://a/b/c/g#s/./x"},
    {"g#s/../x", "http://a/b/c/g#s/../x"},
    {"http:g", "http:g"},  // strict parsers
};

// The base path is /b/c/d;p, and a relative path replaces what follows its last '/': ../g becomes
// /b/c/../g and then /b/g. Surplus .. segments stop at the root, and dots after a '?' or '#' are
// left alone.
TEST(ResolveIri, Rfc3986Examples) {
  for (const Case& c : kRfcExamples) EXPECT_EQ(resolveIri("http://a/b/c/d;p?q", c.ref), c.target) << c.ref;
}

// What identifiers in exports look like, against a file: base and one with
// an empty path.
TEST(ResolveIri, Identifiers) {
  const Case kFile[] = {
      {"http://x/o1?a=1&b=2", "http://x/o1?a=1&b=2"},     // absolute, kept
      {"http://x/a/./b/../c", "http://x/a/c"},            // absolute, dot segments removed
      {"urn:isbn:0451450523", "urn:isbn:0451450523"},     // no authority
      {"obj/1", "file:///data/exports/obj/1"},            // relative
      {"../types/t1", "file:///data/types/t1"},           // up one folder
      {"#x", "file:///data/exports/museum.crm#x"},        // fragment only
      {"", "file:///data/exports/museum.crm"},            // the base itself
      {"?q=1", "file:///data/exports/museum.crm?q=1"},    // query only
      {"%CE%B1/%20b", "file:///data/exports/%CE%B1/%20b"},  // percent-encodings kept
      {"\xCE\xB1\xCE\xB2", "file:///data/exports/\xCE\xB1\xCE\xB2"},  // characters beyond ASCII kept
      {"//host/p", "file://host/p"},
      {"a_b:c", "file:///data/exports/a_b:c"},  // no scheme holds '_'
      {"1x:y", "file:///data/exports/1x:y"},    // nor starts with a digit
      {"sed_of%3Eurn:x:2", "file:///data/exports/sed_of%3Eurn:x:2"},
  };
  for (const Case& c : kFile) EXPECT_EQ(resolveIri("file:///data/exports/museum.crm", c.ref), c.target) << c.ref;
  // With an authority and no path, a '/' has to be put before the name, or it would run into the
  // host.
  EXPECT_EQ(resolveIri("http://example.org", "a"), "http://example.org/a");  // empty base path
  // An empty reference takes the base path as it is, so no '/' is added here.
  EXPECT_EQ(resolveIri("http://example.org", ""), "http://example.org");
  EXPECT_EQ(resolveIri("http://example.org/d/#frag", "x"), "http://example.org/d/x");  // base fragment dropped
  EXPECT_EQ(resolveIri("http://example.org/d/#frag", ""), "http://example.org/d/");
  // The base path is a:b, with no '/' to keep anything up to, so c replaces all of it.
  EXPECT_EQ(resolveIri("urn:a:b", "c"), "urn:c");  // a base path without '/'
}

TEST(RemoveDotSegments, Rfc3986Walkthrough) {
  // The single dot goes, then the two .. take away c and b in turn, leaving /a before /g.
  EXPECT_EQ(removeDotSegments("/a/b/c/./../../g"), "/a/g");
  EXPECT_EQ(removeDotSegments("mid/content=5/../6"), "mid/6");
  EXPECT_EQ(removeDotSegments("/.."), "/");
  EXPECT_EQ(removeDotSegments(".."), "");
  EXPECT_EQ(removeDotSegments("a/.."), "/");  // RFC 3986's own algorithm: the '/' of "/.." stays
}

TEST(SplitIri, DefinedAndEmptyComponents) {
  // A bare '?' or '#' makes a component that is present but empty. The has flags tell this from an
  // absent one, which the empty text alone cannot.
  IriParts p = splitIri("http://a/b?#");
  EXPECT_TRUE(p.hasQuery && p.query.empty() && p.hasFragment && p.fragment.empty());
  // The empty query replaces q, since the reference does have one; with only a '#', as in the next
  // check, the base's query is kept.
  EXPECT_EQ(resolveIri("http://a/b?q", "?"), "http://a/b?");
  EXPECT_EQ(resolveIri("http://a/b?q", "#"), "http://a/b?q#");
  p = splitIri("a:b/c");
  EXPECT_TRUE(p.hasScheme);
  EXPECT_EQ(p.scheme, "a");
  p = splitIri("/x:y");  // a ':' after a '/' begins no scheme
  EXPECT_FALSE(p.hasScheme);
}

TEST(CheckBaseIri, AcceptsAbsoluteIris) {
  for (const char* ok : {"http://example.org/", "file:///data/x.crm", "urn:x-museum:", "https://e.org/a?b=1#c",
                         "x+y.z-1:p", "http://e.org/%CE%B1", "http://e.org/\xCE\xB1"})
    EXPECT_EQ(checkBaseIri(ok), "") << ok;
}

// Here ref is the base being checked and target the whole message, with its final line end. A lone
// byte E1 is not UTF-8, while C2 85 is well formed but decodes to the control character U+0085, so
// the two get different messages.
TEST(CheckBaseIri, RefusesWithAMessage) {
  const Case kBad[] = {
      {"", "Invalid base IRI \"\": it must be an absolute IRI, with a scheme, such as http://example.org/data/\n"},
      {"example.org/data", "Invalid base IRI \"example.org/data\": it must be an absolute IRI, with a scheme, such as "
                           "http://example.org/data/\n"},
      {"/data/x", "Invalid base IRI \"/data/x\": it must be an absolute IRI, with a scheme, such as "
                  "http://example.org/data/\n"},
      {"1http://x/", "Invalid base IRI \"1http://x/\": it must be an absolute IRI, with a scheme, such as "
                     "http://example.org/data/\n"},
      {":x", "Invalid base IRI \":x\": it must be an absolute IRI, with a scheme, such as http://example.org/data/\n"},
      {"http://e.org/a b", "Invalid base IRI \"http://e.org/a b\": it holds a blank or a control character\n"},
      {"http://e.org/<a>", "Invalid base IRI \"http://e.org/<a>\": no IRI holds the character <\n"},
      {"http://e.org/a\"", "Invalid base IRI \"http://e.org/a\"\": no IRI holds the character \"\n"},
      {"http://e.org/%zz", "Invalid base IRI \"http://e.org/%zz\": a '%' is not followed by two hex digits\n"},
      {"http://e.org/%4", "Invalid base IRI \"http://e.org/%4\": a '%' is not followed by two hex digits\n"},
      {"http://e.org/\xE1", "Invalid base IRI \"http://e.org/\xE1\": it is not UTF-8\n"},
      {"http://e.org/\xC2\x85", "Invalid base IRI \"http://e.org/\xC2\x85\": it holds a control character\n"},
  };
  for (const Case& c : kBad) EXPECT_EQ(checkBaseIri(c.ref), c.target) << c.ref;
}

TEST(FileIri, AbsolutePathsAndEncoding) {
  EXPECT_EQ(fileIri("/data/museum.crm"), "file:///data/museum.crm");
  // A raw '#' would begin a fragment and a raw '%' would read as the start of an encoding, so both
  // are encoded along with the blanks.
  EXPECT_EQ(fileIri("/data/my export#1 50%.crm"), "file:///data/my%20export%231%2050%25.crm");
  EXPECT_EQ(fileIri("/data/\xCE\xB1.crm"), "file:///data/\xCE\xB1.crm");  // UTF-8 kept
  EXPECT_EQ(fileIri("/data/\xE1.crm"), "file:///data/%E1.crm");           // other bytes encoded
  EXPECT_EQ(fileIri("/data/./a/../b.crm"), "file:///data/b.crm");
  // Backslashes become '/', and the drive letter gets a '/' before it so that it falls in the path
  // and is not taken for the authority.
  EXPECT_EQ(fileIri("C:\\Data\\x y.crm"), "file:///C:/Data/x%20y.crm");
  // The server name becomes the authority, hence two slashes after the scheme and not three.
  EXPECT_EQ(fileIri("\\\\server\\share\\x.crm"), "file://server/share/x.crm");
  // Every default base is a base the check takes.
  EXPECT_EQ(checkBaseIri(fileIri("/data/my export#1 50%.crm")), "");
}

TEST(FileIri, RelativePathsAgainstTheCurrentFolder) {
  // The folder depends on where the test is run, so the expected IRIs are built from it.
  std::string folder = currentFolderIri();
  ASSERT_EQ(folder.substr(0, 8), "file:///");
  // The names below are appended straight to folder, and resolving against a base without the
  // final '/' would replace its last segment.
  ASSERT_EQ(folder.back(), '/');
  EXPECT_EQ(fileIri("x.crm"), folder + "x.crm");
  EXPECT_EQ(fileIri("./sub/x.crm"), folder + "sub/x.crm");
  EXPECT_EQ(checkBaseIri(folder), "");
}

}  // namespace

// What stands between an IP literal's brackets, by RFC 3986's grammar.
TEST(IpLiteral, FormsOfTheGrammar) {
  const struct {
    const char* inside;
    bool ok;
  } kCases[] = {
      // IPv6address: eight groups, or fewer around one "::" (which stands for one or more)
      {"1:2:3:4:5:6:7:8", true},
      {"::", true},
      {"::1", true},
      {"1::", true},
      {"2001:db8::7", true},
      {"1::2:3:4:5:6:7", true},
      {"1:2:3:4:5:6::7", true},
      {"ABCD:ef01::", true},
      {"1:2:3:4:5:6:7:8:9", false},
      {"1:2:3:4:5:6:7::8", false},
      {"1:2:3:4:5:6:7", false},
      {"1::2::3", false},
      {":::", false},
      {"12345::", false},
      {":1", false},
      {"1:", false},
      {"1::g", false},
      {"", false},
      {" ::1", false},
      {"::1%25eth0", false},
      // ls32 as a dotted IPv4 address, last only, its numbers without leading zeros
      {"::1.2.3.4", true},
      {"::ffff:255.255.255.255", true},
      {"1:2:3:4:5:6:0.0.0.0", true},
      {"1:2:3:4:5::1.2.3.4", true},
      {"1:2:3:4:5:6::1.2.3.4", false},
      {"1:2:3:4:5:6:7:1.2.3.4", false},
      {"1.2.3.4", false},
      {"::1.2.3", false},
      {"::1.2.3.4.5", false},
      {"::1.2.3.", false},
      {"::256.1.1.1", false},
      {"::1.2.3.260", false},
      {"::01.2.3.4", false},
      {"::1.2.3.4:1", false},
      {"1.2.3.4::", false},
      // IPvFuture: 'v', hex digits, '.', then unreserved, sub-delims and ':'
      {"v1.x", true},
      {"VaF.a:b-._~!$&'()*+,;=", true},
      {"v.x", false},
      {"vz.x", false},
      {"v1.", false},
      {"v1", false},
      {"v1.a/b", false},
      {"v1.a%20", false},
      {"v1.a b", false},
  };
  for (const auto& c : kCases) EXPECT_EQ(isIpLiteral(c.inside), c.ok) << c.inside;
}
