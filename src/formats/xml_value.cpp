#include "formats/xml_value.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "formats/charset.h"
#include "base/error.h"
#include "formats/iri.h"

namespace {

// What a byte of an identifier or a literal asks for.
enum Action : unsigned char {
  kCopy,
  kPercent,     // written as %XX
  kAmpersand,   // a reference, or a '&' to escape
  kPercentSign, // kept before two hex digits, else %25
  kC1,          // 0x80-0x9F: %C2%XX, the character's UTF-8 form
  kLineEnd,     // LF, or the CR of a CR LF pair
  kBracket,     // perhaps the start of "]]>"
  kRefuse,      // no XML document can hold it
  kUtf8C2,      // UTF-8 texts: the lead byte of U+0080-U+00BF, whose C1 controls are percent-encoded
  kIriDelim,    // '[' ']' '#' of an identifier: kept where the IRI's syntax has them, else %XX
  kUtf8Wide,    // UTF-8 texts: the lead byte of a character from U+E000 on, which an IRI may not hold
};

struct Actions {
  unsigned char identifier[256];
  unsigned char literal[256];
  constexpr Actions() : identifier(), literal() {
    for (int b = 0; b < 0x20; b++) identifier[b] = literal[b] = kRefuse;
    identifier['\t'] = kPercent;
    literal['\t'] = kCopy;
    identifier['\n'] = identifier['\r'] = literal['\n'] = literal['\r'] = kLineEnd;
    for (unsigned char b : {' ', '"', '<', '>', '\\', '^', '`', '{', '|', '}', '\x7F'}) identifier[b] = kPercent;
    identifier['%'] = kPercentSign;
    identifier['&'] = literal['&'] = kAmpersand;
    literal[']'] = kBracket;
    for (unsigned char b : {'[', ']', '#'}) identifier[b] = kIriDelim;
    for (int b = 0x80; b <= 0x9F; b++) identifier[b] = kC1;
    for (int b : {0xAE, 0xD2, 0xFF}) identifier[b] = literal[b] = kRefuse;
  }
};
constexpr Actions kActions;

// The same for texts held in UTF-8, whose bytes were checked as they were
// read: every byte from 0x80 on is part of a character, and only the C1
// controls need more than a copy.
struct ActionsUtf8 : Actions {
  constexpr ActionsUtf8() : Actions() {
    for (int b = 0x80; b <= 0xFF; b++) identifier[b] = literal[b] = kCopy;
    identifier[0xC2] = kUtf8C2;
    for (int b = 0xEE; b <= 0xF4; b++) identifier[b] = kUtf8Wide;
  }
};
constexpr ActionsUtf8 kActionsUtf8;

}  // namespace

std::size_t readReference(const char* p, std::size_t n, std::uint32_t& c, std::uint32_t& outside) {
  static const struct {
    const char* name;
    char c;
  } kNamed[] = {{"lt;", '<'}, {"gt;", '>'}, {"amp;", '&'}, {"quot;", '"'}, {"apos;", '\''}};
  for (const auto& e : kNamed) {
    std::size_t k = std::strlen(e.name);
    if (n - 1 >= k && std::memcmp(p + 1, e.name, k) == 0) {
      c = static_cast<unsigned char>(e.c);
      return k + 1;
    }
  }
  if (n < 4 || p[1] != '#') return 0;
  bool hex = p[2] == 'x';
  std::size_t i = hex ? 3 : 2;
  std::size_t first = i;
  std::uint32_t v = 0;
  for (; i < n; i++) {
    char d = p[i];
    if (hex ? !isHex(d) : !(d >= '0' && d <= '9')) break;
    v = v * (hex ? 16 : 10) + static_cast<std::uint32_t>(hex ? hexValue(d) : d - '0');
    if (v > 0x10FFFF) v = 0x110000;  // too large whatever follows
  }
  if (i == first || i == n || p[i] != ';') return 0;
  if (!isXmlChar(v)) {
    if (v <= 0x10FFFF) outside = v;
    return 0;
  }
  c = v;
  return i + 1;
}

