// The conversion record: everything one conversion works with, so that
// several conversions can run at once: its view of the input, its output
// buffer, the tag and value buffers, the translation state and the entity
// stack.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/byte_string.h"
#include "translate/entity_stack.h"
#include "formats/format.h"
#include "formats/output_fragments.h"
#include "scan/scanner.h"
#include "translate/class_table.h"
#include "translate/tag_table.h"
#include "formats/text_codec.h"
#include "formats/xml_value.h"

struct FastPath;  // translate/fast_path.h
struct FastPathDeleter {
  void operator()(FastPath* f) const;
};

struct Conversion {
  InputView fIn;
  OutputBuffer fOut;
  ByteString tag;     // the last tag read
  ByteString string;  // the current value: the identifier or text read last
  // The current value is known to be written as it stands, as the kind of
  // value it was read as (xml_value.h); false tells nothing.
  bool stringPlain = false;

  // A property start read last whose start tag is not written yet: what
  // comes next decides whether it is a reference, which states nothing when
  // its identifier is empty, or holds a description.
  int compProp = 0;
  int propCompt = 0;     // property elements started and not yet ended
  int lastTagClass = 0;  // a further class element adds a type to the entity opened last
  ByteString propietat;      // name of the property element started last
  Pila pilaEnts;

  // The names of the open property elements, innermost last, as written:
  // the first `propCompt` are in use, the rest keep their storage.
  std::vector<ByteString> openProperties;
  bool afterIdentifier = false;   // an entity block's identifier was read last
  bool emptyElementEnd = false;   // an empty-element tag was read: its end tag comes next,
  bool emptyElementText = false;  // and before it, when a text is read, an empty one
  ByteString emptyElementName;        // that end tag

  std::uint64_t entities = 0;   // entity blocks converted
  std::uint64_t statements = 0;  // statements (triples) the output states

  // The encodings (format.h, text_codec.h): ISO-8859-7 in and out unless
  // prepareOutput says otherwise. The output format is the writer's, which
  // the translator is given with the conversion (rdf_sink.h).
  TextCodec codec;
  const OutputSettings* output = nullptr;
  ByteString asWritten[2];        // a name and a value in the output's encoding
  ByteString readScratch;
  ByteString longTextPart;        // a part of a long literal, recoded as it is written

  TagTable tags;                // what each tag met so far is
  ClassTable classes;           // and the name each class text becomes
  ByteString prefix;                // working buffers, kept only to reuse their storage
  ByteString className;
  ByteString classTextAsRead;
  ByteString escaped;
  KnownAuthority knownAuthority;  // of the identifiers checked last (xml_value.h)
  // The tag loop's fast path (fast_path.h), for RDF/XML from ISO-8859-7;
  // none: the translator takes every element.
  std::unique_ptr<FastPath, FastPathDeleter> fast;
  std::uint64_t loopTurns = 0;  // elements the tag loop handed to the translator

  Conversion() = default;
  Conversion(const Conversion&) = delete;
  Conversion& operator=(const Conversion&) = delete;
};

// Back to the state of the tag loop right after the root's start tag, keeping
// the storage of the buffers and of released stack nodes.
void resetState(Conversion& c);

// Whether the conversion may stop at a piece's start: the state right after
// the root's start tag.
bool isCleanState(const Conversion& c);
