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
  bool description = false;  // an rdf:Description, opened for a reference without a class
};

struct Pila {
  NodePila* top = nullptr;
  int numElems = 0;
};

// Where a conversion's fragments go: a buffer that is handed over to the
// pipeline whenever it fills, except its last three bytes, which a retraction
// may still take back.
struct Sortida {
  Buffer buf;
  std::size_t pos = 0;    // where the next byte goes
  std::size_t len = 0;    // end of the bytes written; beyond pos after a retraction
  Canal* canal = nullptr;
  Tros* propi = nullptr;  // the piece whose output this is
};

// Hands over all but the last three bytes of the buffer, which keeps those.
// Provided by the pipeline.
void lliurarSortida(Sortida& fOut);

struct Conversio {
  Entrada fIn;
  Sortida fOut;
  Cadena tag;     // the last tag read
  Cadena string;  // the current value: the identifier or text read last

  // A property start read last whose start tag is not written yet: what
  // comes next decides whether it is a reference, which states nothing when
  // its identifier is empty, or holds a description.
  int compProp = 0;
  int propCompt = 0;     // property elements started and not yet ended
  int lastTagClass = 0;  // a further class element adds a type to the entity opened last
  Cadena propietat;      // name of the property element started last
  Pila pilaEnts;

  // The names of the open property elements, innermost last, as written:
  // the first `propCompt` are in use, the rest keep their storage.
  std::vector<Cadena> openProperties;
  bool afterIdentifier = false;   // an entity block's identifier was read last
  bool emptyElementEnd = false;   // an empty-element tag was read: its end tag comes next,
  bool emptyElementText = false;  // and before it, when a text is read, an empty one
  Cadena emptyElementName;        // that end tag

  std::uint64_t entitats = 0;   // entity blocks converted
  std::uint64_t enunciats = 0;  // statements (triples) the output states

  NodePila* lliures = nullptr;  // released stack nodes, kept for the next pushes
  Cadena prefix;                // working buffers, kept only to reuse their storage
  Cadena nomClasse;
  Cadena classTextAsRead;
  Cadena escaped;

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

void inicialitzarPila(Conversio& c);
void afegirPila(Conversio& c, const Cadena& nom);
void buidarPila(Conversio& c);

// Whether the conversion may stop at a piece's start: the state right after
// the root's start tag.
bool estatNet(const Conversio& c);

// The scanner's readers as the translator reads through them: an
// empty-element tag is its start tag, an empty text and its end tag.
void readTag(Conversio& c);
void readText(Conversio& c, Cadena& s, bool parells);
void skipEndTag(Conversio& c);

// Writes the start tag of the pending property, if any: when the run fails,
// the output holds what was read before.
void writePendingStart(Conversio& c);

// 1 when the end tag `tag` ends the pending property.
int comparaTags(const Conversio& c, const Cadena& tag);

// The two write the fragment for the element whose tag was just read into
// `c.tag`; `c.string` is the current value.
void llegirEntitat(Conversio& c);
void llegirNomProp(Conversio& c);
