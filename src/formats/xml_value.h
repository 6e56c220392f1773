// Identifiers and literal texts as they are written into the RDF/XML output.
//
// An identifier becomes an IRI in an attribute: its trailing spaces and tabs
// go, what no IRI holds is percent-encoded (space, tab, line ends, " < > \ ^
// ` { | }, a '%' not followed by two hex digits, and the C1 controls
// U+0080-U+009F of a UTF-8 text in their UTF-8 form; read as ISO-8859-7 a
// byte 0x80-0x9F was refused as it was read), and so is a character
// reference to one of these or to '%'. So that strict readers take the IRI
// whole, '[' and ']' are written %5B and %5D but around an IP literal right
// after "//", every '#' after the first %23, and a character RFC 3987 leaves
// out of IRIs (private use, noncharacters) as its percent-encoded UTF-8. A literal text keeps its bytes, each line end as CR LF,
// with the '>' of "]]>" written "&gt;". In both, a '&' that does not begin a
// character or entity reference XML knows is written "&amp;", and a byte no
// XML document can hold (a control byte other than tab, LF and CR, or one
// that ISO-8859-7 leaves undefined) ends the run.
#pragma once

#include <cstddef>
#include <cstring>
#include <cstdint>

#include <string_view>

#include "base/byte_groups.h"
#include "base/byte_string.h"
#include "base/hot_path.h"

enum class ValueKind { Identifier, Literal };

// The XML reference that starts at p[0], a '&', within the `n` bytes at `p`:
// its length, and the character it stands for in `c`; 0 when none starts
// there, and the '&' is read as itself. A reference is one of "&lt;" "&gt;"
// "&amp;" "&quot;" "&apos;", "&#" decimal digits ";" or "&#x" hex digits ";".
// A character reference to a code point that XML does not allow is none
// either, and sets `outside` to that code point.
std::size_t readReference(const char* p, std::size_t n, std::uint32_t& c, std::uint32_t& outside);

// The bytes of a literal text, besides controls, that need more than a copy.
inline Mask16 literalSpecials(const Group16& g) {
  return g.eq('&') | g.eq(']') | g.eq('\xAE') | g.eq('\xD2') | g.eq('\xFF');
}

// The bytes of a 16-byte group that may need more than a copy.
template <ValueKind K>
CRM_ALWAYS_INLINE Mask16 bytesToLookAt(const Group16& g) {
  if (K == ValueKind::Identifier) {
    // Blanks, controls and bytes from 0x80 on in one signed comparison;
    // '{' '|' '}' with '~' and DEL in another.
    // '#' '[' ']': a second '#', and brackets but an IP literal's, are encoded.
    return g.belowOrHigh(0x21) | g.aboveAscii('z') | g.eqIgnoringBit1('>') | g.eqIgnoringBit1('^') | g.eq('"') |
           g.eq('%') | g.eq('&') | g.eq('`') | g.eq('#') | g.eq('[') | g.eq(']');
  }
  // Tabs and line ends are written as the text's own writer writes them.
  Mask16 controls = g.atMost(0x1F).without(g.eq('\t') | g.eq('\n') | g.eq('\r'));
  return controls | literalSpecials(g);
}

// The bytes an identifier is read up to in one go (llegirString's `look`):
// those that need a look, which include '<' and every byte below '!'.
struct IdentifierLook {
  CRM_ALWAYS_INLINE Mask16 operator()(const Group16& g) const { return bytesToLookAt<ValueKind::Identifier>(g); }
};

// Whether `s` is written exactly as it stands: no byte of it needs a look.
// The string's margin keeps every group load inside its storage.
template <ValueKind K>
inline bool isPlainValue(const ByteString& s) {
  const char* p = s.data();
  std::size_t n = s.n;
  for (std::size_t i = 0; i < n; i += 16) {
    Group16 g = Group16::load(p + i);
    unsigned used = n - i < 16 ? (1u << (n - i)) - 1 : 0xFFFFu;
    if (K == ValueKind::Literal) {
      // Most groups of a literal hold no byte below the space at all: the
      // tabs and line ends among those, which need no look, are told apart
      // only in a group that has one.
      if (!((literalSpecials(g) | g.atMost(0x1F)).bits() & used)) continue;
    }
    if (bytesToLookAt<K>(g).bits() & used) return false;
  }
  return true;
}

// The length of the scheme and its ':' at the start of the identifier at `p`
// (`n` bytes): ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) ":", or 0 when it
// has none. Every identifier written is looked at here.
CRM_ALWAYS_INLINE std::size_t schemeLength(const char* p, std::size_t n) {
  auto letter = [](char c) { return static_cast<unsigned char>((c | 0x20) - 'a') < 26; };
  if (n == 0 || !letter(p[0])) return 0;
  std::size_t k = 1;
  while (k < n && (letter(p[k]) || static_cast<unsigned char>(p[k] - '0') < 10 || p[k] == '+' || p[k] == '-' ||
                   p[k] == '.'))
    k++;
  return k < n && p[k] == ':' ? k + 1 : 0;
}

// The scheme, "//" and authority of the last identifier whose authority
// passed: most identifiers of a document share one, and an identifier that
// starts with it, followed by its end or by '/', '?' or '#', has that
// authority and a scheme, so it needs no further look (nor "./").
struct KnownAuthority {
  char bytes[64];
  std::size_t n = 0;  // 0: none yet
};

inline bool hasKnownAuthority(const ByteString& s, const KnownAuthority& k) {
  if (k.n == 0 || s.n < k.n || std::memcmp(s.data(), k.bytes, k.n) != 0) return false;
  if (s.n == k.n) return true;
  char c = s.data()[k.n];
  return c == '/' || c == '?' || c == '#';
}

// An identifier whose authority (after "//") no IRI can have, as no encoding
// mends it: a port that is not a number, a host holding what no host holds.
// Ends the run with "Error in identifier TEXT: REASON", placed at the start
// of `s`; returns otherwise.
// `known` is the scheme and authority of an identifier checked before (see
// KnownAuthority); it is updated when `s` has another one that passes.
// TEXT is quoted for a terminal (appendQuoted; `utf8`: `s` is held in
// UTF-8), each CR LF pair shown as the one line end it is.
void checkIdentifierAuthority(const ByteString& s, KnownAuthority& known, bool utf8 = false);


// Whether the identifier as written, `iri`, is a relative path whose first
// segment holds a ':', as in "1a:b" or ":x": no IRI reference may start so,
// as the part before the ':' would read as a scheme that is none. Such a
// path is written after "./", which RFC 3986 section 4.2 makes the same
// reference. Character references count as the characters they stand for.
bool needsDotSlash(std::string_view iri);

// Writes into `out` (replacing what it held) the bytes `s` is written as.
// A byte that cannot be written ends the run, with the message placed at the
// start of `s`. With `utf8`, `s` is held in UTF-8 (checked as it was read),
// not in ISO-8859-7: its C1 controls are the pairs 0xC2 0x80-0x9F.
// With `part`, `out` is handed to it each time it holds about
// kEscapedPart bytes, and at the end, and emptied: the escaped form is then
// never held whole. A part ends between two references, never inside one.
void escapeValue(const ByteString& s, ValueKind k, ByteString& out, bool utf8 = false,
                 void (*part)(void*, ByteString&) = nullptr, void* partContext = nullptr);
constexpr std::size_t kEscapedPart = 64 * 1024;
