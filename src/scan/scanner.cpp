#include "scan/scanner.h"

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <string>

#include "base/error.h"

// Every reading place needs more bytes: the document ends only after "/CRMset".
[[noreturn]] static void unexpectedEnd(InputView& fIn) {
  const char* what = fIn.rootFound ? "Unexpected end of input file " : "No <CRMset> root in input file ";
  errorAt(what + std::string(fIn.name) + "\n", absoluteOffset(fIn));
}

static inline bool isBlank(unsigned char c) {
  constexpr std::uint64_t kBlanks = (1ull << ' ') | (1ull << '\t') | (1ull << '\n');
  return c <= ' ' && ((kBlanks >> c) & 1);
}

// The index of the first byte from `i` on, below `n`, that is not a blank
// or a CR LF pair wholly below `n`; `n` when there is none.
static std::size_t upToNonBlank(const char* b, std::size_t i, std::size_t n) {
  for (; i < n; i++) {
    if (isBlank(static_cast<unsigned char>(b[i]))) continue;
    if (b[i] == '\r' && i + 1 < n && b[i + 1] == '\n') {
      i++;
      continue;
    }
    break;
  }
  return i;
}

// The blanks that do not end in the bytes at hand: a run to the view's end, a
// CR there.
int skipBlanksSlow(InputView& fIn) {
  for (;;) {
    const char* b = fIn.buf;
    std::size_t i = upToNonBlank(b, fIn.pos, fIn.len);
    fIn.pos = i;
    if (i == fIn.len) {
      if (!fetchMore(fIn)) unexpectedEnd(fIn);
      continue;
    }
    unsigned char c = static_cast<unsigned char>(b[i]);
    fIn.pos++;
    // A CR that ends the view: the pair is a blank when the next byte is its
    // LF, which the loop then skips; otherwise the CR is the byte returned.
    if (c == '\r' && fIn.pos == fIn.len) {
      if (!fetchMore(fIn)) return c;
      if (fIn.buf[fIn.pos] == '\n') continue;
    }
    return c;
  }
}

bool onlyBlanksUpTo(InputView& fIn, std::uint64_t until) {
  // Only the bytes in view are looked at: blanks that run on into the next
  // block are not followed, and the boundary is then not taken.
  std::uint64_t start = absoluteOffset(fIn) - fIn.pos;
  if (until < start + fIn.pos) return false;
  if (until > start + fIn.len) return false;  // past this view: not worth following
  std::size_t n = static_cast<std::size_t>(until - start);
  return upToNonBlank(fIn.buf, fIn.pos, n) == n;
}

bool blanksUpToFollowing(InputView& fIn, std::uint64_t until) {
  for (;;) {
    if (onlyBlanksUpTo(fIn, until)) return true;
    // Past this view, with only blanks to its end: they are skipped, as the
    // next tag's reading would skip them, and the next view is looked at. A
    // CR at the view's end may be a lone CR, no blank: then not.
    if (until <= absoluteOffset(fIn) - fIn.pos + fIn.len) return false;
    if (upToNonBlank(fIn.buf, fIn.pos, fIn.len) != fIn.len) return false;
    fIn.pos = fIn.len;
    if (!fetchMore(fIn)) return false;
  }
}

// What a run of bytes held besides its ordinary bytes; the CR LF joining and
// the cut at a zero byte are only done when there is something to do.
struct Marks {
  bool cr = false;
  bool zero = false;
  bool lf = false;
  // A line end that is not a CR LF pair wholly in view: a LF alone, a CR
  // alone, or a pair split between views, which is not looked into.
  bool loneCr = false;
};

// Copies into `dest`, after its length, the unread bytes up to the first that
// is `final` (the byte that ends the run), which stays unread, and notes in
// `m` the CRs, zero bytes and LFs copied. True when it got there; false when it
// stopped first, at the end of the visible bytes or for want of room in
// `dest`. Either way what it copied is already consumed and counted in
// `dest`. Makes no calls, so the common case, a run wholly in view, costs no
// more than the copy; made for each end byte and inlined into its one reader.
// Whole 16-byte groups are loaded and stored: a load may reach 15 bytes past
// the visible bytes, which the block's margin keeps inside it, and a store
// must leave the margin of `dest` after the copy, which may end anywhere in
// the group: each group goes only where there is room for two.
constexpr std::size_t kRoomNeeded = 16 + kByteStringMargin;

