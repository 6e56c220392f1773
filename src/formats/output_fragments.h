// A conversion's output: the buffer its fragments are written into, and the
// writers of fragments made of constant words and copied texts.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "base/byte_groups.h"
#include "base/byte_string.h"
#include "base/buffer.h"

// Where a conversion's fragments go: a buffer that is handed over through
// `handOver` whenever it fills, except its last kHeldBackBytes bytes, which
// the writer holds back in the same way.
struct OutputBuffer {
  Buffer buf;
  std::size_t pos = 0;    // where the next byte goes
  std::size_t len = 0;    // end of the bytes written
  // Takes all but the last kHeldBackBytes bytes of the buffer, which keeps
  // those at its start: `pos` and `len` become kHeldBackBytes.
  void (*handOver)(void* ctx, OutputBuffer& fOut) = nullptr;
  void* ctx = nullptr;
};

inline void handOver(OutputBuffer& fOut) { fOut.handOver(fOut.ctx, fOut); }

// Copies bytes into the buffer, handing it over only when it is full.
inline void putSlow(OutputBuffer& o, const char* p, std::size_t n) {
  while (n > 0) {
    if (o.pos == o.buf.size()) handOver(o);
    std::size_t k = std::min(n, o.buf.size() - o.pos);
    std::memcpy(o.buf.data() + o.pos, p, k);
    o.pos += k;
    o.len = std::max(o.len, o.pos);
    p += k;
    n -= k;
  }
}

inline void put(OutputBuffer& o, const char* p, std::size_t n) {
  if (n <= o.buf.size() - o.pos) {
    std::memcpy(o.buf.data() + o.pos, p, n);
    o.pos += n;
    if (o.len < o.pos) o.len = o.pos;
    return;
  }
  putSlow(o, p, n);
}

// Writes `n` bytes of text, each line end as CR LF.
inline void putLines(OutputBuffer& o, const char* p, std::size_t n) {
  const char* until = p + n;
  for (;;) {
    const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(until - p)));
    if (!nl) break;
    put(o, p, static_cast<std::size_t>(nl - p));
    put(o, "\r\n", 2);
    p = nl + 1;
  }
  put(o, p, static_cast<std::size_t>(until - p));
}

// Copies `n` bytes, at most 32, as one or two whole groups: up to 32 bytes are
// read from `p` and stored at `q`, which both have room for them.
inline void copyShort(char* q, const char* p, std::size_t n) {
  Group16::load(p).storeTo(q);
  if (n > 16) Group16::load(p + 16).storeTo(q + 16);
}

// Writes a copied text: identifiers, names and literal texts may hold line
// ends, which become CR LF. The bytes of `s` from index `startAt` on; line ends are
// searched for only when the scanner saw one.
inline void putText(OutputBuffer& o, const ByteString& s, std::size_t startAt = 0) {
  std::size_t n = s.n - startAt;
  if (n == 0) return;  // an empty text may have no storage at all
  if (s.mayHoldLineEnd) {
    putLines(o, s.data() + startAt, n);
    return;
  }
  // Most names and identifiers are short: one or two whole groups, which the
  // string's margin keeps in reach, instead of a library call. The bytes
  // stored past the text are overwritten later.
  if (n <= 32 && o.pos >= o.len && o.buf.size() - o.pos >= 32) {
    copyShort(o.buf.data() + o.pos, s.data() + startAt, n);
    o.pos += n;
    o.len = o.pos;
    return;
  }
  put(o, s.data() + startAt, n);
}

// Writes a constant piece of a fragment, already with its CR LF.
template <std::size_t N>
inline void putLiteral(OutputBuffer& o, const char (&s)[N]) {
  put(o, s, N - 1);
}

// A fragment is written in one go from its parts, constant words and copied
// texts, when the buffer has room for all of it and no text holds a line
// end to widen: then nothing is checked between the parts.
struct TextPart {
  const ByteString& s;
  std::size_t startAt = 0;  // written from this index on
};

template <std::size_t N>
constexpr std::size_t sizes(const char (&)[N]) { return N - 1; }
inline std::size_t sizes(const TextPart& t) { return t.s.n - t.startAt; }
template <std::size_t N>
constexpr bool hasLineEnds(const char (&)[N]) { return false; }
inline bool hasLineEnds(const TextPart& t) { return t.s.mayHoldLineEnd && t.s.n > t.startAt; }

template <std::size_t N>
inline void copyPart(char*& q, const char (&s)[N]) {
  std::memcpy(q, s, N - 1);
  q += N - 1;
}
// Short texts as one or two whole groups, from the string's margin; the
// bytes stored past a part are overwritten by the next one, or lie past the
// fragment, where nothing is kept.
CRM_ALWAYS_INLINE void copyPart(char*& q, const TextPart& t) {
  std::size_t n = t.s.n - t.startAt;
  if (n == 0) return;  // an empty text may have no storage at all
  const char* p = t.s.data() + t.startAt;
  if (n <= 32) {
    copyShort(q, p, n);
    q += n;
    return;
  }
  std::memcpy(q, p, n);
  q += n;
}

template <std::size_t N>
inline void putPart(OutputBuffer& o, const char (&s)[N]) { putLiteral(o, s); }
inline void putPart(OutputBuffer& o, const TextPart& t) { putText(o, t.s, t.startAt); }

// What is stored past a fragment is past `len` too, and is overwritten later.
template <class... P>
inline void fragment(OutputBuffer& o, const P&... parts) {
  std::size_t total = (sizes(parts) + ...);
  bool hasLines = (hasLineEnds(parts) || ...);
  if (!hasLines && o.buf.size() - o.pos >= total + 32) {
    char* q = o.buf.data() + o.pos;
    (copyPart(q, parts), ...);
    o.pos = static_cast<std::size_t>(q - o.buf.data());
    if (o.len < o.pos) o.len = o.pos;
    return;
  }
  (putPart(o, parts), ...);
}

