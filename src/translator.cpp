#include "translator.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)  // GCC and Clang, also for MinGW
#include <emmintrin.h>
#define CRM_SSE2 1
#endif

#include "error.h"
#include "scanner.h"

int compProp = 0;
int propCompt = 0;
int lastTagClass = 0;
Cadena propietat;
Pila pilaEnts;
Sortida fOut;

static const char kRdfNs[] = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
static const char kRdfsNs[] = "http://www.w3.org/2000/01/rdf-schema#";
static const char nomDir[] = "http://www.cidoc-crm.org/docs/xml_to_rdfs/CIDOC_v3.3.2.rdfs#";
static_assert(sizeof nomDir <= 100, "the CRM namespace URI is at most 99 bytes");

// Working buffers, kept between calls only so that their storage is reused.
static Cadena prefix;
static Cadena nomClasse;
static Cadena descart;

// ---- Output writer ----

static std::size_t capacitat() { return fOut.buf.size(); }

void obrirSortida(std::FILE* fitxer, const char* nom, std::size_t midaBloc) {
  std::setvbuf(fitxer, nullptr, _IONBF, 0);
  fOut.fitxer = fitxer;
  fOut.nom = nom;
  fOut.buf.assign(std::max<std::size_t>(midaBloc, 4), '\0');
  fOut.pos = fOut.len = 0;
}

static void escriureBytes(const char* p, std::size_t n) {
  if (n > 0 && std::fwrite(p, 1, n, fOut.fitxer) != n) {
    std::FILE* f = fOut.fitxer;
    fOut.fitxer = nullptr;  // nothing more is to be written on the way out
    std::fclose(f);
    error("Error writing output file " + fOut.nom + "\n", 1);
  }
}

// Makes room by writing all but the last three bytes, which a retraction may
// still take back.
static void abocar() {
  std::size_t k = fOut.pos - 3;
  escriureBytes(fOut.buf.data(), k);
  std::memmove(fOut.buf.data(), fOut.buf.data() + k, fOut.len - k);
  fOut.pos -= k;
  fOut.len -= k;
}

// Copies bytes into the buffer, flushing only when it is full.
static void posarLent(const char* p, std::size_t n) {
  while (n > 0) {
    if (fOut.pos == capacitat()) abocar();
    std::size_t k = std::min(n, capacitat() - fOut.pos);
    std::memcpy(fOut.buf.data() + fOut.pos, p, k);
    fOut.pos += k;
    fOut.len = std::max(fOut.len, fOut.pos);
    p += k;
    n -= k;
  }
}

static inline void posar(const char* p, std::size_t n) {
  if (n <= capacitat() - fOut.pos) {
    std::memcpy(fOut.buf.data() + fOut.pos, p, n);
    fOut.pos += n;
    if (fOut.len < fOut.pos) fOut.len = fOut.pos;
    return;
  }
  posarLent(p, n);
}

// Writes `n` bytes of text, each line end as CR LF.
static void posarLinies(const char* p, std::size_t n) {
  const char* fi = p + n;
  for (;;) {
    const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(fi - p)));
    if (!nl) break;
    posar(p, static_cast<std::size_t>(nl - p));
    posar("\r\n", 2);
    p = nl + 1;
  }
  posar(p, static_cast<std::size_t>(fi - p));
}

// Writes a copied text: identifiers, names and literal texts may hold line
// ends, which become CR LF. The bytes of `s` from index `des` on; line ends are
// searched for only when the scanner saw one.
static inline void posarText(const Cadena& s, std::size_t des = 0) {
  if (s.n == des) return;  // an empty text may have no storage at all
  if (s.linia) posarLinies(s.data() + des, s.n - des);
  else posar(s.data() + des, s.n - des);
}

// Writes a constant piece of a fragment, already with its CR LF.
template <std::size_t N>
static inline void posarLit(const char (&s)[N]) {
  posar(s, N - 1);
}

void escriureRes(const std::string& res) { posarLinies(res.data(), res.size()); }

// The next write overwrites the last three bytes written.
static void retrocedirSortida() {
  if (fOut.pos < 3) {
    errno = EINVAL;
    error("Error fseek ", 1);
  }
  fOut.pos -= 3;
}

bool tancarSortida() {
  escriureBytes(fOut.buf.data(), fOut.len);
  fOut.pos = fOut.len = 0;
  std::FILE* f = fOut.fitxer;
  fOut.fitxer = nullptr;
  return std::fclose(f) == 0;
}

void abocarSortidaPendent() {
  if (!fOut.fitxer) return;
  std::fwrite(fOut.buf.data(), 1, fOut.len, fOut.fitxer);
  fOut.pos = fOut.len = 0;
}

void escriureIniciDocument() {
  escriureRes(std::string("<?xml version=\"1.0\" encoding=\"ISO-8859-7\"?>\n") +
              "<rdf:RDF xml:lang=\"en\" xmlns:rdf=\"" + kRdfNs + "\" xmlns:rdfs=\"" + kRdfsNs +
              "\" xmlns:crm=\"" + nomDir + "\">\n\n");
}

