// The input scanner: tags and text runs of a CRMset document, read from one
// conversion's view of the input blocks.
//
// Bytes are never decoded. Blanks are space, tab and line end; a CR LF pair in
// the file reads as one line end, a lone CR is an ordinary byte. A zero byte
// ends a tag text, which is then marked cut; in a text it ends the run.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/byte_groups.h"
#include "base/byte_string.h"
#include "base/hot_path.h"

// One conversion's input stream: the bytes it may read now. When they are
// used up, `more` makes more visible: the stream does not know where they
// come from.
struct InputView {
  const char* buf = nullptr;   // the bytes in view, with 16 readable bytes after `len`
  std::size_t pos = 0;         // next unread byte
  std::size_t len = 0;         // end of what may be read now
  std::uint64_t base = 0;      // the input offset of buf[0]
  // The start of the next piece, which the conversion passes only when
  // `stopAtLimit` says it goes on.
  std::uint64_t limit = UINT64_MAX;
  // False during the root search: an input that ends then has no root at all.
  bool rootFound = true;
  // Makes more input visible after `pos == len` (moving `buf`, `pos`, `len`
  // and `base`); false at the end of the input.
  bool (*more)(void* ctx, InputView& fIn) = nullptr;
  // At `limit`, in the state a piece is converted from: whether the
  // conversion stops there.
  bool (*stopAtLimit)(void* ctx, InputView& fIn) = nullptr;
  void* ctx = nullptr;
  const char* name = "";       // the input's path, for messages
  bool utf8 = false;           // the input's bytes are UTF-8: messages quote its characters whole
};

inline bool fetchMore(InputView& fIn) { return fIn.more(fIn.ctx, fIn); }

// The absolute offset of the next unread byte.
inline std::uint64_t absoluteOffset(const InputView& fIn) { return fIn.base + fIn.pos; }

// The longest tag text of the language, in bytes once its CR LF pairs are
// joined: a longer tag inside the root ends the run ("Tag too long").
constexpr std::size_t kMaxTagBytes = 65536;

// Reads the next tag into `tag`, without its brackets. The first non-blank
// byte is taken to be the '<' and is not checked. A zero byte ends the tag
// text, and marks it `cut`.
// Both note in the result whether it may hold a line end.
inline void llegirTag(InputView& fIn, ByteString& tag);
// Reads the next tag and forgets it: an end tag that is not checked.
inline void skipTag(InputView& fIn);
// Reads the next text run into `string`: leading blanks skipped, up to the
// next '<', which stays unread. A text that starts at a '<' is empty. When
// only blanks follow its last line end, that line end and the blanks are cut
// off; the first byte is never cut. A zero byte in it ends the run: it cannot
// be written, and cutting the text there would merge two identifiers.
// With `keepCrLfPairs`, a text whose line ends
// are all CR LF pairs keeps them as pairs, the form they are written in
// (such a text is only ever written); otherwise each becomes one LF.
CRM_ALWAYS_INLINE void llegirString(InputView& fIn, ByteString& string, bool keepCrLfPairs = false);
// The same, and whether the text is known to hold no byte that `look` flags
// (a functor from a Group16 to the Mask16 of the bytes it flags, which must
// flag '<', CR, LF and zero among them): true only for a text read in one
// go; false tells nothing.
template <class Look>
CRM_ALWAYS_INLINE bool llegirString(InputView& fIn, ByteString& string, bool keepCrLfPairs, Look look);
// Whether nothing but blanks, as skipBlanksFast skips them, stands between the
// next unread byte and the absolute offset `until`, which must be visible or at
// the view's limit. Consumes nothing.
bool onlyBlanksUpTo(InputView& fIn, std::uint64_t until);
// The same, following blanks that run on past the view: those are consumed,
// view by view, up to `until` or to the first byte that is not a blank.
bool blanksUpToFollowing(InputView& fIn, std::uint64_t until);

// ---- The common paths, inlined into the callers ----
//
// Most tags and identifiers are short, on one line, wholly in view and
// preceded by a line end and an indent: those are read here; everything else
// goes to the general readers in scanner.cpp.

