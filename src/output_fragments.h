// A conversion's output: the buffer its fragments are written into, and the
// writers of fragments made of constant words and copied texts.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "byte_groups.h"
#include "cadena.h"
#include "writer.h"

// Where a conversion's fragments go: a buffer that is handed over through
// `handOver` whenever it fills, except its last kHeldBackBytes bytes, which
// the writer holds back in the same way.
struct Sortida {
  Buffer buf;
  std::size_t pos = 0;    // where the next byte goes
  std::size_t len = 0;    // end of the bytes written
  // Takes all but the last kHeldBackBytes bytes of the buffer, which keeps
  // those at its start: `pos` and `len` become kHeldBackBytes.
  void (*handOver)(void* ctx, Sortida& fOut) = nullptr;
  void* ctx = nullptr;
};

inline void lliurarSortida(Sortida& fOut) { fOut.handOver(fOut.ctx, fOut); }

// Copies bytes into the buffer, handing it over only when it is full.
inline void posarLent(Sortida& o, const char* p, std::size_t n) {
  while (n > 0) {
    if (o.pos == o.buf.size()) lliurarSortida(o);
    std::size_t k = std::min(n, o.buf.size() - o.pos);
    std::memcpy(o.buf.data() + o.pos, p, k);
    o.pos += k;
    o.len = std::max(o.len, o.pos);
    p += k;
    n -= k;
  }
}

inline void posar(Sortida& o, const char* p, std::size_t n) {
  if (n <= o.buf.size() - o.pos) {
    std::memcpy(o.buf.data() + o.pos, p, n);
    o.pos += n;
    if (o.len < o.pos) o.len = o.pos;
    return;
  }
  posarLent(o, p, n);
}

// Writes `n` bytes of text, each line end as CR LF.
inline void posarLinies(Sortida& o, const char* p, std::size_t n) {
  const char* fi = p + n;
  for (;;) {
    const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(fi - p)));
    if (!nl) break;
    posar(o, p, static_cast<std::size_t>(nl - p));
    posar(o, "\r\n", 2);
    p = nl + 1;
  }
  posar(o, p, static_cast<std::size_t>(fi - p));
}

#ifdef CRM_SSE2
// Copies `n` bytes, at most 32, as one or two whole groups: up to 32 bytes are
// read from `p` and stored at `q`, which both have room for them.
inline void copiarCurt(char* q, const char* p, std::size_t n) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(q), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  if (n > 16)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(q + 16), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)));
}
#endif

// Writes a copied text: identifiers, names and literal texts may hold line
// ends, which become CR LF. The bytes of `s` from index `des` on; line ends are
// searched for only when the scanner saw one.
inline void posarText(Sortida& o, const Cadena& s, std::size_t des = 0) {
  std::size_t n = s.n - des;
  if (n == 0) return;  // an empty text may have no storage at all
  if (s.linia) {
    posarLinies(o, s.data() + des, n);
    return;
  }
#ifdef CRM_SSE2
  // Most names and identifiers are short: one or two whole groups, which the
  // string's margin keeps in reach, instead of a library call. The bytes
  // stored past the text are overwritten later.
  if (n <= 32 && o.pos >= o.len && o.buf.size() - o.pos >= 32) {
    copiarCurt(o.buf.data() + o.pos, s.data() + des, n);
    o.pos += n;
    o.len = o.pos;
    return;
  }
#endif
  posar(o, s.data() + des, n);
}

// Writes a constant piece of a fragment, already with its CR LF.
template <std::size_t N>
inline void posarLit(Sortida& o, const char (&s)[N]) {
  posar(o, s, N - 1);
}

// A fragment is written in one go from its parts, constant words and copied
// texts, when the buffer has room for all of it and no text holds a line
// end to widen: then nothing is checked between the parts.
struct Tx {
  const Cadena& s;
  std::size_t des = 0;  // written from this index on
};

template <std::size_t N>
constexpr std::size_t mida(const char (&)[N]) { return N - 1; }
inline std::size_t mida(const Tx& t) { return t.s.n - t.des; }
template <std::size_t N>
constexpr bool ambLinies(const char (&)[N]) { return false; }
inline bool ambLinies(const Tx& t) { return t.s.linia && t.s.n > t.des; }

template <std::size_t N>
inline void copiarPart(char*& q, const char (&s)[N]) {
  std::memcpy(q, s, N - 1);
  q += N - 1;
}
// Short texts as one or two whole groups, from the string's margin; the
// bytes stored past a part are overwritten by the next one, or lie past the
// fragment, where nothing is kept.
CRM_ALWAYS_INLINE void copiarPart(char*& q, const Tx& t) {
  std::size_t n = t.s.n - t.des;
  if (n == 0) return;  // an empty text may have no storage at all
  const char* p = t.s.data() + t.des;
#ifdef CRM_SSE2
  if (n <= 32) {
    copiarCurt(q, p, n);
    q += n;
    return;
  }
#endif
  std::memcpy(q, p, n);
  q += n;
}

template <std::size_t N>
inline void posarPart(Sortida& o, const char (&s)[N]) { posarLit(o, s); }
inline void posarPart(Sortida& o, const Tx& t) { posarText(o, t.s, t.des); }

// What is stored past a fragment is past `len` too, and is overwritten later.
template <class... P>
inline void fragment(Sortida& o, const P&... parts) {
  std::size_t total = (mida(parts) + ...);
  bool linies = (ambLinies(parts) || ...);
  if (!linies && o.buf.size() - o.pos >= total + 32) {
    char* q = o.buf.data() + o.pos;
    (copiarPart(q, parts), ...);
    o.pos = static_cast<std::size_t>(q - o.buf.data());
    if (o.len < o.pos) o.len = o.pos;
    return;
  }
  (posarPart(o, parts), ...);
}

