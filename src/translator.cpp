#include "translator.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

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

static void posar(const char* p, std::size_t n) {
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

static bool comencaPer(const std::string& s, std::size_t i, const char* paraula, std::size_t n) {
  return s.size() - i >= n && std::memcmp(s.data() + i, paraula, n) == 0;
}

// Whether the property name contains one of the words that make it a literal
// property. One pass, dispatching on the first letter of the words.
static bool esLiteral(const std::string& tag) {
#define PARAULA(w) comencaPer(tag, i, w, sizeof(w) - 1)
  for (std::size_t i = 0; i < tag.size(); ++i) {
    switch (tag[i]) {
      case 'h':
        if (PARAULA("has_note") || PARAULA("has_number_of_parts") || PARAULA("has_value")) return true;
        break;
      case 'b':
        if (PARAULA("begins_at_qualify")) return true;
        break;
      case 'e':
        if (PARAULA("ends_at_qualify")) return true;
        break;
      case 'a':
        if (PARAULA("at_some_time_within")) return true;
        break;
      case 'o':
        if (PARAULA("ongoing_throughout")) return true;
        break;
      default:
        break;
    }
  }
  return false;
#undef PARAULA
}

const std::string& llegirEntitat(const std::string& string) {
  llegirString(nomClasse);
  if (!trobarPunt(nomClasse)) error("Error in entity name " + nomClasse + "\n", 0);
  res.clear();
  if (!lastTagClass) {
    res.append("<crm:").append(nomClasse).append(" rdf:about=\"").append(string).append("\">\n");
    afegirPila(nomClasse);
    lastTagClass = 1;
  } else {
    res.append("<rdf:type rdf:resource=\"").append(nomDir).append(nomClasse).append("\"/>\n");
  }
  llegirTag(descart);  // the class element's end tag
  return res;
}

const std::string& llegirNomProp(std::string& tag, std::string& string) {
  res.clear();
  if (tag == "/CRM_Entity") {
    res.append("</crm:").append(cimPila()).append(">\n");
    buidarPila();
    return res;
  }

  std::size_t ratlla = tag.find('_');
  if (ratlla == std::string::npos) error("Missing '_' in property name " + tag + "\n", 0);
  tag[ratlla] = '.';

  prefix.clear();
  if (compProp) {
    retrocedirSortida();
    prefix.append(" rdf:resource=\"").append(string).append("\">\n");
  }

  if (esLiteral(tag)) {
    llegirString(string);
    res.append(prefix).append("<crm:").append(tag).append(">").append(string);
    res.append("</crm:").append(tag).append(">\n");
    llegirTag(tag);  // the element's end tag
    compProp = 0;
    return res;
  }

  if (tag[0] == '/') {
    if (comparaTags(tag)) {
      prefix.assign(" rdf:resource=\"").append(string).append("\"/>\n");
    } else {
      prefix.append("</crm:").append(tag, 1, std::string::npos).append(">\n");
    }
    if (propCompt >= pilaEnts.numElems || compProp) {
      res.swap(prefix);
    } else {
      // An entity element opened inside this property is still open.
      res.append("</crm:").append(cimPila()).append(">\n").append(prefix);
      buidarPila();
    }
    compProp = 0;
    propCompt--;
    return res;
  }

  llegirString(string);
  propietat = tag;
  res.append(prefix).append("<crm:").append(tag).append(">\n");
  propCompt++;
  compProp = 1;
  return res;
}
