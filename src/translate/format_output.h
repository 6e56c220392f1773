// What the translator writes through for a format other than RDF/XML from
// ISO-8859-7: the conversion's set-up, names and values in the output's
// encoding, and the triple writer's lines taken into the output buffer.
#pragma once

#include <string_view>

#include "translate/conversion_record.h"
#include "formats/format.h"

// Sets the conversion up for the output format and input encoding of `s`,
// which outlives it. Provided for the pipeline, which sets up each worker's.
void prepareOutput(Conversion& c, const OutputSettings& s);

// A name or value in the output's encoding; slot 0 for names, 1 for values,
// so that one fragment can hold one of each.
inline const ByteString& inOutputEncoding(Conversion& c, const ByteString& s, int slot) {
  if (!c.codec.recode) [[likely]] return s;
  return textAsWritten(c.codec, s, c.asWritten[slot]);
}

// Moves what the triple writer wrote into the output buffer.
inline void takeTriples(Conversion& c) {
  std::string& out = c.triples->out;
  if (out.empty()) return;
  put(c.fOut, out.data(), out.size());
  out.clear();
  // The lines of a long text are not kept for the lines to come.
  if (out.capacity() > (1u << 20)) std::string().swap(out);
}

// The same for the triple writer's `drain`: the lines of a long literal.
inline void drainTriples(void* c, std::string&) { takeTriples(*static_cast<Conversion*>(c)); }

// The same for the triple writer's long terms: the lines written so far,
// then `bytes`, which are not copied into the lines.
inline void writeLongTerm(void* c, std::string_view bytes) {
  Conversion& conversion = *static_cast<Conversion*>(c);
  takeTriples(conversion);
  put(conversion.fOut, bytes.data(), bytes.size());
}

// A class or property name for the triple writer: in UTF-8, without the
// trailing blanks a property tag may have.
std::string_view tripleName(Conversion& c, const ByteString& s);

// The document start of RDF/XML: the declaration of the output's encoding,
// and the root start tag with the xml:base of a given base.
void writeRdfXmlStart(Conversion& c, const char* rdfNs, const char* rdfsNs, const char* crmNs);
