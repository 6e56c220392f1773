#include "translate/fast_path.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

#include "base/byte_groups.h"
#include "base/small_key.h"
#include "formats/format.h"
#include "formats/output_fragments.h"
#include "translate/translator.h"

void FastPathDeleter::operator()(FastPath* f) const { delete f; }

void useFastPath(Conversion& c, SimdForm form) {
  const TextCodec& k = c.codec;
  // Texts held as read and written as they are held: the input's bytes are
  // the output's.
  if (k.input != Encoding::Iso8859_7 || k.utf8 || k.recode) return;
  c.fast.reset(new FastPath(form));
  // The keys' names and the working string have their storage from the
  // start: filling an entry allocates nothing in the worker's thread.
  FastPath& f = *c.fast;
  constexpr std::size_t kRoom = 64 + kByteStringMargin;
  for (FastTag& t : f.tags) grow(t.name, kRoom);
  for (FastClass& k : f.classes) grow(k.name, kRoom);
  grow(f.scratch, kRoom);
}

namespace {

// A piece made of `parts`; false when it does not fit.
template <std::size_t N>
bool makePiece(FastPiece<N>& piece, std::initializer_list<std::string_view> parts) {
  std::size_t n = 0;
  for (std::string_view s : parts) {
    if (s.size() > N - n) return false;
    std::memcpy(piece.bytes + n, s.data(), s.size());
    n += s.size();
  }
  std::memset(piece.bytes + n, 0, sizeof piece.bytes - n);
  piece.n = n;
  return true;
}

inline std::string_view viewOf(const ByteString& s, std::size_t from = 0) {
  return std::string_view(s.data() + from, s.n - from);
}

void setBytes(ByteString& s, const char* p, std::size_t n) {
  s.n = 0;
  append(s, p, n);
  s.mayHoldLineEnd = false;
  s.cut = false;
  s.inputOffset = 0;
}

void fillTag(FastTag& t, Conversion& c, ByteString& scratch, const char* p, std::size_t n) {
  std::memset(t.key, 0, sizeof t.key);
  std::memcpy(t.key, p, n);
  t.n = n;
  t.kind = FastTag::kNone;
  setBytes(scratch, p, n);
  // Through the translator's table: a tag is worked out once whichever path
  // meets it first, with no allocation the translator would not make.
  TagInfo info = c.tags.classify(scratch, c.codec);
  switch (info.kind) {
    case TagInfo::kEntity: t.kind = FastTag::kEntity; return;
    case TagInfo::kClass: t.kind = FastTag::kClass; return;
    case TagInfo::kEntityEnd: t.kind = FastTag::kEntityEnd; return;
    case TagInfo::kRootEnd: return;
    case TagInfo::kProperty: break;
  }
  if (info.underscore >= n) return;
  setBytes(t.name, p, n);
  t.name.data()[info.underscore] = '.';
  std::string_view key(p, n);
  if (info.final) {
    // Its name was checked with the start tag it must close.
    if (makePiece(t.finish, {"</crm:", viewOf(t.name, 1), ">\r\n"})) t.kind = FastTag::kPropertyEnd;
    return;
  }
  if (!info.nameOk) return;
  if (!makePiece(t.endTag, {"</", key, ">"})) return;
  if (info.literal) {
    if (makePiece(t.start, {"<crm:", viewOf(t.name), ">"}) &&
        makePiece(t.finish, {"</crm:", viewOf(t.name), ">\r\n"}))
      t.kind = FastTag::kLiteral;
    return;
  }
  if (makePiece(t.start, {"<crm:", viewOf(t.name), " rdf:resource=\""}) &&
      makePiece(t.held, {"<crm:", viewOf(t.name), ">\r\n"}))
    t.kind = FastTag::kReference;
}

void fillClass(FastClass& k, Conversion& c, ByteString& scratch, const char* p, std::size_t n) {
  std::memset(k.key, 0, sizeof k.key);
  std::memcpy(k.key, p, n);
  k.n = n;
  k.ok = false;
  setBytes(scratch, p, n);
  if (!c.classes.normalise(scratch, c.codec, c.classTextAsRead) || scratch.mayHoldLineEnd) return;
  setBytes(k.name, scratch.data(), scratch.n);
  k.ok = makePiece(k.about, {"<crm:", viewOf(k.name), " rdf:about=\""}) &&
         makePiece(k.type, {"<rdf:type rdf:resource=\"", nomDir, viewOf(k.name), "\"/>\r\n"});
}

// Whether the first `n` bytes at `a` and `b` are the same; both are readable
// up to the next multiple of 16 bytes.
CRM_ALWAYS_INLINE bool sameGroups(const char* a, const char* b, std::size_t n) {
  for (std::size_t i = 0; i < n; i += 16) {
    unsigned differ = ~Group16::load(a + i).eq(Group16::load(b + i)).bits() & 0xFFFFu;
    if (n - i < 16) differ &= (1u << (n - i)) - 1;
    if (differ) return false;
  }
  return true;
}

// The same for at most 32 bytes, in two groups.
CRM_ALWAYS_INLINE bool sameShort(const char* a, const char* b, std::size_t n) {
  std::uint32_t differ = ~Group16::load(a).eq(Group16::load(b)).bits() & 0xFFFFu;
  if (n > 16) differ |= (~Group16::load(a + 16).eq(Group16::load(b + 16)).bits() & 0xFFFFu) << 16;
  std::uint32_t used = n >= 32 ? 0xFFFFFFFFu : (std::uint32_t{1} << n) - 1;
  return (differ & used) == 0;
}

// The entry for the key of `n` bytes at `p` (at most 32) in a table of
// 2^`bits` entries: a key has the two entries of its pair, so that two keys
// a document uses all the time may share a pair; a new key takes the first,
// and what that held moves to the second.
template <class Entry, std::size_t N, class Fill>
CRM_ALWAYS_INLINE Entry& lookUp(Entry (&table)[N], unsigned bits, const char* p, std::size_t n, Fill fill) {
  std::size_t i = small_key::slotOf(p, n, bits) & ~std::size_t{1};
  Entry& first = table[i];
  if (first.n == n && sameShort(first.key, p, n)) [[likely]] return first;
  Entry& second = table[i + 1];
  if (second.n == n && sameShort(second.key, p, n)) return second;
  std::swap(first, second);
  fill(first);
  return first;
}

// Copies `n` bytes from `p` to `q` in whole groups: up to 15 bytes past each
// end are read and stored, which the view's margin, the pieces' room and the
// output's 32 spare bytes hold.
inline char* copyGroups(char* q, const char* p, std::size_t n) {
  for (std::size_t k = 0; k < n; k += 16) Group16::load(p + k).storeTo(q + k);
  return q + n;
}
// A piece is padded: most are two groups at most.
template <std::size_t N>
CRM_ALWAYS_INLINE char* copyPiece(char* q, const FastPiece<N>& piece) {
  static_assert(N + 16 >= 32, "room for two whole groups");
  std::size_t n = piece.n;
  if (n > 32) return copyGroups(q, piece.bytes, n);
  Group16::load(piece.bytes).storeTo(q);
  Group16::load(piece.bytes + 16).storeTo(q + 16);
  return q + n;
}

// The end tag of the entity `top` (or of its description), into room for
// its name and 20 bytes more; returns the end of what was written.
inline char* writeEntityEndTag(char* out, const NodePila& top) {
  if (top.description) {
    std::memcpy(out, "</rdf:Description>\r\n", 20);
    return out + 20;
  }
  std::memcpy(out, "</crm:", 6);
  out = copyGroups(out + 6, top.nomEnt.data(), top.nomEnt.n);
  std::memcpy(out, ">\r\n", 3);
  return out + 3;
}

// The walk over the view: the bytes before `end` have their classes.
struct Walk {
  FastPath& f;
  const char* b;
  std::size_t end;

