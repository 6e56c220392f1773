// The output formats, and how the translator hands its elements to them.
//
// rdfxml       ISO-8859-7 RDF/XML: the fragments the translator writes today,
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
// Events. The translator knows, at each element, which statement it makes;
// it hands that to the format instead of a fragment. Each event is what one
// translator step writes in RDF/XML:
//
//   event                   RDF/XML fragment                      triples
//   entity start (C, N)     <crm:C rdf:about="N"> / <crm:C>       N rdf:type C; N becomes the subject
//   type statement (C)      <rdf:type rdf:resource="NS C"/>       subject rdf:type C
//   literal (P, T)          <crm:P>T</crm:P>                      subject P "T"@en (the run's language)
//   property start (P)      nothing yet: the start tag is held    none yet: P is held
//   reference end (N)       <crm:P rdf:resource="N"/>             subject P N (none when N is blank:
//                                                                   an empty reference states nothing)
//   nested entity start     <crm:P> <crm:C rdf:about="N">         N rdf:type C; N becomes the subject
//     (N, C)
//   description open (N)    <crm:P> <rdf:Description              N becomes the subject
//                             rdf:about="N">
//   entity end              </crm:C> / </rdf:Description>         the subject before it is back
//   property end            </crm:P>                              subject P N, as the property completes
//
// N is a node: the identifier as the RDF/XML output writes it in its
// attribute (after the escaping and percent-encoding of identifiers), in
// UTF-8, or, when the identifier is empty, a blank node labelled by the run's
// blank prefix and the input offset of that empty text (where the tag after
// it starts): no two nodes share one, and whichever worker converts the
// piece finds the same. C and P are the class and property names as the RDF/XML
// element names spell them, T the text as the RDF/XML output writes it
// (before its line ends become CR LF), in UTF-8.
//
// So rdfxml keeps its own fast path, the fragments as they are, and the
// triple formats get the same sequence of statements, in document order:
// an entity's rdf:type at its start, a type statement where it stands, each
// property as it completes (a reference at its end tag, a nested
// description's property after the description). The object of a held
// property is given when RDF/XML writes its identifier, so that a failure
// there is met at the same place in every format.
//
// Pieces. A piece starts in the clean state, at an entity block: no subject
// and no property is held. A Turtle subject group is closed at the end of
// every entity block, so no piece leaves one open for the next; blank node
// labels are the run's prefix and input offsets, the same whichever worker
// converts the piece.
// TriG's graph block opens with the document's start and closes at the
// root's end: no piece boundary falls inside either, and every piece's
// statements are inside the one block.
#pragma once

#include <string>
#include <string_view>

#include "formats/charset.h"

enum class OutputFormat { RdfXml, RdfXmlUtf8, NTriples, Turtle, NQuads, TriG };

// The CRM namespace of the triple formats; the RDF/XML writer's `nomDir`
// is the same.
inline constexpr char kCrmNamespace[] = "http://www.cidoc-crm.org/docs/xml_to_rdfs/CIDOC_v3.3.2.rdfs#";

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