template <char final>
static inline bool copyUpTo(InputView& fIn, ByteString& dest, Marks& m) {
  const char* start = fIn.buf + fIn.pos;
  const char* until = fIn.buf + fIn.len;
  std::size_t freeRoom = dest.mem.size() - dest.n;
  std::size_t reach = static_cast<std::size_t>(until - start);  // bytes at whose place a group may start
  if (freeRoom < kRoomNeeded) reach = 0;
  else if (freeRoom - kRoomNeeded + 1 < reach) reach = freeRoom - kRoomNeeded + 1;
  const char* pEnd = start + reach;
  char* q = dest.data() + dest.n;  // where the byte at `start` goes

  const char* p = start;
  bool arrived = false;
  while (p < pEnd) {
    Group16 v = Group16::load(p);
    v.storeTo(q + (p - start));
    unsigned bits = ((v.eq(final) | v.eq('\r')) | (v.eq('\0') | v.eq('\n'))).bits();
    if (!bits) {
      p += 16;
      continue;
    }
    const char* hit = p + lowestBit(bits);
    if (hit >= until) {
      p = until;
      break;
    }
    if (*hit == final) {
      p = hit;
      arrived = true;
      break;
    }
    if (*hit == '\r') {
      m.cr = true;
      if (hit + 1 < until && hit - p < 15 && hit[1] == '\n') {
        // A CR LF pair, the usual line end, in one step, when the group just
        // stored holds its LF too.
        m.lf = true;
        p = hit + 2;
        continue;
      }
      m.loneCr = true;
    } else if (*hit == '\n') {
      m.lf = true;
      if (hit == fIn.buf || hit[-1] != '\r') m.loneCr = true;
    } else {
      m.zero = true;
    }
    p = hit + 1;
  }
  if (p > until) p = until;
  dest.n += static_cast<std::size_t>(p - start);
  fIn.pos = static_cast<std::size_t>(p - fIn.buf);
  return arrived;
}

// Room in `dest` for one group more.
static void makeRoom(ByteString& dest) { reserveRoom(dest, kRoomNeeded - kByteStringMargin); }

// The rest of a run that did not end in view as it was.
template <char final>
static void appendUpToSlow(InputView& fIn, ByteString& dest, Marks& m) {
  do {
    if (fIn.pos == fIn.len) {
      if (!fetchMore(fIn)) unexpectedEnd(fIn);
    } else {
      makeRoom(dest);
    }
  } while (!copyUpTo<final>(fIn, dest, m));
}

// Appends to `dest` every byte up to the next `final`, which stays unread,
// and notes in `m` the CRs and zero bytes among them.
template <char final>
static inline void appendUpTo(InputView& fIn, ByteString& dest, Marks& m) {
  if (!copyUpTo<final>(fIn, dest, m)) appendUpToSlow<final>(fIn, dest, m);
}

// Turns each CR LF pair into one line end. Done on the whole run once it is
// read, so that a pair split between two blocks is found too.
static void joinCrLf(ByteString& s) {
  char* start = s.data();
  char* until = start + s.n;
  char* cr = static_cast<char*>(std::memchr(start, '\r', s.n));
  char* dest = cr;
  // From one CR to the next, the bytes move down as one block; the CR itself
  // stays out when a LF follows it.
  while (cr) {
    char* span = (cr + 1 < until && cr[1] == '\n') ? cr + 1 : cr;
    char* nextCr = static_cast<char*>(std::memchr(cr + 1, '\r', static_cast<std::size_t>(until - (cr + 1))));
    char* spanEnd = nextCr ? nextCr : until;
    std::memmove(dest, span, static_cast<std::size_t>(spanEnd - span));
    dest += spanEnd - span;
    cr = nextCr;
  }
  if (dest) s.n = static_cast<std::size_t>(dest - start);
}

// A zero byte ends the text for every later use.
static void cutAtZero(ByteString& s) {
  const void* zero = std::memchr(s.data(), '\0', s.n);
  if (zero) s.n = static_cast<std::size_t>(static_cast<const char*>(zero) - s.data());
}

