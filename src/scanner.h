// The input scanner: tags and text runs of a CRMset document, read from one
// conversion's view of the input blocks.
//
// Bytes are never decoded. Blanks are space, tab and line end; a CR LF pair in
// the file reads as one line end, a lone CR is an ordinary byte. A zero byte
// ends a tag text, which is then marked cut; in a text it ends the run.
#pragma once

#include <cstddef>
#include <cstdint>

#include "byte_groups.h"
#include "cadena.h"
#include "hot_path.h"

#if defined(__SSE2__)  // GCC and Clang, also for MinGW
#include <emmintrin.h>
#define CRM_SSE2 1
#endif

// One conversion's input stream: the bytes it may read now. When they are
// used up, `more` makes more visible: the stream does not know where they
// come from.
struct Entrada {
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
  bool (*more)(void* ctx, Entrada& fIn) = nullptr;
  // At `limit`, in the state a piece is converted from: whether the
  // conversion stops there.
  bool (*stopAtLimit)(void* ctx, Entrada& fIn) = nullptr;
  void* ctx = nullptr;
  const char* name = "";       // the input's path, for messages
  bool utf8 = false;           // the input's bytes are UTF-8: messages quote its characters whole
};

inline bool portarMes(Entrada& fIn) { return fIn.more(fIn.ctx, fIn); }

// The absolute offset of the next unread byte.
inline std::uint64_t posicioAbsoluta(const Entrada& fIn) { return fIn.base + fIn.pos; }

// The longest tag text of the language, in bytes once its CR LF pairs are
// joined: a longer tag inside the root ends the run ("Tag too long").
constexpr std::size_t kMaxTagBytes = 65536;

// Reads the next tag into `tag`, without its brackets. The first non-blank
// byte is taken to be the '<' and is not checked. A zero byte ends the tag
// text, and marks it `cut`.
// Both note in the result whether it may hold a line end.
inline void llegirTag(Entrada& fIn, Cadena& tag);
// Reads the next tag and forgets it: an end tag that is not checked.
inline void saltarTag(Entrada& fIn);
// Reads the next text run into `string`: leading blanks skipped, up to the
// next '<', which stays unread. A text that starts at a '<' is empty. When
// only blanks follow its last line end, that line end and the blanks are cut
// off; the first byte is never cut. A zero byte in it ends the run: it cannot
// be written, and cutting the text there would merge two identifiers.
// With `parells`, a text whose line ends
// are all CR LF pairs keeps them as pairs, the form they are written in
// (such a text is only ever written); otherwise each becomes one LF.
CRM_ALWAYS_INLINE void llegirString(Entrada& fIn, Cadena& string, bool parells = false);
// The same, and whether the text is known to hold no byte that `look` flags
// (a functor from a Group16 to the Mask16 of the bytes it flags, which must
// flag '<', CR, LF and zero among them): true only for a text read in one
// go; false tells nothing.
template <class Look>
CRM_ALWAYS_INLINE bool llegirString(Entrada& fIn, Cadena& string, bool parells, Look look);
// Whether nothing but blanks, as saltaBlancsRapid skips them, stands between the
// next unread byte and the absolute offset `fi`, which must be visible or at
// the view's limit. Consumes nothing.
bool nomesBlancsFins(Entrada& fIn, std::uint64_t fi);
// The same, following blanks that run on past the view: those are consumed,
// view by view, up to `fi` or to the first byte that is not a blank.
bool blancsFinsSeguint(Entrada& fIn, std::uint64_t fi);

// ---- The common paths, inlined into the callers ----
//
// Most tags and identifiers are short, on one line, wholly in view and
// preceded by a line end and an indent: those are read here; everything else
// goes to the general readers in scanner.cpp.

int saltaBlancsLent(Entrada& fIn);
void llegirTagLent(Entrada& fIn, Cadena& tag);
// The rest of a tag to forget, from the byte after its '<'.
void saltarTagLent(Entrada& fIn);
// Reads the rest of a text whose first bytes are in `string` already.
void continuarString(Entrada& fIn, Cadena& string, bool parells);