int skipBlanksSlow(InputView& fIn);
void readTagSlow(InputView& fIn, ByteString& tag);
// The rest of a tag to forget, from the byte after its '<'.
void skipTagSlow(InputView& fIn);
// Reads the rest of a text whose first bytes are in `string` already.
void continueText(InputView& fIn, ByteString& string, bool keepCrLfPairs);

// How many bytes from `p` on, among 16, are blanks or the CR of a CR LF pair;
// 16 when all are. A CR whose LF would be past the group is not counted.
inline unsigned blanksInGroup(const char* p) {
  Group16 v = Group16::load(p);
  Mask16 lf = v.eq('\n');
  unsigned lfs = lf.bits();
  unsigned crs = v.eq('\r').bits();
  unsigned skipMask = (v.eq(' ') | v.eq('\t') | lf).bits() | (crs & (lfs >> 1));
  return lowestBit(~skipMask);  // bit 16 and above are clear in skipMask
}

// Which of the 16 bytes at `v` are CR, LF or zero: the bytes that make a
// tag or text more than a plain copy.
inline unsigned specialBytes(const Group16& v) { return (v.eq('\r') | v.eq('\n') | v.eq('\0')).bits(); }
// For the first CR, LF or zero byte of a text at `p[e]`, all of `p[0..64)`
// visible: when it is a line end (LF, or CR LF) followed by spaces and tabs
// only, up to a '<' within those 64 bytes, the index of that '<'; else 0.
inline std::size_t tagAfterLineEnd(const char* p, std::size_t e) {
  std::size_t afterEnd;
  if (p[e] == '\n') afterEnd = e + 1;
  else if (p[e] == '\r' && e + 1 < 64 && p[e + 1] == '\n') afterEnd = e + 2;
  else return 0;
  if (afterEnd >= 64) return 0;
  Group16 v = Group16::load(p + afterEnd);
  unsigned blankMask = (v.eq(' ') | v.eq('\t')).bits();
  std::size_t tag = afterEnd + lowestBit(~blankMask);  // ~blankMask has bit 16 set
  return tag < 64 && p[tag] == '<' ? tag : 0;
}

inline int skipBlanksFast(InputView& fIn) {
  std::size_t i = fIn.pos;
  if (i < fIn.len) {
    const char* b = fIn.buf;
    unsigned char c = static_cast<unsigned char>(b[i]);
    // No byte above the space is a blank: texts start right after their tag.
    if (c > ' ') {
      fIn.pos = i + 1;
      return c;
    }
    // One group holds a short line end and indent. The block's margin keeps
    // the load inside it, but what it finds past the visible bytes is not to
    // be trusted, nor is a CR there.
    unsigned skipMask = blanksInGroup(b + i);
    std::size_t k = i + skipMask;
    if (skipMask < 16 && k < fIn.len && b[k] != '\r') {
      fIn.pos = k + 1;
      return static_cast<unsigned char>(b[k]);
    }
  }
  return skipBlanksSlow(fIn);
}

inline void llegirTag(InputView& fIn, ByteString& tag) {
  skipBlanksFast(fIn);
  tag.inputOffset = absoluteOffset(fIn) - 1;  // the '<'
  // A tag that ends within two groups, with no CR, LF or zero byte.
  if (fIn.len - fIn.pos >= 32 && tag.mem.size() >= 32 + kByteStringMargin) {
    const char* p = fIn.buf + fIn.pos;
    char* q = tag.data();
    for (unsigned g = 0; g < 32; g += 16) {
      Group16 v = Group16::load(p + g);
      v.storeTo(q + g);
      unsigned until = v.eq('>').bits();
      unsigned otherBytes = specialBytes(v);
      if (until) {
        unsigned k = lowestBit(until);
        if (otherBytes & ((1u << k) - 1)) break;  // something to do before the '>'
        tag.n = g + k;
        tag.mayHoldLineEnd = false;
        tag.cut = false;
        fIn.pos += g + k + 1;
        return;
      }
      if (otherBytes) break;
    }
  }
  readTagSlow(fIn, tag);
}

inline void skipTag(InputView& fIn) {
  skipBlanksFast(fIn);
  // A short tag, its '>' within the group after its '<'.
  if (fIn.len - fIn.pos >= 16) {
    unsigned until = Group16::load(fIn.buf + fIn.pos).eq('>').bits();
    if (until) {
      fIn.pos += lowestBit(until) + 1;
      return;
    }
  }
  skipTagSlow(fIn);
}

