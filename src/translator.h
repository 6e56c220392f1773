// The element translator: turns class elements, property elements and entity
// ends into fragments of the RDF/XML output. Holds the conversion record: the
// translation state, the entity stack, the input view and the fragment buffer
// of one conversion, so that several conversions can run at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "cadena.h"
#include "scanner.h"
#include "writer.h"

// One open entity element.
struct NodePila {
  Cadena nomEnt;       // the class name the element is named after
  NodePila* anterior;  // the next older node, null for the oldest
};

struct Pila {
  NodePila* top = nullptr;
  int numElems = 0;
};

// Where a conversion's fragments go: a buffer that is handed over through
// `handOver` whenever it fills, except its last kRetractionWidth bytes, which a
// retraction may still take back.
struct Sortida {
  Buffer buf;
  std::size_t pos = 0;    // where the next byte goes
  std::size_t len = 0;    // end of the bytes written; beyond pos after a retraction
  // Takes all but the last kRetractionWidth bytes of the buffer, which keeps
  // those at its start: `pos` and `len` become kRetractionWidth.
  void (*handOver)(void* ctx, Sortida& fOut) = nullptr;
  void* ctx = nullptr;
};

inline void lliurarSortida(Sortida& fOut) { fOut.handOver(fOut.ctx, fOut); }

struct Conversio {
  Entrada fIn;
  Sortida fOut;
  Cadena tag;     // the last tag read
  Cadena string;  // the current value: the identifier or text read last

  int compProp = 0;      // the property start written last may still become a reference
  int propCompt = 0;     // property elements started and not yet ended
  int lastTagClass = 0;  // a further class element adds a type to the entity opened last
  Cadena propietat;      // name of the property element started last
  Pila pilaEnts;

  std::uint64_t entitats = 0;   // entity blocks converted
  std::uint64_t enunciats = 0;  // statements (triples) the output states

  NodePila* lliures = nullptr;  // released stack nodes, kept for the next pushes
  Cadena prefix;                // working buffers, kept only to reuse their storage
  Cadena nomClasse;

  Conversio() = default;
  Conversio(const Conversio&) = delete;
  Conversio& operator=(const Conversio&) = delete;
  ~Conversio();
};

// Back to the state of the tag loop right after the root's start tag, keeping
// the storage of the buffers and of released stack nodes.
void reiniciarEstat(Conversio& c);

void escriureIniciDocument(Conversio& c);
void escriureFiDocument(Conversio& c);

void afegirPila(Conversio& c, const Cadena& nom);
void buidarPila(Conversio& c);

// Normalises a class text in place ("E7 Widget" becomes "E7.Widget"); 0 when
// it is not a class text, which then stays unchanged.
int trobarPunt(Cadena& nomEnt);
// 1 when the end tag `tag` ends the pending property.
int comparaTags(const Conversio& c, const Cadena& tag);

// The two write the fragment for the element whose tag was just read into
// `c.tag`; `c.string` is the current value.
void llegirEntitat(Conversio& c);
void llegirNomProp(Conversio& c);