#ifdef CRM_SSE2
// How many bytes from `p` on, among 16, are blanks or the CR of a CR LF pair;
// 16 when all are. A CR whose LF would be past the group is not counted.
inline unsigned blancsAlGrup(const char* p) {
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  __m128i lf = _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'));
  __m128i blanc = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')),
                                            _mm_cmpeq_epi8(v, _mm_set1_epi8('\t'))), lf);
  unsigned lfs = static_cast<unsigned>(_mm_movemask_epi8(lf));
  unsigned crs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r'))));
  unsigned salt = static_cast<unsigned>(_mm_movemask_epi8(blanc)) | (crs & (lfs >> 1));
  return static_cast<unsigned>(__builtin_ctz(~salt));  // bit 16 and above are clear in salt
}

// Which of the 16 bytes at `v` are CR, LF or zero: the bytes that make a
// tag or text more than a plain copy.
inline unsigned especials(__m128i v) {
  return static_cast<unsigned>(_mm_movemask_epi8(
      _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))),
                   _mm_cmpeq_epi8(v, _mm_setzero_si128()))));
}
// For the first CR, LF or zero byte of a text at `p[e]`, all of `p[0..64)`
// visible: when it is a line end (LF, or CR LF) followed by spaces and tabs
// only, up to a '<' within those 64 bytes, the index of that '<'; else 0.
inline std::size_t finsTagDespresDeLinia(const char* p, std::size_t e) {
  std::size_t despres;
  if (p[e] == '\n') despres = e + 1;
  else if (p[e] == '\r' && e + 1 < 64 && p[e + 1] == '\n') despres = e + 2;
  else return 0;
  if (despres >= 64) return 0;
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + despres));
  unsigned blanc = static_cast<unsigned>(_mm_movemask_epi8(
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\t')))));
  std::size_t tag = despres + static_cast<std::size_t>(__builtin_ctz(~blanc));  // ~blanc has bit 16 set
  return tag < 64 && p[tag] == '<' ? tag : 0;
}
#endif

inline int saltaBlancsRapid(Entrada& fIn) {
  std::size_t i = fIn.pos;
  if (i < fIn.len) {
    const char* b = fIn.buf;
    unsigned char c = static_cast<unsigned char>(b[i]);
    // No byte above the space is a blank: texts start right after their tag.
    if (c > ' ') {
      fIn.pos = i + 1;
      return c;
    }
#ifdef CRM_SSE2
    // One group holds a short line end and indent. The block's margin keeps
    // the load inside it, but what it finds past the visible bytes is not to
    // be trusted, nor is a CR there.
    unsigned salt = blancsAlGrup(b + i);
    std::size_t k = i + salt;
    if (salt < 16 && k < fIn.len && b[k] != '\r') {
      fIn.pos = k + 1;
      return static_cast<unsigned char>(b[k]);
    }
#endif
  }
  return saltaBlancsLent(fIn);
}

inline void llegirTag(Entrada& fIn, Cadena& tag) {
  saltaBlancsRapid(fIn);
  tag.inici = posicioAbsoluta(fIn) - 1;  // the '<'
#ifdef CRM_SSE2
  // A tag that ends within two groups, with no CR, LF or zero byte.
  if (fIn.len - fIn.pos >= 32 && tag.mem.size() >= 32 + kMargeCadena) {
    const char* p = fIn.buf + fIn.pos;
    char* q = tag.data();
    for (unsigned g = 0; g < 32; g += 16) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + g));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(q + g), v);
      unsigned fi = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('>'))));
      unsigned altres = especials(v);
      if (fi) {
        unsigned k = static_cast<unsigned>(__builtin_ctz(fi));
        if (altres & ((1u << k) - 1)) break;  // something to do before the '>'
        tag.n = g + k;
        tag.linia = false;
        tag.cut = false;
        fIn.pos += g + k + 1;
        return;
      }
      if (altres) break;
    }
  }
#endif
  llegirTagLent(fIn, tag);
}

inline void saltarTag(Entrada& fIn) {
  saltaBlancsRapid(fIn);
#ifdef CRM_SSE2
  // A short tag, its '>' within the group after its '<'.
  if (fIn.len - fIn.pos >= 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(fIn.buf + fIn.pos));
    unsigned fi = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('>'))));
    if (fi) {
      fIn.pos += static_cast<std::size_t>(__builtin_ctz(fi)) + 1;
      return;
    }
  }
