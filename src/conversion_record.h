// The conversion record: everything one conversion works with, so that
// several conversions can run at once: its view of the input, its output
// buffer, the tag and value buffers, the translation state and the entity
// stack.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cadena.h"
#include "entity_stack.h"
#include "format.h"
#include "output_fragments.h"
#include "scanner.h"
#include "class_table.h"
#include "tag_table.h"
#include "text_codec.h"
#include "triples.h"

struct Conversio {
  Entrada fIn;
  Sortida fOut;
  Cadena tag;     // the last tag read
  Cadena string;  // the current value: the identifier or text read last
  // The current value is known to be written as it stands, as the kind of
  // value it was read as (xml_value.h); false tells nothing.
  bool stringPlain = false;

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

  // The output format and the encodings (format.h, text_codec.h): RDF/XML
  // from ISO-8859-7 unless prepareOutput says otherwise. N-Triples and
  // Turtle go through `triples`; the other formats write fragments.
  TextCodec codec;
  std::unique_ptr<TripleWriter> triples;
  const OutputSettings* output = nullptr;
  std::string baseAttribute;  // ' xml:base="..."', when a base is given
  Cadena asWritten[2];        // a name and a value in the output's encoding
  Cadena readScratch;

  TagTable tags;                // what each tag met so far is
  ClassTable classes;           // and the name each class text becomes
  Cadena prefix;                // working buffers, kept only to reuse their storage
  Cadena nomClasse;
  Cadena classTextAsRead;
  Cadena escaped;

  Conversio() = default;
  Conversio(const Conversio&) = delete;
  Conversio& operator=(const Conversio&) = delete;
};

// Back to the state of the tag loop right after the root's start tag, keeping
// the storage of the buffers and of released stack nodes.
void reiniciarEstat(Conversio& c);

// Whether the conversion may stop at a piece's start: the state right after
// the root's start tag.
bool estatNet(const Conversio& c);