namespace {

// Whether an identifier writes the character `c` as its percent-encoding.
bool percentEncoded(std::uint32_t c) {
  if (c >= 0x80 && c <= 0x9F) return true;
  if (c > 0x7F) return false;
  return c == '%' || kActions.identifier[c] == kPercent || c == '\n' || c == '\r';
}

// Whether RFC 3987 lets an IRI hold the character beyond ASCII `c` (its
// ucschar; the private use characters it allows in a query are encoded too,
// which means the same).
bool isIriChar(std::uint32_t c) {
  if (c < 0xA0) return false;
  if (c < 0x10000) return c <= 0xD7FF || (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFEF);
  if ((c & 0xFFFF) > 0xFFFD) return false;
  std::uint32_t plane = c >> 16;
  return plane <= 13 || (plane == 14 && c >= 0xE1000);
}

void putPercentBytes(ByteString& out, const char* p, std::size_t n) {
  static const char kHex[] = "0123456789ABCDEF";
  for (std::size_t i = 0; i < n; i++) {
    unsigned char b = static_cast<unsigned char>(p[i]);
    char e[3] = {'%', kHex[b >> 4], kHex[b & 15]};
    append(out, e, 3);
  }
}

void putPercentUtf8(ByteString& out, std::uint32_t c) {
  char u[4];
  putPercentBytes(out, u, static_cast<std::size_t>(encodeUtf8(c, u)));
}

void putPercent(ByteString& out, unsigned char b) {
  static const char kHex[] = "0123456789ABCDEF";
  char e[6] = {'%', 'C', '2', '%', kHex[b >> 4], kHex[b & 15]};
  if (b >= 0x80) append(out, e, 6);
  else append(out, e + 3, 3);
}

[[noreturn]] void refuseCharacter(const ByteString& s, std::uint32_t c) {
  char m[80];
  std::snprintf(m, sizeof m, "Error in text: character U+%04X cannot be written in XML\n", static_cast<unsigned>(c));
  errorAt(m, s.inputOffset);
}

[[noreturn]] void refuse(const ByteString& s, unsigned char b) {
  char m[64];
  std::snprintf(m, sizeof m, "Error in text: byte 0x%02X cannot be written in XML\n", b);
  errorAt(m, s.inputOffset);
}

}  // namespace

// Where the authority of the identifier `id` lies, as splitIri finds it
// (after a scheme and "//", or after a leading "//"), without splitting the
// rest: false when it has none. Every identifier written is looked at here.
static bool authorityOf(std::string_view id, std::string_view& authority) {
  std::size_t i = 0, n = id.size();
  auto letter = [](char c) { return (static_cast<unsigned char>(c) | 0x20) >= 'a' && (static_cast<unsigned char>(c) | 0x20) <= 'z'; };
  if (n > 0 && letter(id[0])) {
    std::size_t k = 1;
    while (k < n && (letter(id[k]) || (id[k] >= '0' && id[k] <= '9') || id[k] == '+' || id[k] == '-' || id[k] == '.')) k++;
    if (k < n && id[k] == ':') i = k + 1;
  }
  if (n - i < 2 || id[i] != '/' || id[i + 1] != '/') return false;
  std::size_t e = i + 2;
  while (e < n && id[e] != '/' && id[e] != '?' && id[e] != '#') e++;
  authority = id.substr(i + 2, e - i - 2);
  return true;
}

// Appends the `k` bytes at `p`, which need only a copy, handing `out` over
// whenever it is full; no reference is cut, as these bytes hold no '&'.
static void appendInParts(ByteString& out, const char* p, std::size_t k, void (*part)(void*, ByteString&),
                          void* partContext) {
  while (out.n + k > kEscapedPart) {
    std::size_t room = out.n < kEscapedPart ? kEscapedPart - out.n : 0;
    append(out, p, room);
    p += room;
    k -= room;
    part(partContext, out);
    out.n = 0;
  }
  append(out, p, k);
}