#endif
  saltarTagLent(fIn);
}

// The bytes the quick path of llegirString must stop at, and no others: the
// end of a text, line ends and zero bytes.
struct TextEnds {
  Mask16 operator()(const Group16& g) const { return g.eq('<') | g.eq('\r') | g.eq('\n') | g.eq('\0'); }
};

// Ends a text read in one go from `p`, the view at the byte before the next
// unread one: its first `n` bytes are the text, and reading goes on at
// `p + next`.
CRM_ALWAYS_INLINE void acabarText(Entrada& fIn, Cadena& string, std::size_t n, std::size_t next) {
  string.n = n;
  string.linia = false;
  fIn.pos += next - 1;
}

template <class Look>
CRM_ALWAYS_INLINE bool llegirString(Entrada& fIn, Cadena& string, bool parells, Look look) {
  char primer = static_cast<char>(saltaBlancsRapid(fIn));
  string.inici = posicioAbsoluta(fIn) - 1;
  if (primer == '<') {
    // An empty text: the '<' begins the next tag. saltaBlancsRapid took it from
    // the view it left, so it is still there to give back.
    fIn.pos--;
    string.n = 0;
    string.linia = false;
    return true;
  }
#ifdef CRM_SSE2
  // A text that ends within four groups, on one line and with no CR or zero
  // byte: there is nothing to trim or join either. The groups are read from
  // its first byte, which saltaBlancsRapid left just before the next unread
  // one (it is no CR, so no view was moved past it). Groups with nothing in
  // them are kept when the general reader takes over.
  if (string.mem.size() < 64 + kMargeCadena) [[unlikely]]
    creixer(string, 64 + kMargeCadena);
  if (primer != '\r' && primer != '\0' && fIn.len - fIn.pos >= 64) {
    const char* p = fIn.buf + fIn.pos - 1;
    char* q = string.data();
    std::size_t fet = 0;
    bool plain = true;
    // While `look` flags nothing but the text's end, the text is plain.
    for (; fet < 64; fet += 16) {
      Group16 g = Group16::load(p + fet);
      g.storeTo(q + fet);
      unsigned m = look(g).bits();
      if (!m) continue;
      std::size_t k = fet + lowestBit(m);
      if (p[k] == '<') {
        acabarText(fIn, string, k, k);  // the '<' stays unread
        return true;
      }
      if (p[k] == '\n' || p[k] == '\r') {
        // The first line end, with only an indent after it up to the next
        // tag: the identifier before an element's content. The line end and
        // the indent are cut off, which leaves no line end.
        std::size_t fiTag = finsTagDespresDeLinia(p, k);
        if (fiTag) {
          acabarText(fIn, string, k, fiTag);
          return true;
        }
        break;
      }
      if (p[k] == '\0') break;
      plain = false;  // a byte the caller looks at: its end is looked for as below
      break;
    }
    if (!plain) {
      for (; fet < 64; fet += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + fet));
        unsigned fi = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('<'))));
        unsigned altres = especials(v);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(q + fet), v);
        if (fi && !(altres & ((1u << __builtin_ctz(fi)) - 1))) {
          std::size_t k = fet + static_cast<std::size_t>(__builtin_ctz(fi));
          acabarText(fIn, string, k, k);
          return false;
        }
        if (altres) {
          std::size_t e = fet + static_cast<std::size_t>(__builtin_ctz(altres));
          std::size_t fiTag = finsTagDespresDeLinia(p, e);
          if (fiTag) {
            acabarText(fIn, string, e, fiTag);
            return false;
          }
        }
        if (fi | altres) break;
      }
    }
    // The general reader goes on after the groups read, and at least after
    // the first byte.
    std::size_t n = fet > 0 ? fet : 1;
    string.n = n;
    fIn.pos += n - 1;
    continuarString(fIn, string, parells);
    return false;
  }
#endif
  string.n = 0;
  afegir(string, &primer, 1);
  continuarString(fIn, string, parells);
  return false;
}

CRM_ALWAYS_INLINE void llegirString(Entrada& fIn, Cadena& string, bool parells) {
  llegirString(fIn, string, parells, TextEnds{});
}
