/*
 * Finds the encoding an XML document names at its start, and lets a source that can't be read
 * twice be searched for it first. readHead gathers bytes until headComplete is satisfied, the
 * limit is reached or input ends; declaredEncoding then parses such a head. For a source that may
 * block, readHeaded replays those bytes from the HeadedInput, which must therefore outlive the
 * returned source.
 */
#include "app/declaration.h"

#include <algorithm>
#include <cstring>

static bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool declaredEncoding(std::string_view head, Encoding& e, std::string* unsupported) {
  // The mark says UTF-8 whatever a declaration after it names.
  if (head.substr(0, 3) == "\xEF\xBB\xBF") {
    e = Encoding::Utf8;
    return true;
  }
  std::string_view s = head;
  std::size_t i = 0;
  while (i < s.size() && isBlank(s[i])) i++;
  s.remove_prefix(i);
  std::size_t end = s.find("?>");
  // The blank after "<?xml" rules out targets such as "<?xml-stylesheet". It also becomes decl[0],
  // so a match below has k of at least 1 and decl[k - 1] exists.
  if (s.substr(0, 5) != "<?xml" || s.size() < 6 || !isBlank(s[5]) || end == std::string_view::npos) return false;
  std::string_view decl = s.substr(5, end - 5);
  for (std::size_t k = decl.find("encoding"); k != std::string_view::npos; k = decl.find("encoding", k + 1)) {
    if (!isBlank(decl[k - 1])) continue;  // within another word
    std::size_t j = k + 8;
    while (j < decl.size() && isBlank(decl[j])) j++;
    if (j == decl.size() || decl[j] != '=') continue;
    j++;
    while (j < decl.size() && isBlank(decl[j])) j++;
    if (j == decl.size() || (decl[j] != '"' && decl[j] != '\'')) return false;
    std::size_t close = decl.find(decl[j], j + 1);
    if (close == std::string_view::npos) return false;
    std::string_view name = decl.substr(j + 1, close - j - 1);
    if (encodingFromName(name, e)) return true;
    if (unsupported) unsupported->assign(name);
    return false;
  }
  return false;
}

namespace {

// Whether the head holds all a declaration can: its end, or a first tag that
// is no declaration.
bool headComplete(const std::string& h) {
  std::size_t i = h.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  while (i < h.size() && isBlank(h[i])) i++;
  if (i == h.size()) return false;
  if (h[i] != '<') return true;
  std::string_view rest(h.data() + i, h.size() - i);
  // Too short to tell yet: "<?x" may still grow into a declaration, so more is read.
  if (rest.size() < 5) return false;
  if (rest.substr(0, 5) != "<?xml") return true;
  return rest.find("?>") != std::string_view::npos;
}

long readHeaded(void* ctx, char* buf, std::size_t n, std::uint64_t offset) {
  HeadedInput& h = *static_cast<HeadedInput*>(ctx);
  if (h.served < h.head.size()) {
    // One call never mixes head and inner bytes: with a 100-byte head and n = 64, calls return 64,
    // then 36, then read from the inner source.
    std::size_t k = std::min(n, h.head.size() - h.served);
    std::memcpy(buf, h.head.data() + h.served, k);
    h.served += k;
    return static_cast<long>(k);
  }
  return h.inner.read(h.inner.ctx, buf, n, offset);
}

}  // namespace

InputSource readHead(const InputSource& in, HeadedInput& h) {
  h.inner = in;
  h.head.clear();
  h.served = 0;
  char buf[kDeclarationHead];
  while (h.head.size() < kDeclarationHead && !headComplete(h.head)) {
    long k = in.read(in.ctx, buf, kDeclarationHead - h.head.size(), h.head.size());
    if (k <= 0) break;
    h.head.append(buf, static_cast<std::size_t>(k));
  }
  if (!in.mayBlock) return in;  // read at offsets: the head is read again
  InputSource out = in;
  out.read = readHeaded;
  out.ctx = &h;
  return out;
}
