#include "translator.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "error.h"
#include "scanner.h"

int compProp = 0;
int propCompt = 0;
int lastTagClass = 0;
std::string propietat;
Pila pilaEnts;
Sortida fOut;

static const char kRdfNs[] = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
static const char kRdfsNs[] = "http://www.w3.org/2000/01/rdf-schema#";
static const char nomDir[] = "http://www.cidoc-crm.org/docs/xml_to_rdfs/CIDOC_v3.3.2.rdfs#";
static_assert(sizeof nomDir <= 100, "the CRM namespace URI is at most 99 bytes");

// Working buffers, kept between calls only so that their storage is reused.
static std::string res;
static std::string prefix;
static std::string nomClasse;
static std::string descart;

// Whether `tag` is exactly the literal `nom`, without a strlen.
template <std::size_t N>
static bool es(const std::string& tag, const char (&nom)[N]) {
  return tag.size() == N - 1 && std::memcmp(tag.data(), nom, N - 1) == 0;
}

// Makes `dest` the concatenation of `peces`: one resize, then plain copies.
// Appending piece by piece costs an out-of-line call each, and fragments are
// built for every element.
template <class... T>
static void construir(std::string& dest, const T&... peces) {
  const std::string_view v[] = {std::string_view(peces)...};
  std::size_t total = 0;
  for (const std::string_view& s : v) total += s.size();
  dest.resize(total);
  char* p = dest.data();
  for (const std::string_view& s : v) {
    std::memcpy(p, s.data(), s.size());
    p += s.size();
  }
}

// ---- Output writer ----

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
    if (fOut.pos == fOut.buf.size()) abocar();
    std::size_t k = std::min(n, fOut.buf.size() - fOut.pos);
    std::memcpy(fOut.buf.data() + fOut.pos, p, k);
    fOut.pos += k;
    fOut.len = std::max(fOut.len, fOut.pos);
    p += k;
    n -= k;
  }
}

static inline void posar(const char* p, std::size_t n) {
  if (n <= fOut.buf.size() - fOut.pos) {
    std::memcpy(fOut.buf.data() + fOut.pos, p, n);
    fOut.pos += n;
    if (fOut.len < fOut.pos) fOut.len = fOut.pos;
    return;
  }
  posarLent(p, n);
}

void escriureRes(const std::string& res) {
  const char* p = res.data();
  const char* fi = p + res.size();
  for (;;) {
    const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(fi - p)));
    if (!nl) break;
    posar(p, static_cast<std::size_t>(nl - p));
    posar("\r\n", 2);
    p = nl + 1;
  }
  posar(p, static_cast<std::size_t>(fi - p));
}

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

void afegirPila(const std::string& nom) {
  pilaEnts.top = new NodePila{nom, pilaEnts.top};
  pilaEnts.numElems++;
}

[[noreturn]] static void pilaBuida() { error("Accessing Entity Stack without elements\n", 0); }

void buidarPila() {
  if (!pilaEnts.top) pilaBuida();
  NodePila* vell = pilaEnts.top;
  pilaEnts.numElems--;
  pilaEnts.top = vell->anterior;
  delete vell;
}

static const std::string& cimPila() {
  if (!pilaEnts.top) pilaBuida();
  return pilaEnts.top->nomEnt;
}

void reiniciarTraductor() {
  while (pilaEnts.top) buidarPila();
  compProp = propCompt = lastTagClass = 0;
  propietat.clear();
}

// ---- Translation ----

int trobarPunt(std::string& nomEnt) {
  if (nomEnt.empty() || (nomEnt[0] != 'E' && nomEnt[0] != 'e')) return 0;
  std::size_t i = 1;
  while (i < nomEnt.size() && nomEnt[i] >= '0' && nomEnt[i] <= '9') i++;
  if (i == 1) return 0;
  if (i == nomEnt.size()) {
    nomEnt += '.';
    return 1;
  }
  nomEnt[i] = '.';
  std::size_t j = i + 1;
  while (j < nomEnt.size() && nomEnt[j] == ' ') j++;
  nomEnt.erase(i + 1, j - (i + 1));
  return 1;
}

int comparaTags(const std::string& tag) {
  return compProp && tag.compare(1, std::string::npos, propietat) == 0;
}

// The words that make a property a literal one. Each holds a '_', so an
// occurrence in a tag has its first '_' on one of the tag's '_': only those
// places are tried, instead of every byte.
struct ParaulaLiteral {
  std::string_view text;
  std::size_t ratlla;  // index of the word's first '_'
};
static constexpr ParaulaLiteral kParaulesLiterals[] = {
    {"has_note", 3},          {"has_number_of_parts", 3}, {"begins_at_qualify", 6},
    {"ends_at_qualify", 4},   {"has_value", 3},           {"at_some_time_within", 2},
    {"ongoing_throughout", 7}};

static bool esLiteral(const std::string& tag) {
  const char* inici = tag.data();
  const char* fi = inici + tag.size();
  for (const char* r = inici; (r = static_cast<const char*>(std::memchr(r, '_', fi - r))); ++r) {
    std::size_t j = static_cast<std::size_t>(r - inici);
    for (const ParaulaLiteral& w : kParaulesLiterals) {
      if (j < w.ratlla) continue;
      std::size_t i = j - w.ratlla;
      if (inici[i] == w.text[0] && tag.size() - i >= w.text.size() &&
          std::memcmp(inici + i, w.text.data(), w.text.size()) == 0)
        return true;
    }
  }
  return false;
}

const std::string& llegirEntitat(const std::string& string) {
  llegirString(nomClasse);
  if (!trobarPunt(nomClasse)) error("Error in entity name " + nomClasse + "\n", 0);
  if (!lastTagClass) {
    construir(res, "<crm:", nomClasse, " rdf:about=\"", string, "\">\n");
    afegirPila(nomClasse);
    lastTagClass = 1;
  } else {
    construir(res, "<rdf:type rdf:resource=\"", nomDir, nomClasse, "\"/>\n");
  }
  llegirTag(descart);  // the class element's end tag
  return res;
}

const std::string& llegirNomProp(std::string& tag, std::string& string) {
  if (es(tag, "/CRM_Entity")) {
    construir(res, "</crm:", cimPila(), ">\n");
    buidarPila();
    return res;
  }

  char* ratlla = static_cast<char*>(std::memchr(tag.data(), '_', tag.size()));
  if (!ratlla) error("Missing '_' in property name " + tag + "\n", 0);
  *ratlla = '.';

  prefix.clear();
  if (compProp) {
    retrocedirSortida();
    construir(prefix, " rdf:resource=\"", string, "\">\n");
  }

  if (esLiteral(tag)) {
    llegirString(string);
    construir(res, prefix, "<crm:", tag, ">", string, "</crm:", tag, ">\n");
    llegirTag(tag);  // the element's end tag
    compProp = 0;
    return res;
  }

  if (tag[0] == '/') {
    const std::string_view nom = std::string_view(tag).substr(1);
    if (comparaTags(tag)) {
      construir(res, " rdf:resource=\"", string, "\"/>\n");
    } else {
      construir(res, prefix, "</crm:", nom, ">\n");
    }
    if (!(propCompt >= pilaEnts.numElems || compProp)) {
      // An entity element opened inside this property is still open.
      prefix.swap(res);
      construir(res, "</crm:", cimPila(), ">\n", prefix);
      buidarPila();
    }
    compProp = 0;
    propCompt--;
    return res;
  }

  llegirString(string);
  propietat = tag;
  construir(res, prefix, "<crm:", tag, ">\n");
  propCompt++;
  compProp = 1;
  return res;
}
