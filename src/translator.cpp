#include "translator.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "error.h"
#include "scanner.h"

static const char kRdfNs[] = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
static const char kRdfsNs[] = "http://www.w3.org/2000/01/rdf-schema#";
static const char nomDir[] = "http://www.cidoc-crm.org/docs/xml_to_rdfs/CIDOC_v3.3.2.rdfs#";
static_assert(sizeof nomDir <= 100, "the CRM namespace URI is at most 99 bytes");

// ---- Fragment buffer ----

// Copies bytes into the buffer, handing it over only when it is full.
static void posarLent(Sortida& o, const char* p, std::size_t n) {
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

static inline void posar(Sortida& o, const char* p, std::size_t n) {
  if (n <= o.buf.size() - o.pos) {
    std::memcpy(o.buf.data() + o.pos, p, n);
    o.pos += n;
    if (o.len < o.pos) o.len = o.pos;
    return;
  }
  posarLent(o, p, n);
}

// Writes `n` bytes of text, each line end as CR LF.
static void posarLinies(Sortida& o, const char* p, std::size_t n) {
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
static inline void copiarCurt(char* q, const char* p, std::size_t n) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(q), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  if (n > 16)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(q + 16), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)));
}
#endif

// Writes a copied text: identifiers, names and literal texts may hold line
// ends, which become CR LF. The bytes of `s` from index `des` on; line ends are
// searched for only when the scanner saw one.
static inline void posarText(Sortida& o, const Cadena& s, std::size_t des = 0) {
  std::size_t n = s.n - des;
  if (n == 0) return;  // an empty text may have no storage at all
  if (s.linia) {
    posarLinies(o, s.data() + des, n);
    return;
  }
#ifdef CRM_SSE2
  // Most names and identifiers are short: one or two whole groups, which the
  // string's margin keeps in reach, instead of a library call. The bytes
  // stored past the text are overwritten later, and are never bytes that a
  // retraction left to be kept (pos is then below len).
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
static inline void posarLit(Sortida& o, const char (&s)[N]) {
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
static constexpr std::size_t mida(const char (&)[N]) { return N - 1; }
static inline std::size_t mida(const Tx& t) { return t.s.n - t.des; }
template <std::size_t N>
static constexpr bool ambLinies(const char (&)[N]) { return false; }
static inline bool ambLinies(const Tx& t) { return t.s.linia && t.s.n > t.des; }

template <std::size_t N>
static inline void copiarPart(char*& q, const char (&s)[N]) {
  std::memcpy(q, s, N - 1);
  q += N - 1;
}
// Short texts as one or two whole groups, from the string's margin; the
// bytes stored past a part are overwritten by the next one, or lie past the
// fragment, where nothing is kept.
static inline void copiarPart(char*& q, const Tx& t) {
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
static inline void posarPart(Sortida& o, const char (&s)[N]) { posarLit(o, s); }
static inline void posarPart(Sortida& o, const Tx& t) { posarText(o, t.s, t.des); }

// Every fragment written right after a retraction is longer than the three
// bytes it takes back, so what is stored past a fragment is past `len` too.
template <class... P>
static inline void fragment(Sortida& o, const P&... parts) {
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

// The next write overwrites the last three bytes written.
static void retrocedirSortida(Sortida& o) {
  if (o.pos < kRetractionWidth) {
    errno = EINVAL;
    error("Error fseek ", 1);
  }
  o.pos -= kRetractionWidth;
}

void escriureIniciDocument(Conversio& c) {
  posarLit(c.fOut, "<?xml version=\"1.0\" encoding=\"ISO-8859-7\"?>\r\n<rdf:RDF xml:lang=\"en\" xmlns:rdf=\"");
  posarLit(c.fOut, kRdfNs);
  posarLit(c.fOut, "\" xmlns:rdfs=\"");
  posarLit(c.fOut, kRdfsNs);
  posarLit(c.fOut, "\" xmlns:crm=\"");
  posarLit(c.fOut, nomDir);
  posarLit(c.fOut, "\">\r\n\r\n");
}

void escriureFiDocument(Conversio& c) { posarLit(c.fOut, "</rdf:RDF>"); }

// ---- Entity stack ----

// Released nodes are kept for the next pushes, with their names' storage: a
// document opens and closes entities all the time, at a shallow depth.
void afegirPila(Conversio& c, const Cadena& nom) {
  NodePila* node = c.lliures;
  if (node) {
    c.lliures = node->anterior;
    copiar(node->nomEnt, nom);
  } else {
    node = new NodePila{nom, nullptr};
  }
  node->anterior = c.pilaEnts.top;
  c.pilaEnts.top = node;
  c.pilaEnts.numElems++;
}

[[noreturn]] static void pilaBuida() { error("Accessing Entity Stack without elements\n", 0); }

void buidarPila(Conversio& c) {
  if (!c.pilaEnts.top) pilaBuida();
  NodePila* vell = c.pilaEnts.top;
  c.pilaEnts.numElems--;
  c.pilaEnts.top = vell->anterior;
  vell->anterior = c.lliures;
  c.lliures = vell;
}

static const Cadena& cimPila(const Conversio& c) {
  if (!c.pilaEnts.top) pilaBuida();
  return c.pilaEnts.top->nomEnt;
}

void reiniciarEstat(Conversio& c) {
  while (c.pilaEnts.top) buidarPila(c);
  c.compProp = c.propCompt = c.lastTagClass = 0;
  c.propietat.n = 0;
  c.string.n = 0;
  c.tag.n = 0;
  c.entitats = c.enunciats = 0;
}

Conversio::~Conversio() {
  reiniciarEstat(*this);
  while (lliures) {
    NodePila* node = lliures;
    lliures = node->anterior;
    delete node;
  }
}

// ---- Translation ----

int trobarPunt(Cadena& nomEnt) {
  std::size_t n = nomEnt.n;
  if (n == 0) return 0;
  char* s = nomEnt.data();
  if (s[0] != 'E' && s[0] != 'e') return 0;
  std::size_t i = 1;
  while (i < n && s[i] >= '0' && s[i] <= '9') i++;
  if (i == 1) return 0;
  if (i == n) {
    afegir(nomEnt, ".", 1);
    return 1;
  }
  s[i] = '.';
  std::size_t j = i + 1;
  while (j < n && s[j] == ' ') j++;
  if (j > i + 1) {
    std::memmove(s + i + 1, s + j, n - j);
    nomEnt.n -= j - (i + 1);
  }
  return 1;
}

// `tag` is an end tag: its first byte is the '/'.
int comparaTags(const Conversio& c, const Cadena& tag) {
  return c.compProp && tag.n - 1 == c.propietat.n &&
         std::memcmp(tag.data() + 1, c.propietat.data(), c.propietat.n) == 0;
}

// The index of the first `c` in `s` at or after `i`, or the length when there
// is none. Tags are short: a whole group from the storage, which the margin
// keeps in reach, usually holds the whole tag, where a library call would cost
// more than the search.
static std::size_t buscarEn(const Cadena& s, std::size_t i, char c) {
#ifdef CRM_SSE2
  const __m128i v = _mm_set1_epi8(c);
  for (; i < s.n; i += 16) {
    __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
    unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(g, v)));
    if (bits) {
      std::size_t j = i + static_cast<std::size_t>(__builtin_ctz(bits));
      return j < s.n ? j : s.n;
    }
  }
  return s.n;
#else
  if (i >= s.n) return s.n;
  const void* r = std::memchr(s.data() + i, c, s.n - i);
  return r ? static_cast<std::size_t>(static_cast<const char*>(r) - s.data()) : s.n;
#endif
}

// The words that make a property a literal one. Each holds a '_', so an
// occurrence in a tag has its first '_' on one of the tag's '_': only those
// places are tried, and the byte after the '_' tells which words can start
// there.
static bool paraula(const char* inici, std::size_t n, std::size_t j, std::string_view w, std::size_t ratlla) {
  if (j < ratlla) return false;
  std::size_t i = j - ratlla;
  return n - i >= w.size() && std::memcmp(inici + i, w.data(), w.size()) == 0;
}

// Looks only after `des`, the tag's first '_': a word starts after it.
static bool esLiteral(const Cadena& tag, std::size_t des) {
  const char* inici = tag.data();
  std::size_t n = tag.n;
  for (std::size_t j = buscarEn(tag, des + 1, '_'); j < n; j = buscarEn(tag, j + 1, '_')) {
    const char* r = inici + j;
    switch (r[1]) {  // a margin byte when the '_' is last: the words' lengths are checked
      case 'n':
        if (paraula(inici, n, j, "has_note", 3) || paraula(inici, n, j, "has_number_of_parts", 3)) return true;
        break;
      case 'a':
        if (paraula(inici, n, j, "begins_at_qualify", 6) || paraula(inici, n, j, "ends_at_qualify", 4)) return true;
        break;
      case 'v':
        if (paraula(inici, n, j, "has_value", 3)) return true;
        break;
      case 's':
        if (paraula(inici, n, j, "at_some_time_within", 2)) return true;
        break;
      case 't':
        if (paraula(inici, n, j, "ongoing_throughout", 7)) return true;
        break;
      default:
        break;
    }
  }
  return false;
}

// Fragments go straight into the output buffer, piece by piece, once all the
// input they depend on has been read: what a failure leaves in the output is
// what the fragments completed before it wrote.

// " rdf:resource=\"ID\">" and its line end: a pending property start becomes a
// reference that keeps its content.
static void posarReferenciaOberta(Sortida& o, const Cadena& id) {
  fragment(o, " rdf:resource=\"", Tx{id}, "\">\r\n");
}

static void posarFiEntitat(Conversio& c) {
  const Cadena& nom = cimPila(c);  // an empty stack ends the run before anything is written
  fragment(c.fOut, "</crm:", Tx{nom}, ">\r\n");
}

void llegirEntitat(Conversio& c) {
  Sortida& o = c.fOut;
  llegirString(c.fIn, c.nomClasse);
  if (!trobarPunt(c.nomClasse)) error("Error in entity name " + comString(c.nomClasse) + "\n", 0);
  bool inici = !c.lastTagClass;
  if (inici) {
    afegirPila(c, c.nomClasse);
    c.lastTagClass = 1;
  }
  saltarTag(c.fIn);  // the class element's end tag
  if (inici) {
    fragment(o, "<crm:", Tx{c.nomClasse}, " rdf:about=\"", Tx{c.string}, "\">\r\n");
  } else {
    fragment(o, "<rdf:type rdf:resource=\"", nomDir, Tx{c.nomClasse}, "\"/>\r\n");
  }
}

void llegirNomProp(Conversio& c) {
  Sortida& o = c.fOut;
  Cadena& tag = c.tag;
  Cadena& string = c.string;
  if (esTag(tag, "/CRM_Entity")) {
    posarFiEntitat(c);
    buidarPila(c);
    return;
  }

  std::size_t ratlla = buscarEn(tag, 0, '_');
  if (ratlla == tag.n) error("Missing '_' in property name " + comString(tag) + "\n", 0);
  tag.data()[ratlla] = '.';

  // A pending property start loses its '>' and line end. The identifier it
  // refers to is the current value now, before a text read below replaces it.
  bool pendent = c.compProp != 0;
  if (pendent) retrocedirSortida(o);

  if (esLiteral(tag, ratlla)) {
    if (pendent) copiar(c.prefix, string);
    llegirString(c.fIn, string, true);
    saltarTag(c.fIn);  // the element's end tag
    if (pendent) posarReferenciaOberta(o, c.prefix);
    fragment(o, "<crm:", Tx{tag}, ">", Tx{string}, "</crm:", Tx{tag}, ">\r\n");
    c.compProp = 0;
    return;
  }

  if (tag.data()[0] == '/') {
    if (comparaTags(c, tag)) {
      fragment(o, " rdf:resource=\"", Tx{string}, "\"/>\r\n");
    } else {
      if (pendent) {
        posarReferenciaOberta(o, string);
      } else if (c.propCompt < c.pilaEnts.numElems) {
        // An entity element opened inside this property is still open.
        posarFiEntitat(c);
        buidarPila(c);
      }
      fragment(o, "</crm:", Tx{tag, 1}, ">\r\n");
    }
    c.compProp = 0;
    c.propCompt--;
    return;
  }

  if (pendent) copiar(c.prefix, string);
  llegirString(c.fIn, string, true);
  copiar(c.propietat, tag);
  if (pendent) posarReferenciaOberta(o, c.prefix);
  fragment(o, "<crm:", Tx{tag}, ">\r\n");
  c.propCompt++;
  c.compProp = 1;
}