void escriureFiDocument() { escriureRes("</rdf:RDF>"); }

// ---- Entity stack ----

void inicialitzarPila() {
  pilaEnts.top = nullptr;
  pilaEnts.numElems = 0;
}

// Released nodes are kept for the next pushes, with their names' storage: a
// document opens and closes entities all the time, at a shallow depth.
static NodePila* lliures = nullptr;

void afegirPila(const Cadena& nom) {
  NodePila* node = lliures;
  if (node) {
    lliures = node->anterior;
    copiar(node->nomEnt, nom);
  } else {
    node = new NodePila{nom, nullptr};
  }
  node->anterior = pilaEnts.top;
  pilaEnts.top = node;
  pilaEnts.numElems++;
}

[[noreturn]] static void pilaBuida() { error("Accessing Entity Stack without elements\n", 0); }

void buidarPila() {
  if (!pilaEnts.top) pilaBuida();
  NodePila* vell = pilaEnts.top;
  pilaEnts.numElems--;
  pilaEnts.top = vell->anterior;
  vell->anterior = lliures;
  lliures = vell;
}

static const Cadena& cimPila() {
  if (!pilaEnts.top) pilaBuida();
  return pilaEnts.top->nomEnt;
}

void reiniciarTraductor() {
  while (pilaEnts.top) buidarPila();
  while (lliures) {
    NodePila* node = lliures;
    lliures = node->anterior;
    delete node;
  }
  compProp = propCompt = lastTagClass = 0;
  propietat.n = 0;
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
int comparaTags(const Cadena& tag) {
  return compProp && tag.n - 1 == propietat.n && std::memcmp(tag.data() + 1, propietat.data(), propietat.n) == 0;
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
static void posarReferenciaOberta(const Cadena& id) {
  posarLit(" rdf:resource=\"");
  posarText(id);
  posarLit("\">\r\n");
}

static void posarFiEntitat() {
  const Cadena& nom = cimPila();  // an empty stack ends the run before anything is written
  posarLit("</crm:");
  posarText(nom);
  posarLit(">\r\n");
}

void llegirEntitat(const Cadena& string) {
  llegirString(nomClasse);
  if (!trobarPunt(nomClasse)) error("Error in entity name " + comString(nomClasse) + "\n", 0);
  bool inici = !lastTagClass;
  if (inici) {
    afegirPila(nomClasse);
    lastTagClass = 1;
  }
  llegirTag(descart);  // the class element's end tag
  if (inici) {
    posarLit("<crm:");
    posarText(nomClasse);
    posarLit(" rdf:about=\"");
    posarText(string);
    posarLit("\">\r\n");
  } else {
    posarLit("<rdf:type rdf:resource=\"");
    posar(nomDir, sizeof nomDir - 1);
    posarText(nomClasse);
    posarLit("\"/>\r\n");
  }
}

void llegirNomProp(Cadena& tag, Cadena& string) {
  if (esTag(tag, "/CRM_Entity")) {
    posarFiEntitat();
    buidarPila();
    return;
  }

  std::size_t ratlla = buscarEn(tag, 0, '_');
  if (ratlla == tag.n) error("Missing '_' in property name " + comString(tag) + "\n", 0);
  tag.data()[ratlla] = '.';

  // A pending property start loses its '>' and line end. The identifier it
  // refers to is the current value now, before a text read below replaces it.
  bool pendent = compProp != 0;
  if (pendent) retrocedirSortida();

  if (esLiteral(tag, ratlla)) {
    if (pendent) copiar(prefix, string);
    llegirString(string);
    llegirTag(descart);  // the element's end tag
    if (pendent) posarReferenciaOberta(prefix);
    posarLit("<crm:");
    posarText(tag);
    posarLit(">");
    posarText(string);
    posarLit("</crm:");
    posarText(tag);
    posarLit(">\r\n");
    compProp = 0;
    return;
  }

  if (tag.data()[0] == '/') {
    if (comparaTags(tag)) {
      posarLit(" rdf:resource=\"");
      posarText(string);
      posarLit("\"/>\r\n");
    } else {
      if (pendent) {
        posarReferenciaOberta(string);
      } else if (propCompt < pilaEnts.numElems) {
        // An entity element opened inside this property is still open.
        posarFiEntitat();
        buidarPila();
      }
      posarLit("</crm:");
      posarText(tag, 1);
      posarLit(">\r\n");
    }
    compProp = 0;
    propCompt--;
    return;
  }

  if (pendent) copiar(prefix, string);
  llegirString(string);
  copiar(propietat, tag);
  if (pendent) posarReferenciaOberta(prefix);
  posarLit("<crm:");
  posarText(tag);
  posarLit(">\r\n");
  propCompt++;
  compProp = 1;
}