  // The first identifier stop (`text`: text stop) from `from` on; `end` when
  // there is none before it.
  CRM_ALWAYS_INLINE std::size_t stop(std::size_t from, bool text) {
    while (from < end) {
      std::size_t block = from & ~std::size_t{63};
      if (block != f.blockAt) classifyBlock(block);
      std::uint64_t m = (text ? f.masks.textStops : f.masks.identifierStops) >> (from & 63);
      if (m) {
        std::size_t at = from + lowestBit(m);
        return at < end ? at : end;
      }
      from = block + 64;
    }
    return end;
  }

  // The last block of the view may not be readable whole: its bytes are
  // classified from a copy, zero bytes after them, which both classes stop
  // at.
  CRM_ALWAYS_INLINE void classifyBlock(std::size_t block) {
    if (end - block < 64 - 16) [[unlikely]] {
      classifyTail(block);
      return;
    }
    f.masks = f.classifier.classify(b + block);
    f.blockAt = block;
  }
  CRM_OUT_OF_LINE void classifyTail(std::size_t block) {
    std::memset(f.tail, 0, sizeof f.tail);
    std::memcpy(f.tail, b + block, end - block);
    f.masks = f.classifier.classify(f.tail);
    f.blockAt = block;
  }

  // The '<' after the line end at `e` (LF or CR LF) and an indent of spaces
  // and tabs shorter than a group, as the scanner cuts them off an
  // identifier; 0 when there is none.
  CRM_ALWAYS_INLINE std::size_t tagAfterLineEnd(std::size_t e) const {
    std::size_t a;
    if (b[e] == '\n') a = e + 1;
    else if (b[e] == '\r' && e + 1 < end && b[e + 1] == '\n') a = e + 2;
    else return 0;
    if (a >= end) return 0;
    Group16 v = Group16::load(b + a);
    std::size_t t = a + lowestBit(~(v.eq(' ') | v.eq('\t')).bits());
    return t < end && b[t] == '<' ? t : 0;
  }

