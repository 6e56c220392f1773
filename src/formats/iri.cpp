/*
 * Splits, resolves and checks IRIs, and makes file: IRIs from paths, following RFC 3986.
 * resolveIri splits the reference and the base, picks each part from one or the other, cleans the
 * path of dot segments and joins the parts again. It does not validate: a base is expected to have
 * passed checkBaseIri or to come from fileIri or currentFolderIri. Characters beyond ASCII are
 * kept as UTF-8 rather than percent-encoded, as IRIs allow.
 */
#include "formats/iri.h"

#include <filesystem>
#include <system_error>

#include "formats/charset.h"

// Setting bit 0x20 folds upper case onto lower; bytes above 0x7F stay above 'z' and are refused.
static bool isAlpha(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
static bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// ALPHA *( ALPHA / DIGIT / "+" / "-" / "." )
static bool isScheme(std::string_view s) {
  if (s.empty() || !isAlpha(static_cast<unsigned char>(s[0]))) return false;
  for (char ch : s) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// The first of the bytes `stops` flags in `ref` from `i` on, or its size: a
// plain loop, as the parts it looks through are short and a library search
// per byte costs more than the byte.
template <class Stops>
static std::size_t firstOf(std::string_view ref, std::size_t i, Stops stops) {
  while (i < ref.size() && !stops(ref[i])) i++;
  return i;
}

// The parts are views into ref, which must outlive them. The flags tell an empty part from an
// absent one: "a?" has an empty query, "a" has none, and resolveIri treats them differently.
IriParts splitIri(std::string_view ref) {
  // ^(([^:/?#]+):)?(//([^/?#]*))?([^?#]*)(\?([^#]*))?(#(.*))? , with a
  // scheme only where the grammar has one: "a_b:c" and "1x:y" are relative
  // paths to RDF parsers, as to this.
  IriParts p;
  std::size_t i = 0, n = ref.size();
  // A ':' ends a scheme only when it comes before any '/', '?' or '#': "a/b:c" stops at the '/'
  // and is all path.
  std::size_t k = firstOf(ref, 0, [](char c) { return c == ':' || c == '/' || c == '?' || c == '#'; });
  if (k < n && ref[k] == ':' && isScheme(ref.substr(0, k))) {
    p.scheme = ref.substr(0, k);
    p.hasScheme = true;
    i = k + 1;
  }
  if (n - i >= 2 && ref[i] == '/' && ref[i + 1] == '/') {
    std::size_t e = firstOf(ref, i + 2, [](char c) { return c == '/' || c == '?' || c == '#'; });
    p.authority = ref.substr(i + 2, e - i - 2);
    p.hasAuthority = true;
    i = e;
  }
  std::size_t e = firstOf(ref, i, [](char c) { return c == '?' || c == '#'; });
  p.path = ref.substr(i, e - i);
  i = e;
  if (i < n && ref[i] == '?') {
    e = firstOf(ref, i + 1, [](char c) { return c == '#'; });
    p.query = ref.substr(i + 1, e - i - 1);
    p.hasQuery = true;
    i = e;
  }
  if (i < n && ref[i] == '#') {
    p.fragment = ref.substr(i + 1);
    p.hasFragment = true;
  }
  return p;
}

static bool startsWith(std::string_view s, std::string_view w) { return s.substr(0, w.size()) == w; }

// Drops the last segment of `out` and the '/' before it, if any.
static void dropLastSegment(std::string& out) {
  // "/a/b" becomes "/a"; without a '/' everything goes.
  std::size_t k = out.rfind('/');
  out.erase(k == std::string::npos ? 0 : k);
}

// Moves segments from the front of `in` to `out`, and takes one back for each "..". For
// "/a/b/../c", out grows to "/a/b", "/../c" cuts it to "/a" and leaves "/c", and the result is
// "/a/c". A ".." with nothing left to drop is ignored.
std::string removeDotSegments(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  while (!in.empty()) {
    if (startsWith(in, "../")) {  // A
      in.remove_prefix(3);
    } else if (startsWith(in, "./")) {
      in.remove_prefix(2);
    } else if (startsWith(in, "/./")) {  // B: "/./" becomes "/"
      // Two of the three bytes go, so the second '/' still leads the next segment.
      in.remove_prefix(2);
    } else if (in == "/.") {
      in = "/";
    } else if (startsWith(in, "/../")) {  // C
      in.remove_prefix(3);
      dropLastSegment(out);
    } else if (in == "/..") {
      in = "/";
      dropLastSegment(out);
    } else if (in == "." || in == "..") {  // D
      in = {};
    } else {  // E: the first segment, with its leading '/' if any
      // The search starts at 1 to pass over a leading '/'. At least one byte is moved each time,
      // so the loop ends.
      std::size_t k = in.find('/', 1);
      if (k == std::string_view::npos) k = in.size();
      out.append(in.substr(0, k));
      in.remove_prefix(k);
    }
  }
  return out;
}

// RFC 3986 section 5.2.3.
static std::string mergePaths(const IriParts& base, std::string_view refPath) {
  if (base.hasAuthority && base.path.empty()) return "/" + std::string(refPath);
  // The reference replaces what follows the base's last '/': "c" against "/a/b" gives "/a/c".
  std::size_t k = base.path.rfind('/');
  if (k == std::string_view::npos) return std::string(refPath);
  return std::string(base.path.substr(0, k + 1)) + std::string(refPath);
}

std::string resolveIri(std::string_view baseIri, std::string_view ref) {
  IriParts r = splitIri(ref);
  IriParts b = splitIri(baseIri);
  std::string_view scheme, authority, query;
  std::string path;
  bool hasAuthority, hasQuery;
  if (r.hasScheme) {
    scheme = r.scheme;
    hasAuthority = r.hasAuthority;
    authority = r.authority;
    path = removeDotSegments(r.path);
    hasQuery = r.hasQuery;
    query = r.query;
  } else {
    scheme = b.scheme;
    if (r.hasAuthority) {
      hasAuthority = true;
      authority = r.authority;
      path = removeDotSegments(r.path);
      hasQuery = r.hasQuery;
      query = r.query;
    } else {
      hasAuthority = b.hasAuthority;
      authority = b.authority;
      if (r.path.empty()) {
        path = std::string(b.path);
        hasQuery = r.hasQuery || b.hasQuery;
        query = r.hasQuery ? r.query : b.query;
      } else {
        path = removeDotSegments(r.path[0] == '/' ? std::string(r.path) : mergePaths(b, r.path));
        hasQuery = r.hasQuery;
        query = r.query;
      }
    }
  }
  // RFC 3986 section 5.3.
  std::string t;
  t.reserve(baseIri.size() + ref.size());
  // The ':' is written in any case, so the base must have a scheme when the reference has none.
  t.append(scheme).push_back(':');
  if (hasAuthority) t.append("//").append(authority);
  t.append(path);
  if (hasQuery) t.append("?").append(query);
  // Only the reference's fragment is used; the base's is dropped.
  if (r.hasFragment) t.append("#").append(r.fragment);
  return t;
}

// Returns an empty string for an acceptable base, or else the whole message, line end included,
// ready for error.
std::string checkBaseIri(std::string_view iri) {
  auto refuse = [&](const std::string& why) {
    return "Invalid base IRI \"" + std::string(iri) + "\": " + why + "\n";
  };
  std::size_t colon = iri.find(':');
  if (colon == std::string_view::npos || !isScheme(iri.substr(0, colon))) return refuse("it must be an absolute IRI, with a scheme, such as http://example.org/data/");
  for (std::size_t i = 0; i < iri.size();) {
    unsigned char c = static_cast<unsigned char>(iri[i]);
    if (c <= 0x20 || c == 0x7F) return refuse("it holds a blank or a control character");
    if (std::string_view("<>\"{}|\\^`").find(static_cast<char>(c)) != std::string_view::npos)
      return refuse(std::string("no IRI holds the character ") + static_cast<char>(c));
    // The bound comes first so that a '%' among the last two bytes is refused without reading past
    // the end.
    if (c == '%' && !(i + 2 < iri.size() && isHex(iri[i + 1]) && isHex(iri[i + 2])))
      return refuse("a '%' is not followed by two hex digits");
    if (c < 0x80) {
      i++;
      continue;
    }
    char32_t cp;
    int len = decodeUtf8(reinterpret_cast<const unsigned char*>(iri.data()) + i, iri.size() - i, cp);
    if (len == 0) return refuse("it is not UTF-8");
    // U+0080 to U+009F, control characters that are well-formed UTF-8.
    if (cp < 0xA0) return refuse("it holds a control character");
    i += static_cast<std::size_t>(len);
  }
  return {};
}

// dec-octet: 0-255 written without a leading zero.
static bool isDecOctet(std::string_view s) {
  if (s.empty() || s.size() > 3) return false;
  for (char ch : s)
    if (!isDigit(static_cast<unsigned char>(ch))) return false;
  if (s.size() > 1 && s[0] == '0') return false;
  return s.size() < 3 || s < "256";  // three digits: compared as text
}

static bool isIpv4Address(std::string_view s) {
  for (int part = 0; part < 4; part++) {
    std::size_t dot = s.find('.');
    // The first three parts need a dot after them and the last must have none, so "1.2.3" fails at
    // its third part and "1.2.3.4.5" at its fourth.
    if ((part < 3) != (dot != std::string_view::npos)) return false;
    if (!isDecOctet(s.substr(0, dot))) return false;
    s = part < 3 ? s.substr(dot + 1) : std::string_view();
  }
  return true;
}

// The groups of one side of "::" (or of the whole address when it has
// none), ':'-separated: h16 each, but the last of `mayEndInIpv4` side may be
// an IPv4 address, which counts for two. Their count, or -1 when malformed.
static int ipv6Groups(std::string_view s, bool mayEndInIpv4) {
  // An empty side is valid next to "::", as on the left of "::1"; an empty address still fails, as
  // 0 is not 8.
  if (s.empty()) return 0;
  int count = 0;
  for (;;) {
    std::size_t colon = s.find(':');
    std::string_view group = s.substr(0, colon);
    if (colon == std::string_view::npos && mayEndInIpv4 && group.find('.') != std::string_view::npos)
      return isIpv4Address(group) ? count + 2 : -1;
    // An empty group comes from a stray ':' at either end, as in "1:".
    if (group.empty() || group.size() > 4) return -1;
    for (char ch : group)
      if (!isHex(static_cast<unsigned char>(ch))) return -1;
    count++;
    if (colon == std::string_view::npos) return count;
    s = s.substr(colon + 1);
  }
}

// Takes the text between the brackets, without them: either the "v" form, hex digits, a dot and at
// least one more character, or an IPv6 address.
bool isIpLiteral(std::string_view s) {
  if (!s.empty() && (s[0] == 'v' || s[0] == 'V')) {
    std::size_t dot = s.find('.');
    // dot == 1 means that no hex digit follows the 'v'.
    if (dot == std::string_view::npos || dot == 1 || dot + 1 == s.size()) return false;
    for (std::size_t i = 1; i < dot; i++)
      if (!isHex(static_cast<unsigned char>(s[i]))) return false;
    for (std::size_t i = dot + 1; i < s.size(); i++) {
      unsigned char c = static_cast<unsigned char>(s[i]);
      if (!isAlpha(c) && !isDigit(c) && std::string_view("-._~!$&'()*+,;=:").find(static_cast<char>(c)) ==
                                            std::string_view::npos)
        return false;
    }
    return true;
  }
  std::size_t gap = s.find("::");
  if (gap == std::string_view::npos) return ipv6Groups(s, true) == 8;
  std::string_view left = s.substr(0, gap), right = s.substr(gap + 2);
  if (right.find("::") != std::string_view::npos) return false;
  int l = ipv6Groups(left, false), r = ipv6Groups(right, true);
  // "::" stands for at least one group.
  return l >= 0 && r >= 0 && l + r <= 7;
}

// What a path segment holds unencoded: the unreserved and sub-delims
// characters, ':', '@', the separator '/', and characters beyond ASCII
// (whole UTF-8 sequences of characters from U+00A0 on).
static void appendPathEncoded(std::string& out, std::string_view path) {
  // '%' is not among the kept characters, because a path is taken literally: a file named "a%20b"
  // becomes "a%2520b".
  static const char hex[] = "0123456789ABCDEF";
  const auto* p = reinterpret_cast<const unsigned char*>(path.data());
  std::size_t n = path.size();
  for (std::size_t i = 0; i < n;) {
    unsigned char c = p[i];
    if (isAlpha(c) || isDigit(c) || std::string_view("-._~!$&'()*+,;=:@/").find(static_cast<char>(c)) !=
                                        std::string_view::npos) {
      out.push_back(static_cast<char>(c));
      i++;
      continue;
    }
    if (c >= 0x80) {
      char32_t cp;
      int len = decodeUtf8(p + i, n - i, cp);
      if (len > 0 && cp >= 0xA0) {
        out.append(path.substr(i, static_cast<std::size_t>(len)));
        i += static_cast<std::size_t>(len);
        continue;
      }
    }
    // Also reached by bytes that are not valid UTF-8, one at a time, so a name in another encoding
    // still gives a well-formed IRI: 0xFF becomes "%FF".
    out.push_back('%');
    out.push_back(hex[c >> 4]);
    out.push_back(hex[c & 15]);
    i++;
  }
}

static bool isWindowsDrivePath(std::string_view p) {
  return p.size() >= 2 && isAlpha(static_cast<unsigned char>(p[0])) && p[1] == ':';
}

std::string fileIri(const std::string& path) {
  std::string abs = path;
  bool absolute = !abs.empty() && (abs[0] == '/' || abs[0] == '\\' || isWindowsDrivePath(abs));
  if (!absolute) {
    // With an error code the call reports a failure there instead of throwing; "/" then stands in
    // for the folder.
    std::error_code ec;
    std::string cwd = std::filesystem::current_path(ec).string();
    if (ec) cwd = "/";
    if (cwd.empty() || (cwd.back() != '/' && cwd.back() != '\\')) cwd.push_back('/');
    abs = cwd + abs;
  }
  // Decided on the absolute path, so a relative name takes the style of the current folder.
  // Elsewhere '\' is an ordinary character of a name and must not become a separator.
  bool windows = isWindowsDrivePath(abs) || (abs.size() >= 2 && abs[0] == '\\' && abs[1] == '\\');
  if (windows)
    for (char& ch : abs)
      if (ch == '\\') ch = '/';
  std::string out = "file:";
  if (abs.size() >= 2 && abs[0] == '/' && abs[1] == '/' && windows) {
    // \\server\share\dir: the server is the authority.
    std::size_t k = abs.find('/', 2);
    if (k == std::string::npos) k = abs.size();
    out.append("//");
    appendPathEncoded(out, std::string_view(abs).substr(2, k - 2));
    // The server is already written, so what remains is the path from the share's '/' on, or
    // nothing.
    abs.erase(0, k);
  } else {
    out.append("//");
    // A drive path has no leading '/', and without one "C:" would be read as the authority.
    if (abs[0] != '/') out.push_back('/');
  }
  std::string encoded;
  appendPathEncoded(encoded, abs);
  // Encoding leaves '.' and '/' as they are, so dot segments are still recognized here.
  out.append(removeDotSegments(encoded));
  return out;
}

std::string currentFolderIri() {
  std::error_code ec;
  std::string cwd = std::filesystem::current_path(ec).string();
  if (ec || cwd.empty()) cwd = "/";
  std::string iri = fileIri(cwd);
  if (iri.back() != '/') iri.push_back('/');
  return iri;
}
