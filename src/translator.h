// The element translator: turns class elements, property elements and entity
// ends into fragments of the RDF/XML output, keeps the translation state and
// the entity stack, and owns the output writer.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "scanner.h"

// One open entity element.
struct NodePila {
  Cadena nomEnt;       // the class name the element is named after
  NodePila* anterior;  // the next older node, null for the oldest
};

struct Pila {
  NodePila* top = nullptr;
  int numElems = 0;
};

// Translation state; lives for the whole run.
extern int compProp;      // the property start written last may still become a reference
extern int propCompt;     // property elements started and not yet ended
extern int lastTagClass;  // a further class element adds a type to the entity opened last
extern Cadena propietat;        // name of the property element started last
extern Pila pilaEnts;

// The output stream. The last three bytes written always stay in the buffer,
// so the retraction of a pending property start never needs a seek and the
// output may be a pipe.
struct Sortida {
  std::FILE* fitxer = nullptr;
  std::string nom;             // the path, for messages
  std::vector<char> buf;
  std::size_t pos = 0;         // where the next byte goes
  std::size_t len = 0;         // end of the bytes written; beyond pos after a retraction
};

extern Sortida fOut;

constexpr std::size_t kMidaBlocSortida = 256 * 1024;

// Takes over `fitxer` (opened for binary writing) as the output stream.
void obrirSortida(std::FILE* fitxer, const char* nom, std::size_t midaBloc = kMidaBlocSortida);
// Writes what is buffered and closes the output; false when the close fails.
// A failed write ends the run.
bool tancarSortida();
// On the way out after a failure: writes what is buffered, as it stands.
void abocarSortidaPendent();

// Writes one fragment; each line end becomes CR LF.
void escriureRes(const std::string& res);
void escriureIniciDocument();
void escriureFiDocument();

void inicialitzarPila();
void afegirPila(const Cadena& nom);
void buidarPila();

// Normalises a class text in place ("E7 Widget" becomes "E7.Widget"); 0 when
// it is not a class text, which then stays unchanged.
int trobarPunt(Cadena& nomEnt);
// 1 when the end tag `tag` ends the pending property.
int comparaTags(const Cadena& tag);

// The two write the fragment for the element whose tag was just read.
// `string` is the current value.
void llegirEntitat(const Cadena& string);
void llegirNomProp(Cadena& tag, Cadena& string);

// Back to the state of a new run, releasing the stack.
void reiniciarTraductor();