// A zero byte read in a text: XML has no way to write it.
[[noreturn]] static void zeroInText(const ByteString& s) {
  errorAt("Error in text: byte 0x00 cannot be written in XML\n", s.inputOffset);
}

// The CR LF pairs among the bytes of `s` from `from` on, each counted once;
// `from` moves past them, and stops at a last CR whose LF is still to come.
static std::size_t countCrLfPairs(const ByteString& s, std::size_t& from) {
  std::size_t pairs = 0;
  const char* d = s.data();
  std::size_t i = from;
  while (i + 1 < s.n) {
    if (d[i] == '\r' && d[i + 1] == '\n') {
      pairs++;
      i += 2;
    } else {
      i++;
    }
  }
  from = i;
  return pairs;
}

// A tag longer than any of this language: refused at its start, named by
// its first bytes, with its CR LF pairs joined as in any tag (`joined`: they
// are already). `s` holds more than kMaxTagBytes bytes of it.
[[noreturn]] static void tagTooLong(const InputView& fIn, const ByteString& s, bool joined) {
  constexpr std::size_t kShown = 1023;
  std::string shown(s.data(), s.n < 2 * kShown + 2 ? s.n : 2 * kShown + 2);
  std::size_t out = 0;
  for (std::size_t i = 0; i < shown.size() && out < kShown; i++) {
    if (!joined && shown[i] == '\r' && i + 1 < shown.size() && shown[i + 1] == '\n') continue;
    shown[out++] = shown[i];
  }
  shown.resize(out);
  std::string miss = "Tag too long: ";
  appendQuoted(miss, shown.data(), shown.size(), fIn.utf8);
  if (shown.size() <= kShown) miss += "...";  // appendQuoted marks only a cut of its own
  errorAt(miss + "\n", s.inputOffset);
}

// Before the root a tag is only compared with the root's start tag: of a
// longer tag the first kPrimers bytes are kept, and the rest is read for
// what alone could still make it that tag, "CRMset", blanks and a '/'
// (the empty root), and stands in the result as one byte that has the same
// effect: a blank for blanks only, '/' for blanks and the '/', a CR for
// blanks and a CR that no LF follows, 'x' for anything else. Memory then
// stays the same however long the tag, or an input that never has a '>'.
static void readTagBeforeRoot(InputView& fIn, ByteString& tag) {
  constexpr std::size_t kPrimers = 64;
  tag.n = 0;
  reserveRoom(tag, kPrimers + 1);
  for (;;) {
    if (fIn.pos == fIn.len) {
      if (!fetchMore(fIn)) unexpectedEnd(fIn);
      continue;
    }
    const char* p = fIn.buf + fIn.pos;
    std::size_t k = std::min(fIn.len - fIn.pos, kPrimers - tag.n);
    const char* gt = static_cast<const char*>(std::memchr(p, '>', k));
    std::size_t take = gt ? static_cast<std::size_t>(gt - p) : k;
    std::memcpy(tag.data() + tag.n, p, take);
    tag.n += take;
    fIn.pos += take;
    if (gt) {
      fIn.pos++;
      break;
    }
    if (tag.n < kPrimers) continue;
    // The rest of a long tag. A CR that ends the kept bytes may begin a
    // pair with the first byte after them: it is read with the rest.
    enum { Blanks, Slash, Other, BlanksCr } rest = Blanks;
    if (tag.data()[tag.n - 1] == '\r') {
      tag.n--;
      rest = BlanksCr;
    }
    bool any = rest == BlanksCr;
    // Past a zero byte nothing counts: the tag ends there.
    bool decided = std::memchr(tag.data(), '\0', tag.n) != nullptr;
    bool zero = decided, lf = false;
    for (;;) {
      if (fIn.pos == fIn.len) {
        if (!fetchMore(fIn)) unexpectedEnd(fIn);
        continue;
      }
      if (decided || rest == Other) {
        const char* q = fIn.buf + fIn.pos;
        const char* end = static_cast<const char*>(std::memchr(q, '>', fIn.len - fIn.pos));
        any = true;
        if (end) {
          fIn.pos = static_cast<std::size_t>(end - fIn.buf) + 1;
          break;
        }
        fIn.pos = fIn.len;
        continue;
      }
      char c = fIn.buf[fIn.pos++];
      if (c == '>') break;
      any = true;
      if (c == '\0') {
        decided = zero = true;
        continue;
      }
      if (c == '\n') lf = true;
      if (rest == BlanksCr) rest = c == '\n' ? Blanks : Other;
      else if (rest == Slash) rest = Other;
      else if (c == '/') rest = Slash;
      else if (c == '\r') rest = BlanksCr;
      else if (c != ' ' && c != '\t' && c != '\n') rest = Other;
    }
    if (any) {
      static constexpr char kStandIn[] = {' ', '/', 'x', '\r'};
      tag.data()[tag.n++] = kStandIn[rest];
    }
    if (std::memchr(tag.data(), '\r', tag.n)) joinCrLf(tag);
    if (zero || std::memchr(tag.data(), '\0', tag.n)) cutAtZero(tag);
    tag.cut = zero;
    tag.mayHoldLineEnd = lf || std::memchr(tag.data(), '\n', tag.n);
    return;
  }
  bool zero = std::memchr(tag.data(), '\0', tag.n) != nullptr;
  if (std::memchr(tag.data(), '\r', tag.n)) joinCrLf(tag);
  if (zero) cutAtZero(tag);
  tag.cut = zero;
  tag.mayHoldLineEnd = std::memchr(tag.data(), '\n', tag.n) != nullptr;
}