void escapeValue(const ByteString& s, ValueKind k, ByteString& out, bool utf8, void (*part)(void*, ByteString&),
                 void* partContext) {
  const bool id = k == ValueKind::Identifier;
  const Actions& actions = utf8 ? static_cast<const Actions&>(kActionsUtf8) : kActions;
  const unsigned char* table = id ? actions.identifier : actions.literal;
  const char* p = s.data();
  std::size_t n = s.n;
  if (id)
    while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == '\t')) n--;
  // The scanner keeps a text's line ends either as LF, with every CR a lone
  // one, or, when it holds no LF of its own, as CR LF pairs.
  const bool lfEnds = s.mayHoldLineEnd;
  // The IP literal's brackets, the only ones an IRI holds as they are.
  std::size_t ipOpen = SIZE_MAX, ipClose = SIZE_MAX;
  bool hashSeen = false;
  std::string_view a;
  if (id && authorityOf(std::string_view(p, n), a) && a.find('[') != std::string_view::npos) {
    std::size_t at = a.find('@');  // as checkIdentifierAuthority splits it
    std::size_t host = at == std::string_view::npos ? 0 : at + 1;
    std::size_t close = a.find(']', host);
    if (host < a.size() && a[host] == '[' && close != std::string_view::npos) {
      ipOpen = static_cast<std::size_t>(a.data() - p) + host;
      ipClose = static_cast<std::size_t>(a.data() - p) + close;
    }
  }
  out.n = 0;
  out.mayHoldLineEnd = false;
  out.inputOffset = s.inputOffset;
  std::size_t run = 0;  // start of the bytes still to copy
  for (std::size_t i = 0; i < n;) {
    unsigned char b = static_cast<unsigned char>(p[i]);
    unsigned char a = table[b];
    if (a == kCopy) {
      i++;
      continue;
    }
    if (a == kRefuse) refuse(s, b);
    if (part) [[unlikely]] appendInParts(out, p + run, i - run, part, partContext);
    else append(out, p + run, i - run);
    std::size_t len = 1;
    switch (a) {
      case kPercent:
        putPercent(out, b);
        break;
      case kC1:
        putPercent(out, b);
        break;
      case kUtf8C2:
        if (i + 1 < n && static_cast<unsigned char>(p[i + 1]) <= 0x9F) {
          putPercent(out, static_cast<unsigned char>(p[i + 1]));
          len = 2;
        } else {
          append(out, p + i, 1);
        }
        break;
      case kIriDelim:
        if (i == ipOpen || i == ipClose || (b == '#' && !hashSeen)) append(out, p + i, 1);
        else putPercent(out, b);
        if (b == '#') hashSeen = true;
        break;
      case kUtf8Wide: {
        char32_t cp = 0;
        int w = decodeUtf8(reinterpret_cast<const unsigned char*>(p + i), n - i, cp);
        if (w == 0) w = 1;  // not met: UTF-8 texts were checked as they were read
        len = static_cast<std::size_t>(w);
        if (isIriChar(cp)) append(out, p + i, len);
        else putPercentBytes(out, p + i, len);
        break;
      }
      case kPercentSign:
        if (n - i >= 3 && isHex(p[i + 1]) && isHex(p[i + 2])) append(out, "%", 1);
        else append(out, "%25", 3);
        break;
      case kLineEnd: {
        bool pair = b == '\r' && !lfEnds && i + 1 < n && p[i + 1] == '\n';
        bool lineEnd = pair || b == '\n';
        if (pair) len = 2;
        if (id) append(out, lineEnd ? "%0A" : "%0D", 3);
        else if (lineEnd) append(out, "\r\n", 2);
        else append(out, "\r", 1);
        break;
      }
      case kBracket:
        if (n - i >= 3 && p[i + 1] == ']' && p[i + 2] == '>') {
          append(out, "]]&gt;", 6);
          len = 3;
        } else {
          append(out, "]", 1);
        }
        break;
      case kAmpersand: {
        std::uint32_t c = 0, outside = UINT32_MAX;
        std::size_t r = readReference(p + i, n - i, c, outside);
        // A reference to what XML cannot hold would be written as text.
        if (outside != UINT32_MAX) refuseCharacter(s, outside);
        if (r == 0) {
          append(out, "&amp;", 5);
        } else {
          if (id && percentEncoded(c)) {
            putPercent(out, static_cast<unsigned char>(c));
          } else if (id && (c == '[' || c == ']' || (c == '#' && hashSeen))) {
            putPercent(out, static_cast<unsigned char>(c));
          } else if (id && c >= 0x80 && !isIriChar(c)) {
            putPercentUtf8(out, c);
          } else {
            if (c == '#') hashSeen = true;
            append(out, p + i, r);
          }
          len = r;
        }
        break;
      }
      default:
        break;
    }
    i += len;
    run = i;
    if (part && out.n >= kEscapedPart) [[unlikely]] {
      part(partContext, out);
      out.n = 0;
    }
  }
  if (!part) {
    append(out, p + run, n - run);
    return;
  }
  appendInParts(out, p + run, n - run, part, partContext);
  part(partContext, out);
  out.n = 0;
}