  // A class element from its '<' at `q`, with a class text whose name can
  // be written, up to the '>' of its end tag; false when it is not one.
  CRM_ALWAYS_INLINE bool classElement(Conversion& c, std::size_t q, std::size_t& after, const FastClass*& cls) {
    if (q + 11 > end || small_key::word(b + q) != small_key::word("<in_clas") || b[q + 8] != 's' || b[q + 9] != '>')
      return false;
    std::size_t from = q + 10;
    char first = b[from];
    // Leading blanks are skipped by the scanner; an empty text is an error.
    if (first == ' ' || first == '\t') return false;
    std::size_t e = stop(from, true);
    std::size_t n = e - from;
    if (e >= end || b[e] != '<' || n == 0 || n > 32) return false;
    FastClass& k = lookUp(f.classes, FastPath::kClassBits, b + from, n, [&](FastClass& e) { fillClass(e, c, f.scratch, b + from, n); });
    if (!k.ok) return false;
    // The end tag, which is not checked, up to its first '>'.
    std::size_t close = stop(e + 1, false);
    if (close >= end || b[close] != '>') return false;
    after = close + 1;
    cls = &k;
    return true;
  }
};

// Whether the identifier of `n` bytes at `p`, which hold no identifier stop
// (and so are written as they stand), has a scheme and authority that need
// no look.
CRM_ALWAYS_INLINE bool plainIdentifier(const char* p, std::size_t n, const KnownAuthority& k, FastPath& f) {
  // The scheme and authority of the last identifier whose authority passed
  // (xml_value.h); '#' is no longer looked for.
  if (k.n != 0 && n >= k.n && sameGroups(p, k.bytes, k.n) && (n == k.n || p[k.n] == '/' || p[k.n] == '?'))
    return true;
  // A scheme with no authority: the last one met, or found here. The scheme
  // is the longest run of its bytes before a ':', so a prefix that was one
  // is one again.
  std::size_t scheme = f.schemeN;
  if (scheme == 0 || n < scheme || !sameShort(p, f.scheme, scheme)) {
    scheme = schemeLength(p, n);
    if (scheme == 0) return false;
    if (scheme <= sizeof f.scheme - 16) {
      std::memcpy(f.scheme, p, scheme);
      f.schemeN = scheme;
    }
  }
  return n - scheme < 2 || p[scheme] != '/' || p[scheme + 1] != '/';
}

// Room for `n` bytes of a fragment and the spare bytes of the group copies;
// a fragment that does not fit is left to the translator, which hands the
// buffer over.
inline char* roomFor(OutputBuffer& o, std::size_t n) {
  return o.buf.size() - o.pos >= n + 32 ? o.buf.data() + o.pos : nullptr;
}
inline void wrote(OutputBuffer& o, char* q) {
  o.pos = static_cast<std::size_t>(q - o.buf.data());
  if (o.len < o.pos) o.len = o.pos;
}

constexpr std::size_t kMaxLines = 64;

// afegirPila for a class name of the fast path's, into a released node
// whose name has room for two whole groups.
CRM_ALWAYS_INLINE void pushClass(Pila& p, const ByteString& name) {
  NodePila* node = p.released;
  if (!node || node->nomEnt.mem.size() < 32 + kByteStringMargin) {
    afegirPila(p, name);
    return;
  }
  p.released = node->anterior;
  ByteString& nom = node->nomEnt;
  copyGroups(nom.data(), name.data(), name.n);
  nom.n = name.n;
  nom.mayHoldLineEnd = false;
  nom.inputOffset = name.inputOffset;
  node->description = false;
  node->anterior = p.top;
  p.top = node;
  p.numElems++;
}

// pushOpenProperty for a property name of the fast path's, into a slot
// whose storage has room for two whole groups.
CRM_ALWAYS_INLINE void pushProperty(Conversion& c, const ByteString& name) {
  std::size_t i = static_cast<std::size_t>(c.propCompt);
  if (i >= c.openProperties.size() || c.openProperties[i].mem.size() < 32 + kByteStringMargin || name.n > 32) {
    pushOpenProperty(c, name);
    return;
  }
  ByteString& slot = c.openProperties[i];
  copyGroups(slot.data(), name.data(), name.n);
  slot.n = name.n;
  slot.mayHoldLineEnd = false;
  slot.inputOffset = name.inputOffset;
  c.propCompt++;
}

// buidarPila of a stack known to hold a node.
CRM_ALWAYS_INLINE void popNode(Pila& p) {
  NodePila* old = p.top;
  p.numElems--;
  p.top = old->anterior;
  old->anterior = p.released;
  p.released = old;
}

// namesProperty(endTag, open) for the end tag's name of the fast path's,
// which has no trailing blanks.
CRM_ALWAYS_INLINE bool closesProperty(const ByteString& endTag, const ByteString& open) {
  if (open.n + 1 == endTag.n && sameGroups(endTag.data() + 1, open.data(), open.n)) return true;
  return namesProperty(endTag, open);
}

}  // namespace