// The bytes the quick path of llegirString must stop at, and no others: the
// end of a text, line ends and zero bytes.
struct TextEnds {
  Mask16 operator()(const Group16& g) const { return g.eq('<') | g.eq('\r') | g.eq('\n') | g.eq('\0'); }
};

// Ends a text read in one go from `p`, the view at the byte before the next
// unread one: its first `n` bytes are the text, and reading goes on at
// `p + next`.
CRM_ALWAYS_INLINE void finishText(InputView& fIn, ByteString& string, std::size_t n, std::size_t next) {
  string.n = n;
  string.mayHoldLineEnd = false;
  fIn.pos += next - 1;
}

template <class Look>
CRM_ALWAYS_INLINE bool llegirString(InputView& fIn, ByteString& string, bool keepCrLfPairs, Look look) {
  char firstByte = static_cast<char>(skipBlanksFast(fIn));
  string.inputOffset = absoluteOffset(fIn) - 1;
  if (firstByte == '<') {
    // An empty text: the '<' begins the next tag. skipBlanksFast took it from
    // the view it left, so it is still there to give back.
    fIn.pos--;
    string.n = 0;
    string.mayHoldLineEnd = false;
    return true;
  }
  // A text that ends within four groups, on one line and with no CR or zero
  // byte: there is nothing to trim or join either. The groups are read from
  // its first byte, which skipBlanksFast left just before the next unread
  // one (it is no CR, so no view was moved past it). Groups with nothing in
  // them are kept when the general reader takes over.
  if (string.mem.size() < 64 + kByteStringMargin) [[unlikely]]
    grow(string, 64 + kByteStringMargin);
  if (firstByte != '\r' && firstByte != '\0' && fIn.len - fIn.pos >= 64) {
    const char* p = fIn.buf + fIn.pos - 1;
    char* q = string.data();
    std::size_t scanned = 0;
    bool plain = true;
    // While `look` flags nothing but the text's end, the text is plain.
    for (; scanned < 64; scanned += 16) {
      Group16 g = Group16::load(p + scanned);
      g.storeTo(q + scanned);
      unsigned m = look(g).bits();
      if (!m) continue;
      std::size_t k = scanned + lowestBit(m);
      if (p[k] == '<') {
        finishText(fIn, string, k, k);  // the '<' stays unread
        return true;
      }
      if (p[k] == '\n' || p[k] == '\r') {
        // The first line end, with only an indent after it up to the next
        // tag: the identifier before an element's content. The line end and
        // the indent are cut off, which leaves no line end.
        std::size_t tagEnd = tagAfterLineEnd(p, k);
        if (tagEnd) {
          finishText(fIn, string, k, tagEnd);
          return true;
        }
        break;
      }
      if (p[k] == '\0') break;
      plain = false;  // a byte the caller looks at: its end is looked for as below
      break;
    }
    if (!plain) {
      for (; scanned < 64; scanned += 16) {
        Group16 v = Group16::load(p + scanned);
        unsigned until = v.eq('<').bits();
        unsigned otherBytes = specialBytes(v);
        v.storeTo(q + scanned);
        if (until && !(otherBytes & ((1u << lowestBit(until)) - 1))) {
          std::size_t k = scanned + lowestBit(until);
          finishText(fIn, string, k, k);
          return false;
        }
        if (otherBytes) {
          std::size_t e = scanned + lowestBit(otherBytes);
          std::size_t tagEnd = tagAfterLineEnd(p, e);
          if (tagEnd) {
            finishText(fIn, string, e, tagEnd);
            return false;
          }
        }
        if (until | otherBytes) break;
      }
    }
    // The general reader goes on after the groups read, and at least after
    // the first byte.
    std::size_t n = scanned > 0 ? scanned : 1;
    string.n = n;
    fIn.pos += n - 1;
    continueText(fIn, string, keepCrLfPairs);
    return false;
  }
  string.n = 0;
  append(string, &firstByte, 1);
  continueText(fIn, string, keepCrLfPairs);
  return false;
}

CRM_ALWAYS_INLINE void llegirString(InputView& fIn, ByteString& string, bool keepCrLfPairs) {
  llegirString(fIn, string, keepCrLfPairs, TextEnds{});
}