bool needsDotSlash(std::string_view iri) {
  // One pass over the characters up to the first of ':' '/' '?' '#', each
  // reference taken as its character (every '&' here begins one), telling
  // whether what comes before is a scheme: ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ).
  bool scheme = true;
  for (std::size_t i = 0, n = iri.size(); i < n;) {
    std::uint32_t c = static_cast<unsigned char>(iri[i]);
    std::size_t next = i + 1;
    if (c == '&') {
      std::size_t end = iri.find(';', i);
      if (end == std::string_view::npos) end = n;
      next = end + 1;
      c = '&';  // a named reference: no delimiter, no scheme character
      if (i + 1 < n && iri[i + 1] == '#') {
        bool hex = i + 2 < n && iri[i + 2] == 'x';
        std::uint32_t v = 0;
        for (std::size_t j = i + (hex ? 3 : 2); j < end; j++) {
          v = v * (hex ? 16 : 10) + static_cast<std::uint32_t>(hex ? hexValue(iri[j]) : iri[j] - '0');
          if (v > 0x10FFFF) v = 0x110000;
        }
        c = v;
      }
    }
    if (c == ':') return !scheme || i == 0;
    if (c == '/' || c == '?' || c == '#') return false;
    bool alpha = ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
    if (!(alpha || (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')))) scheme = false;
    i = next;
  }
  return false;
}

namespace {

bool isHostChar(unsigned char c) {
  // iunreserved, sub-delims, '%' of an encoding, and bytes of characters
  // beyond ASCII (encoded when written if an IRI may not hold them).
  if (c >= 0x80) return true;
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  if (c >= '0' && c <= '9') return true;
  return std::strchr("-._~!$&'()*+,;=%", c) != nullptr && c != '\0';
}

// Why an authority cannot be written, or null.
const char* authorityProblem(std::string_view a) {
  // No user name holds an '@': a second one is the host's.
  std::size_t at = a.find('@');
  std::string_view host = at == std::string_view::npos ? a : a.substr(at + 1);
  std::string_view port;
  bool hasPort = false;
  if (!host.empty() && host[0] == '[') {
    std::size_t close = host.find(']');
    if (close == std::string_view::npos) return "the host's IP literal has no closing ']'";
    if (!isIpLiteral(host.substr(1, close - 1))) return "the host's IP literal is no IP address";
    std::string_view rest = host.substr(close + 1);
    if (!rest.empty()) {
      if (rest[0] != ':') return "the host's IP literal is followed by more than a port";
      port = rest.substr(1);
      hasPort = true;
    }
  } else {
    std::size_t colon = host.find(':');
    if (colon != std::string_view::npos) {
      port = host.substr(colon + 1);
      hasPort = true;
      host = host.substr(0, colon);
    }
    for (char ch : host)
      if (!isHostChar(static_cast<unsigned char>(ch))) return "the host holds a character no host holds";
  }
  if (hasPort)
    for (char ch : port)
      if (ch < '0' || ch > '9') return "port is not a number";
  return nullptr;
}

}  // namespace

void checkIdentifierAuthority(const ByteString& s, KnownAuthority& known, bool utf8) {
  if (hasKnownAuthority(s, known)) return;
  std::string_view id(s.data(), s.n);
  std::size_t n = id.size();
  while (n > 0 && (id[n - 1] == ' ' || id[n - 1] == '\t')) n--;
  std::string_view a;
  if (!authorityOf(id.substr(0, n), a)) return;
  // Kept only with a scheme, which every identifier starting with it then has.
  std::size_t prefix = static_cast<std::size_t>(a.data() + a.size() - id.data());
  bool withScheme = a.data() - id.data() > 2;
  // Most authorities are a host name of letters, digits, '.' and '-' alone,
  // which no rule below refuses: every identifier is looked at here.
  bool plainHost = true;
  for (char ch : a) {
    unsigned char u = static_cast<unsigned char>(ch);
    if (!(((u | 0x20) >= 'a' && (u | 0x20) <= 'z') || (u >= '0' && u <= '9') || u == '.' || u == '-')) {
      plainHost = false;
      break;
    }
  }
  if (plainHost) {
    if (withScheme && prefix <= sizeof known.bytes) {
      std::memcpy(known.bytes, id.data(), prefix);
      known.n = prefix;
    }
    return;
  }
  const char* why = authorityProblem(a);
  if (!why) return;
  // Whether a CR LF pair is still two bytes here depends on where the
  // input's reads fell: the message shows each as one line end.
  std::string shown;
  shown.reserve(id.size());
  for (std::size_t i = 0; i < id.size(); i++)
    if (!(id[i] == '\r' && i + 1 < id.size() && id[i + 1] == '\n')) shown.push_back(id[i]);
  std::string m = "Error in identifier ";
  appendQuoted(m, shown.data(), shown.size(), utf8);
  errorAt(m + ": " + why + "\n", s.inputOffset);
}
