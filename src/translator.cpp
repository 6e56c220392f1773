#include "translator.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "error.h"
#include "names.h"
#include "scanner.h"
#include "xml_value.h"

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

void inicialitzarPila(Conversio& c) {
  c.pilaEnts.top = nullptr;
  c.pilaEnts.numElems = 0;
}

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
  node->description = false;
  node->anterior = c.pilaEnts.top;
  c.pilaEnts.top = node;
  c.pilaEnts.numElems++;
}

// Placed at the tag that asked for the pop.
[[noreturn]] static void pilaBuida(const Conversio& c) {
  errorA("Accessing Entity Stack without elements\n", c.tag.inici);
}

void buidarPila(Conversio& c) {
  if (!c.pilaEnts.top) pilaBuida(c);
  NodePila* vell = c.pilaEnts.top;
  c.pilaEnts.numElems--;
  c.pilaEnts.top = vell->anterior;
  vell->anterior = c.lliures;
  c.lliures = vell;
}


void reiniciarEstat(Conversio& c) {
  while (c.pilaEnts.top) buidarPila(c);
  c.compProp = c.propCompt = c.lastTagClass = 0;
  c.afterIdentifier = c.emptyElementEnd = c.emptyElementText = false;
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


// ---- Reading through empty-element tags ----

bool estatNet(const Conversio& c) {
  // The current value and `propietat` need not match: a piece starts with an
  // entity block, whose identifier replaces the current value, and
  // `propietat` is only read while `compProp` is set.
  return !c.compProp && !c.propCompt && !c.lastTagClass && !c.pilaEnts.numElems && !c.afterIdentifier &&
         !c.emptyElementEnd;
}

void readTag(Conversio& c) {
  Cadena& tag = c.tag;
  if (c.emptyElementEnd) {
    c.emptyElementEnd = c.emptyElementText = false;
    tag.n = 0;
    afegir(tag, "/", 1);
    afegir(tag, c.emptyElementName.data(), c.emptyElementName.n);
    tag.linia = c.emptyElementName.linia;
    tag.inici = c.emptyElementName.inici;
    return;
  }
  llegirTag(c.fIn, tag);
  std::size_t n = tag.n;
  if (n == 0 || tag.data()[n - 1] != '/' || tag.data()[0] == '/') return;
  // <name/> or <name />: the start tag, an empty text, the end tag.
  tag.n = senseBlancsFinals(tag.data(), n - 1);
  copiar(c.emptyElementName, tag);
  c.emptyElementEnd = c.emptyElementText = true;
}

void readText(Conversio& c, Cadena& s, bool parells) {
  if (c.emptyElementText) {
    c.emptyElementText = false;
    s.n = 0;
    s.linia = false;
    s.inici = c.emptyElementName.inici;
    return;
  }
  llegirString(c.fIn, s, parells);
}

void skipEndTag(Conversio& c) {
  if (c.emptyElementEnd) {
    c.emptyElementEnd = c.emptyElementText = false;
    return;
  }
  saltarTag(c.fIn);
}

// ---- Translation ----

// Where a name ends once its trailing blanks are left out.
static std::size_t nameLength(const Cadena& s, std::size_t from) {
  return senseBlancsFinals(s.data() + from, s.n - from);
}

// Whether the end tag `tag` names the property element `nom`: trailing
// blanks do not count.
static bool namesProperty(const Cadena& tag, const Cadena& nom) {
  std::size_t n = nameLength(tag, 1);
  return n == nameLength(nom, 0) && std::memcmp(tag.data() + 1, nom.data(), n) == 0;
}

// `tag` is an end tag: its first byte is the '/'.
int comparaTags(const Conversio& c, const Cadena& tag) {
  return c.compProp && namesProperty(tag, c.propietat);
}

// The index of the first `c` in `s` at or after `i`, or the length when there
// is none. Tags are short: a whole group from the storage, which the margin
// keeps in reach, usually holds the whole tag, where a library call would cost
// more than the search.
static std::size_t buscarEn(const Cadena& s, std::size_t i, char c) {
  for (; i < s.n; i += 16) {
    unsigned bits = Group16::load(s.data() + i).eq(c);
    if (bits) {
      std::size_t j = i + lowestBit(bits);
      return j < s.n ? j : s.n;
    }
  }
  return s.n;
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

// Messages about the tag just read, placed at its '<'.
[[noreturn]] static void tagError(const Conversio& c, const char* miss, const Cadena& tag) {
  errorA(miss + comString(tag) + "\n", c.tag.inici);
}

// The tag as it was read: its first '_', at `ratlla`, back in place.
static Cadena& asRead(Conversio& c, std::size_t ratlla) {
  c.tag.data()[ratlla] = '_';
  return c.tag;
}

// A value as it is written: the string itself when it needs no more than a
// copy, else its escaped form. A byte that cannot be written ends the run
// here, before anything of the fragment is written.
template <ValueKind K>
static const Cadena& written(Conversio& c, const Cadena& s) {
  if (isPlainValue<K>(s)) return s;
  escapeValue(s, K, c.escaped);
  return c.escaped;
}

// Fragments go straight into the output buffer, piece by piece, once all the
// input they depend on has been read: what a failure leaves in the output is
// what the fragments completed before it wrote.

void writePendingStart(Conversio& c) {
  if (!c.compProp) return;
  c.compProp = 0;
  fragment(c.fOut, "<crm:", Tx{c.propietat}, ">\r\n");
}

// The start of an entity element, or of a description; without an
// identifier it is a blank node.
static void writeEntityStart(Conversio& c, const char* elementStart, std::size_t startLength, const Cadena& nom,
                             const Cadena& id) {
  Sortida& o = c.fOut;
  if (id.n == 0) {
    posar(o, elementStart, startLength);
    fragment(o, Tx{nom}, ">\r\n");
    return;
  }
  const Cadena& iri = written<ValueKind::Identifier>(c, id);
  posar(o, elementStart, startLength);
  fragment(o, Tx{nom}, " rdf:about=\"", Tx{iri}, "\">\r\n");
}

// The pending property holds a description of the entity it refers to, with
// the identifier `id`, and properties of its own.
static void openDescription(Conversio& c, const Cadena& id) {
  writePendingStart(c);
  c.enunciats++;  // the pending property's statement
  static const Cadena kSenseNom;
  writeEntityStart(c, "<rdf:Description", 16, kSenseNom, id);
  afegirPila(c, kSenseNom);
  c.pilaEnts.top->description = true;
}

static void posarFiEntitat(Conversio& c) {
  if (!c.pilaEnts.top) pilaBuida(c);  // before anything is written
  const NodePila& top = *c.pilaEnts.top;
  if (top.description) posarLit(c.fOut, "</rdf:Description>\r\n");
  else fragment(c.fOut, "</crm:", Tx{top.nomEnt}, ">\r\n");
}

static void pushOpenProperty(Conversio& c, const Cadena& tag) {
  std::size_t i = static_cast<std::size_t>(c.propCompt);
  if (i == c.openProperties.size()) c.openProperties.emplace_back();
  copiar(c.openProperties[i], tag);
  c.propCompt++;
}

void llegirEntitat(Conversio& c) {
  readText(c, c.nomClasse, false);
  copiar(c.classTextAsRead, c.nomClasse);
  if (!trobarPunt(c.nomClasse) || !esNomXml(c.nomClasse.data(), c.nomClasse.n))
    errorA("Error in entity name " + comString(c.classTextAsRead) + "\n", c.classTextAsRead.inici);
  bool inici = !c.lastTagClass;
  // A class element opens an entity only for an entity block's identifier
  // or a pending property; right after a class element it adds a type.
  if (inici && !c.compProp && !c.afterIdentifier) errorA("Unexpected tag in_class\n", c.tag.inici);
  skipEndTag(c);  // the class element's end tag
  if (!inici) {
    fragment(c.fOut, "<rdf:type rdf:resource=\"", nomDir, Tx{c.nomClasse}, "\"/>\r\n");
    c.enunciats++;
    return;
  }
  if (c.compProp) {
    writePendingStart(c);
    c.enunciats++;  // the property's statement
  }
  writeEntityStart(c, "<crm:", 5, c.nomClasse, c.string);
  c.enunciats++;
  afegirPila(c, c.nomClasse);
  c.lastTagClass = 1;
}

void llegirNomProp(Conversio& c) {
  Cadena& tag = c.tag;
  Cadena& string = c.string;
  if (esTag(tag, "/CRM_Entity")) {
    if (c.propCompt > 0) errorA("Unexpected end tag /CRM_Entity\n", tag.inici);
    posarFiEntitat(c);
    buidarPila(c);
    return;
  }

  std::size_t ratlla = buscarEn(tag, 0, '_');
  if (ratlla == tag.n) tagError(c, "Missing '_' in property name ", tag);
  tag.data()[ratlla] = '.';
  bool final = tag.data()[0] == '/';
  std::size_t desNom = final ? 1 : 0;
  if (!esNomXml(tag.data() + desNom, nameLength(tag, desNom)))
    tagError(c, "Error in property name ", asRead(c, ratlla));
  bool literal = !final && esLiteral(tag, ratlla);

  if (!final) {
    // A property start or a literal property: inside an entity, or in the
    // description it opens for the pending property.
    bool pendent = c.compProp != 0;
    if (!pendent && c.pilaEnts.numElems == 0) tagError(c, "Unexpected tag ", asRead(c, ratlla));
    if (pendent) copiar(c.prefix, string);
    readText(c, string, true);
    if (literal) skipEndTag(c);  // the element's end tag, not checked
    if (pendent) openDescription(c, c.prefix);
    if (literal) {
      const Cadena& text = written<ValueKind::Literal>(c, string);
      fragment(c.fOut, "<crm:", Tx{tag}, ">", Tx{text}, "</crm:", Tx{tag}, ">\r\n");
      c.enunciats++;
      return;
    }
    copiar(c.propietat, tag);
    pushOpenProperty(c, tag);
    c.compProp = 1;
    return;
  }

  if (c.propCompt == 0 || !namesProperty(tag, c.openProperties[static_cast<std::size_t>(c.propCompt) - 1]))
    tagError(c, "Unexpected end tag ", asRead(c, ratlla));
  if (c.compProp) {
    // The pending property is a reference; with no identifier it states
    // nothing, and nothing of it is written.
    if (string.n > 0) {
      const Cadena& iri = written<ValueKind::Identifier>(c, string);
      fragment(c.fOut, "<crm:", Tx{c.propietat}, " rdf:resource=\"", Tx{iri}, "\"/>\r\n");
      c.enunciats++;
    }
    c.compProp = 0;
  } else {
    // The entity element opened inside this property ends with it.
    posarFiEntitat(c);
    buidarPila(c);
    fragment(c.fOut, "</crm:", Tx{tag, 1}, ">\r\n");
  }
  c.propCompt--;
}