void readTagSlow(InputView& fIn, ByteString& tag) {
  if (!fIn.rootFound) return readTagBeforeRoot(fIn, tag);
  tag.n = 0;
  Marks m;
  if (!copyUpTo<'>'>(fIn, tag, m)) {
    // Past kMaxTagBytes bytes the tag is refused once its CR LF pairs, which
    // count as one byte each, no longer bring it within the bound: what is
    // kept stays within twice that.
    std::size_t pairs = 0, counted = 0;
    do {
      if (fIn.pos == fIn.len) {
        if (!fetchMore(fIn)) unexpectedEnd(fIn);
      } else {
        if (tag.n > kMaxTagBytes) {
          pairs += countCrLfPairs(tag, counted);
          if (tag.n - pairs > kMaxTagBytes) tagTooLong(fIn, tag, false);
        }
        makeRoom(tag);
      }
    } while (!copyUpTo<'>'>(fIn, tag, m));
  }
  fIn.pos++;  // the '>'
  if (m.cr) joinCrLf(tag);
  if (tag.n > kMaxTagBytes) tagTooLong(fIn, tag, true);
  if (m.zero) cutAtZero(tag);
  tag.cut = m.zero;
  tag.mayHoldLineEnd = m.lf;
}

void skipTagSlow(InputView& fIn) {
  for (;;) {
    const char* p = fIn.buf + fIn.pos;
    const void* until = std::memchr(p, '>', fIn.len - fIn.pos);
    if (until) {
      fIn.pos = static_cast<std::size_t>(static_cast<const char*>(until) - fIn.buf) + 1;
      return;
    }
    fIn.pos = fIn.len;
    if (!fetchMore(fIn)) unexpectedEnd(fIn);
  }
}

void continueText(InputView& fIn, ByteString& string, bool keepCrLfPairs) {
  // The first byte is the text's whatever it is, so its CR or zero counts too.
  Marks m;
  m.cr = m.loneCr = string.data()[0] == '\r';
  m.zero = string.data()[0] == '\0';
  appendUpTo<'<'>(fIn, string, m);
  // Trailing blanks go only from a line end on; index 0 is never looked at.
  // Done before the CR LF joining, as a LF with a CR before it is a CR LF pair
  // whose CR goes too; the joining then only runs for CRs that are left.
  const char* s = string.data();
  for (std::size_t i = string.n - 1; i > 0; --i) {
    char c = s[i];
    if (c == ' ' || c == '\t') continue;
    if (c == '\n') string.n = s[i - 1] == '\r' ? i - 1 : i;
    break;
  }
  if (m.zero) zeroInText(string);
  if (keepCrLfPairs && !m.loneCr) {
    // Every line end is a CR LF pair, as it is to be written: kept so.
    string.mayHoldLineEnd = false;
    return;
  }
  if (m.cr && std::memchr(string.data(), '\r', string.n)) joinCrLf(string);
  string.mayHoldLineEnd = m.lf;  // the first byte, not a blank, is no LF
}
