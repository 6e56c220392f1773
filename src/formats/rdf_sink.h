// The one interface every output format is written through: the translator
// knows, at each element, which statement it makes, and hands it to the
// format's writer as an event. The writer turns the events into bytes in the
// conversion's output buffer; the translator writes nothing itself.
//
//   event                      RDF/XML fragment                      triples
//   documentStart              the declaration, <rdf:RDF ...>        prefixes, base, TriG's graph block start
//   documentEnd                </rdf:RDF>                            TriG's graph block end
//   entityStart (N, C)         <crm:C rdf:about="N"> / <crm:C>       N rdf:type C; N becomes the subject
//   typeStatement (C)          <rdf:type rdf:resource="NS C"/>       subject rdf:type C
//   literal (P, T)             <crm:P>T</crm:P>                      subject P "T"@en (the run's language)
//   propertyStart (P)          nothing yet: the start tag is held    none yet: P is held
//   heldPropertyStart (P)      <crm:P>                               nothing: the writer holds P
//   reference (P, N)           <crm:P rdf:resource="N"/>             subject P N (none when N is blank:
//                                (none when N is blank)                an empty reference states nothing)
//   nestedEntityStart (N, C)   <crm:C rdf:about="N">                 N rdf:type C; N becomes the subject
//   descriptionOpen (N)        <rdf:Description rdf:about="N">      N becomes the subject
//   entityEnd (C)              </crm:C> / </rdf:Description>         the subject before it is back
//   propertyEnd (P)            </crm:P>                              subject P N, as the property completes
//
// A held property's start tag is written (heldPropertyStart) just before the
// nested entity or description it holds, and when the run fails with it
// pending: the output then holds what was read before the failure.
//
// N is a node: the identifier as the RDF/XML output writes it in its
// attribute (after the escaping and percent-encoding of identifiers), in
// the output's encoding, or, when the identifier is empty, a blank node
// labelled by the run's blank prefix and the input offset of that empty text
// (where the tag after it starts): no two nodes share one, and whichever
// worker converts the piece finds the same. C and P are the class and
// property names as the RDF/XML element names spell them, in the encoding
// texts are held in: the writer puts a name into the output's encoding only
// when it writes it (a property tag may keep trailing blanks, which the
// triple formats leave out). T is the text as the RDF/XML output writes it
// (before its line ends become CR LF).
//
// Every value is made, and checked, by the translator before the event that
// writes it: a value that cannot be written ends the run before anything of
// its fragment is written, at the same place in every format. The object of
// a held property is given when RDF/XML writes its identifier.
//
// Pieces. A piece starts in the clean state, at an entity block: no subject
// and no property is held (reset). A Turtle subject group is closed at the
// end of every entity block, so no piece leaves one open for the next; blank
// node labels are the run's prefix and input offsets, the same whichever
// worker converts the piece. TriG's graph block opens with the document's
// start and closes at the root's end: no piece boundary falls inside either.
//
// The writers are `final`, and the translator is a template over the
// writer's type: each event is a direct call, inlined where it is small.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/byte_string.h"

// A subject or object as the translator hands it over: `id` as written, or,
// when it is empty, a blank node labelled at `offset`.
struct SinkNode {
  const ByteString& id;
  std::uint64_t offset = 0;
  bool blank() const { return id.n == 0; }
  // A long identifier handed over as it was read, already checked, for the
  // writer to escape itself (see RdfSink::kEscapesLongIdentifiers); its
  // escaped form is `escapedLength` bytes long.
  bool asRead = false;
  std::size_t escapedLength = 0;
};

class RdfSink {
 public:
  virtual ~RdfSink() = default;

  // Whether an identifier longer than this needing escaping comes as it
  // was read (SinkNode::asRead): a writer that stores it in a form of its
  // own then makes that form from it, with no escaped copy beside it.
  static constexpr bool kEscapesLongIdentifiers = false;
  static constexpr std::size_t kLongIdentifier = 64 * 1024;
  // Whether the writer writes each event as the RDF/XML fragment into the
  // conversion's output buffer and holds nothing of its own: then the tag
  // loop's fast path may write the commonest fragments there itself.
  static constexpr bool kTakesFastPath = false;

  virtual void documentStart() = 0;
  virtual void documentEnd() = 0;
  virtual void entityStart(const SinkNode& n, const ByteString& cls) = 0;
  virtual void typeStatement(const ByteString& cls) = 0;
  virtual void literal(const ByteString& property, const ByteString& text) = 0;
  // The same literal written in parts the translator makes: the start (false
  // when nothing is to be written), the text's parts in order, each cut
  // where no CR and no reference is split (`lfEnds`: the whole text's
  // ByteString::mayHoldLineEnd), and the end.
  virtual bool literalStart(const ByteString& property) = 0;
  virtual void literalPart(const ByteString& text, bool lfEnds) = 0;
  virtual void literalEnd(const ByteString& property) = 0;
  virtual void propertyStart(const ByteString& property) = 0;
  virtual void heldPropertyStart(const ByteString& property) = 0;
  virtual void reference(const ByteString& property, const SinkNode& object) = 0;
  virtual void nestedEntityStart(const SinkNode& object, const ByteString& cls) = 0;
  virtual void descriptionOpen(const SinkNode& object) = 0;
  // `cls` is empty for a description.
  virtual void entityEnd(const ByteString& cls, bool description) = 0;
  // `endTag` is the property's end tag as read: "/P".
  virtual void propertyEnd(const ByteString& endTag) = 0;

  // Back to the clean state of a piece's start.
  virtual void reset() = 0;
};