CRM_NO_INLINE bool takeFastElements(Conversion& c) {
  if (c.emptyElementEnd || c.compProp || c.afterIdentifier) return false;
  FastPath& f = *c.fast;
  InputView& in = c.fIn;
  const std::size_t len = in.len;
  Walk w{f, in.buf, len};
  const char* b = w.b;
  const std::size_t end = w.end;
  OutputBuffer& o = c.fOut;
  // The view's bytes may have changed since the last call.
  f.blockAt = SIZE_MAX;
  const bool pieces = in.limit != UINT64_MAX;
  std::uint64_t taken = 0;
  std::size_t i = in.pos;
  while (i < end) {
    std::size_t t = i + blanksInGroup(b + i);
    if (t >= end || b[t] != '<') break;
    std::size_t close = w.stop(t + 1, false);
    std::size_t n = close - t - 1;
    if (close >= end || b[close] != '>' || n == 0 || n > 32 || b[close - 1] == '/') break;
    FastTag& tg = lookUp(f.tags, FastPath::kTagBits, b + t + 1, n, [&](FastTag& e) { fillTag(e, c, f.scratch, b + t + 1, n); });
    const std::size_t v = close + 1;
    std::size_t next;
    unsigned turns = 1;
    switch (tg.kind) {
      case FastTag::kEntity: {
        if (c.pilaEnts.numElems != 0 || c.propCompt != 0 || c.lastTagClass) goto done;
        std::size_t e = w.stop(v, false);
        if (e >= end || e == v) goto done;
        std::size_t q = b[e] == '<' ? e : w.tagAfterLineEnd(e);
        const FastClass* cls;
        if (!q || !plainIdentifier(b + v, e - v, c.knownAuthority, f) || !w.classElement(c, q, next, cls)) goto done;
        char* out = roomFor(o, cls->about.n + (e - v) + 4);
        if (!out) goto done;
        out = copyPiece(out, cls->about);
        out = copyGroups(out, b + v, e - v);
        std::memcpy(out, "\">\r\n", 4);
        wrote(o, out + 4);
        c.entities++;
        c.statements++;
        pushClass(c.pilaEnts, cls->name);
        c.lastTagClass = 1;
        turns = 2;
        break;
      }
      case FastTag::kClass: {
        const FastClass* cls;
        if (!c.lastTagClass || !w.classElement(c, t, next, cls)) goto done;
        char* out = roomFor(o, cls->type.n);
        if (!out) goto done;
        wrote(o, copyPiece(out, cls->type));
        c.statements++;
        break;
      }
      case FastTag::kReference: {
        if (c.pilaEnts.numElems == 0) goto done;
        std::size_t e = w.stop(v, false);
        if (e >= end || e == v || !plainIdentifier(b + v, e - v, c.knownAuthority, f)) goto done;
        if (b[e] == '<') {
          next = e + tg.endTag.n;
          if (next > end || !(tg.endTag.n <= 32 ? sameShort(b + e, tg.endTag.bytes, tg.endTag.n) : sameGroups(b + e, tg.endTag.bytes, tg.endTag.n))) goto done;
          char* out = roomFor(o, tg.start.n + (e - v) + 5);
          if (!out) goto done;
          out = copyPiece(out, tg.start);
          out = copyGroups(out, b + v, e - v);
          std::memcpy(out, "\"/>\r\n", 5);
          wrote(o, out + 5);
          c.statements++;
          c.lastTagClass = 0;
          break;
        }
        // A description of the entity referred to, opened by its class.
        std::size_t q = w.tagAfterLineEnd(e);
        const FastClass* cls;
        if (!q || !w.classElement(c, q, next, cls)) goto done;
        char* out = roomFor(o, tg.held.n + cls->about.n + (e - v) + 4);
        if (!out) goto done;
        out = copyPiece(out, tg.held);
        out = copyPiece(out, cls->about);
        out = copyGroups(out, b + v, e - v);
        std::memcpy(out, "\">\r\n", 4);
        wrote(o, out + 4);
        pushProperty(c, tg.name);
        c.statements += 2;
        pushClass(c.pilaEnts, cls->name);
        c.lastTagClass = 1;
        turns = 2;
        break;
      }
      case FastTag::kLiteral: {
        if (c.pilaEnts.numElems == 0 || v >= end) goto done;
        char first = b[v];
        // Leading blanks are skipped by the scanner.
        if (first == ' ' || first == '\t' || first == '\n' || first == '\r') goto done;
        std::size_t lineEnds[kMaxLines];
        std::size_t lines = 0;
        std::size_t e = v;
        for (;;) {
          e = w.stop(e, true);
          if (e >= end) goto done;
          char ch = b[e];
          if (ch == '<') break;
          if (ch == '\t') {
            e++;
            continue;
          }
          // Line ends, LF or CR LF, are written as CR LF whether the text
          // keeps its pairs or not; a lone CR, another control, or a byte to
          // escape or to refuse is the translator's.
          if (lines == kMaxLines) goto done;
          lineEnds[lines++] = e;
          if (ch == '\r') {
            if (e + 1 >= end || b[e + 1] != '\n') goto done;
            e += 2;
          } else if (ch == '\n') {
            e++;
          } else {
            goto done;
          }
        }
        // A text that ends in blanks may lose them, with its last line end.
        char last = b[e - 1];
        if (e == v || last == ' ' || last == '\t' || last == '\n') goto done;
        next = e + tg.endTag.n;
        if (next > end || !(tg.endTag.n <= 32 ? sameShort(b + e, tg.endTag.bytes, tg.endTag.n) : sameGroups(b + e, tg.endTag.bytes, tg.endTag.n))) goto done;
        char* out = roomFor(o, tg.start.n + (e - v) + lines + tg.finish.n);
        if (!out) goto done;
        out = copyPiece(out, tg.start);
        std::size_t from = v;
        for (std::size_t k = 0; k < lines; k++) {
          out = copyGroups(out, b + from, lineEnds[k] - from);
          std::memcpy(out, "\r\n", 2);
          out += 2;
          from = lineEnds[k] + (b[lineEnds[k]] == '\r' ? 2 : 1);
        }
        out = copyGroups(out, b + from, e - from);
        wrote(o, copyPiece(out, tg.finish));
        c.statements++;
        c.lastTagClass = 0;
        break;
      }
      case FastTag::kEntityEnd: {
        const NodePila* top = c.pilaEnts.top;
        if (c.propCompt != 0 || !top || (!top->description && top->nomEnt.mayHoldLineEnd)) goto done;
        char* out = roomFor(o, top->nomEnt.n + 20);
        if (!out) goto done;
        out = writeEntityEndTag(out, *top);
        wrote(o, out);
        popNode(c.pilaEnts);
        c.lastTagClass = 0;
        next = close + 1;
        break;
      }
      case FastTag::kPropertyEnd: {
        const NodePila* top = c.pilaEnts.top;
        if (c.propCompt <= 0 || !top || (!top->description && top->nomEnt.mayHoldLineEnd) ||
            !closesProperty(tg.name, c.openProperties[static_cast<std::size_t>(c.propCompt) - 1]))
          goto done;
        char* out = roomFor(o, top->nomEnt.n + 20 + tg.finish.n);
        if (!out) goto done;
        out = writeEntityEndTag(out, *top);
        wrote(o, copyPiece(out, tg.finish));
        popNode(c.pilaEnts);
        c.propCompt--;
        c.lastTagClass = 0;
        next = close + 1;
        break;
      }
      default:
        goto done;
    }
    i = next;
    taken += turns;
    // A piece's start is looked for by the tag loop, in the clean state.
    if (pieces && isCleanState(c)) break;
  }
done:
  in.pos = i;
  f.elements += taken;
  return taken != 0;
}
