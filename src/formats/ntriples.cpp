#include "formats/ntriples.h"

#include "formats/charset.h"

#include "base/byte_groups.h"
#include "formats/xml_value.h"

// The reference at p[0], a '&', as readReference reads it; a reference to
// a character XML does not allow is none here, and its '&' is read as itself.
static std::size_t referenceAt(const char* p, std::size_t n, char32_t& cp) {
  std::uint32_t c = 0, outside = 0;
  std::size_t len = readReference(p, n, c, outside);
  if (len) cp = c;
  return len;
}

// Which of the 16 bytes at `p` are controls (tab and DEL included), '&', or
// one of the two given bytes.
static inline unsigned specialBytes(const char* p, char a, char b) {
  Group16 v = Group16::load(p);
  Mask16 ctl = v.atMost(0x1F) | v.eq('\x7F');
  return ((ctl | v.eq(a)) | (v.eq(b) | v.eq('&'))).bits();
}

// The index of the first byte at or after `i` that `special` picks, or n.
// Whole groups first, the rest byte by byte.
template <class Special>
static inline std::size_t nextSpecial(const char* p, std::size_t i, std::size_t n, char a, char b, Special special) {
  for (; n - i >= 16; i += 16) {
    unsigned bits = specialBytes(p + i, a, b);
    if (bits) return i + lowestBit(bits);
  }
  while (i < n && !special(static_cast<unsigned char>(p[i]))) i++;
  return i;
}

static void appendUtf8(std::string& out, char32_t cp) {
  char buf[4];
  out.append(buf, static_cast<std::size_t>(encodeUtf8(cp, buf)));
}

void appendAttributeValue(std::string& out, std::string_view v) {
  const char* p = v.data();
  std::size_t n = v.size(), i = 0;
  auto special = [](unsigned char c) { return c == '&' || c == '\t' || c == '\n' || c == '\r'; };
  while (i < n) {
    std::size_t k = nextSpecial(p, i, n, '&', '&', special);
    // The groups also pick the other controls, no special case here.
    while (k < n && !special(static_cast<unsigned char>(p[k]))) k = nextSpecial(p, k + 1, n, '&', '&', special);
    out.append(p + i, k - i);
    if (k == n) break;
    char32_t cp;
    std::size_t len;
    if (p[k] == '&' && (len = referenceAt(p + k, n - k, cp)) > 0) {
      appendUtf8(out, cp);
      i = k + len;
      continue;
    }
    out.push_back(p[k] == '&' ? '&' : ' ');
    i = k + (p[k] == '\r' && k + 1 < n && p[k + 1] == '\n' ? 2 : 1);
  }
}

static const char kHex[] = "0123456789ABCDEF";

static void appendUchar(std::string& out, unsigned char c) {
  char u[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
  out.append(u, 6);
}

static bool iriRefExcludes(unsigned char c) {
  switch (c) {
    case '<': case '>': case '"': case '{': case '}': case '|': case '^': case '`': case '\\':
      return true;
    default:
      return c <= 0x20;
  }
}

// Whether none of the 16 bytes at `p` is one that iriRefExcludes.
static inline bool iriGroupClean(const char* p) {
  Group16 v = Group16::load(p);
  Mask16 m = v.atMost(0x20);
  for (char c : {'<', '>', '"', '{', '}', '|', '^', '`', '\\'}) m = m | v.eq(c);
  return m.bits() == 0;
}

void appendIriRef(std::string& out, std::string_view iri) {
  out.push_back('<');
  std::size_t i = 0;
  // Most IRIs hold nothing to encode: whole groups are looked at first.
  while (iri.size() - i >= 16 && iriGroupClean(iri.data() + i)) i += 16;
  std::size_t start = 0;
  for (; i < iri.size(); i++) {
    unsigned char c = static_cast<unsigned char>(iri[i]);
    if (!iriRefExcludes(c)) continue;
    out.append(iri.data() + start, i - start);
    char pct[3] = {'%', kHex[c >> 4], kHex[c & 15]};
    out.append(pct, 3);
    start = i + 1;
  }
  out.append(iri.data() + start, iri.size() - start);
  out.push_back('>');
}

// One character of a literal, escaped as N-Triples requires.
static void appendLiteralChar(std::string& out, char32_t cp) {
  switch (cp) {
    case '"': out.append("\\\""); return;
    case '\\': out.append("\\\\"); return;
    case '\n': out.append("\\n"); return;
    case '\r': out.append("\\r"); return;
    case '\t': out.push_back('\t'); return;
    default: break;
  }
  if (cp < 0x20 || cp == 0x7F) {
    appendUchar(out, static_cast<unsigned char>(cp));
    return;
  }
  appendUtf8(out, cp);
}

void appendLiteral(std::string& out, std::string_view text, bool lfEnds, std::string_view language) {
  out.push_back('"');
  appendLiteralText(out, text, lfEnds);
  appendLiteralEnd(out, language);
}

void appendLiteralEnd(std::string& out, std::string_view language) {
  out.push_back('"');
  if (language.empty()) return;
  out.push_back('@');
  out.append(language);
}

void appendLiteralText(std::string& out, std::string_view text, bool lfEnds) {
  const char* p = text.data();
  std::size_t n = text.size(), i = 0;
  auto special = [](unsigned char c) { return c < 0x20 || c == 0x7F || c == '&' || c == '"' || c == '\\'; };
  while (i < n) {
    std::size_t k = nextSpecial(p, i, n, '"', '\\', special);
    out.append(p + i, k - i);
    if (k == n) break;
    unsigned char c = static_cast<unsigned char>(p[k]);
    i = k + 1;
    char32_t cp = c;
    std::size_t len;
    if (c == '&') {
      if ((len = referenceAt(p + k, n - k, cp)) > 0) i = k + len;
    } else if (c == '\r') {
      cp = '\n';  // a line end, CR LF or a lone CR
      if (!lfEnds && i < n && p[i] == '\n') i++;
    }
    appendLiteralChar(out, cp);
  }
}

void appendBlankNode(std::string& out, std::string_view prefix, std::uint64_t offset) {
  char digits[20];
  int k = 0;
  do digits[k++] = static_cast<char>('0' + offset % 10);
  while ((offset /= 10) != 0);
  out.append("_:");
  out.append(prefix);
  out.push_back('b');
  while (k > 0) out.push_back(digits[--k]);
}

static bool isNameStartChar(char32_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (c >= 0xC0 && c <= 0xD6) ||
         (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D) ||
         (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
         (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
         (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

static bool isNameChar(char32_t c) {
  return isNameStartChar(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
         (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

bool isXmlNameUtf8(const char* s, std::size_t n) {
  if (n == 0) return false;
  const auto* p = reinterpret_cast<const unsigned char*>(s);
  for (std::size_t i = 0; i < n;) {
    char32_t cp;
    int len = decodeUtf8(p + i, n - i, cp);
    if (len == 0 || !(i == 0 ? isNameStartChar(cp) : isNameChar(cp))) return false;
    i += static_cast<std::size_t>(len);
  }
  return true;
}

bool isTurtleLocalName(std::string_view name) {
  return !name.empty() && name.back() != '.' && isXmlNameUtf8(name.data(), name.size());
}
