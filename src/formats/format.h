// The output formats, and how the translator hands its elements to them.
//
// rdfxml       ISO-8859-7 RDF/XML: one fragment for each of the writer's events,
//              byte for byte (the input's characters that ISO-8859-7 lacks as
//              character references).
// rdfxml-utf8  the same document in UTF-8: the declaration names UTF-8 and
//              every copied text is transcoded; the rest of every fragment is
//              ASCII and stays as it is.
// ntriples     one triple a line, UTF-8, in document order.
// turtle       the same triples, a subject's statements grouped.
// nquads       the N-Triples lines with the run's graph before each ' .'.
// trig         the Turtle document with its statements in one graph block,
//              "<GRAPH> {" ... "}", so that the TriG documents of several
//              exports put together are still one TriG document.
//
// Every format is written through one interface, the writer's events
// (rdf_sink.h): RDF/XML in both encodings by RdfXmlWriter (rdfxml_writer.h),
// the triple formats by TripleSink (triple_sink.h) over the triple writer
// (triples.h). The pipeline picks the writer from these settings once per
// conversion.
#pragma once

#include <string>
#include <string_view>

#include "formats/charset.h"

enum class OutputFormat { RdfXml, RdfXmlUtf8, NTriples, Turtle, NQuads, TriG };

// The CRM namespace: the prefix of class IRIs in every format (the RDF/XML
// type statements, the crm: prefix of the root element and of Turtle).
inline constexpr char nomDir[] = "http://www.cidoc-crm.org/docs/xml_to_rdfs/CIDOC_v3.3.2.rdfs#";

// "rdfxml", "rdfxml-utf8", "ntriples" or "nt", "turtle" or "ttl", "nquads"
// or "nq", "trig"; false for any other.
bool formatFromName(std::string_view name, OutputFormat& f);

// What a run writes, and how it reads its input's texts.
struct OutputSettings {
  OutputFormat format = OutputFormat::RdfXml;
  Encoding input = Encoding::Iso8859_7;
  // The base IRI: what N-Triples resolves identifiers against (--base, or
  // the input's file: IRI), and, when `baseGiven`, the xml:base of RDF/XML
  // and the @base of Turtle. UTF-8, checked by checkBaseIri.
  std::string base;
  bool baseGiven = false;
  // What every blank node label of the triple formats starts with, before
  // "b" and the input offset: --blank-prefix, or a hash of the input's
  // identity (labelBlankNodes), so that two exports never share a label.
  std::string blankPrefix;
  bool blankPrefixGiven = false;
  // The language of every literal, --lang; empty for plain literals.
  std::string language = "en";
  // The graph of every statement of N-Quads and TriG: --graph, or the
  // input's file: IRI. UTF-8, checked as a base is.
  std::string graph;
};

inline bool isTripleFormat(OutputFormat f) {
  return f == OutputFormat::NTriples || f == OutputFormat::Turtle || f == OutputFormat::NQuads ||
         f == OutputFormat::TriG;
}
// The formats that name a graph.
inline bool hasGraphs(OutputFormat f) { return f == OutputFormat::NQuads || f == OutputFormat::TriG; }
// Turtle and TriG: prefixes, relative identifiers, a subject's statements grouped.
inline bool isTurtleSyntax(OutputFormat f) { return f == OutputFormat::Turtle || f == OutputFormat::TriG; }
