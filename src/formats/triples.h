// The N-Triples and Turtle writer: the translator's events (rdf_sink.h, through
// TripleSink) become lines of text in `out`, which the sink takes and empties.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formats/format.h"

// A subject or object: an identifier as the RDF/XML output writes it in its
// attribute, in UTF-8, or a blank node.
struct Node {
  std::string_view id;
  bool blank = false;
  std::uint64_t offset = 0;  // a blank node's label: the input offset of its empty identifier
  // A long identifier as it was read (`id`, longer than kLongTerm), not yet
  // escaped: `escapedParts` hands its escaped form to `take`, in parts that
  // cut no reference, and its length is at most `escapedLength`.
  void (*escapedParts)(void* context, void (*take)(void*, std::string_view), void* takeContext) = nullptr;
  void* partsContext = nullptr;
  std::size_t escapedLength = 0;
};

struct TripleSettings {
  OutputFormat format = OutputFormat::NTriples;  // NTriples, Turtle, NQuads or TriG
  // N-Triples: what identifiers are resolved against. Turtle: written as
  // @base when given (`hasBase`); identifiers stay as they are either way.
  std::string base;
  bool hasBase = false;
  std::string_view crmNamespace;
  // What every blank node label starts with, before "b" and the offset.
  std::string blankPrefix;
  // The language of every literal; empty for plain literals.
  std::string language = "en";
  // N-Quads and TriG: the graph's IRI, absolute.
  std::string graph;
};

class TripleWriter {
 public:
  explicit TripleWriter(const TripleSettings& s);

  // The lines before the first triple: Turtle's @prefix and @base, and
  // TriG's graph block start.
  void documentStart();
  // The lines after the last triple: TriG's graph block end.
  void documentEnd();

  void entityStart(const Node& n, std::string_view cls);
  void typeStatement(std::string_view cls);
  // `lfEnds` as for appendLiteral: the text's ByteString::mayHoldLineEnd. `drain`, when
  // given, takes the lines written so far (out) while a long text is written.
  void literal(std::string_view property, std::string_view text, bool lfEnds = false,
               void (*drain)(void*, std::string&) = nullptr, void* drainContext = nullptr);
  // The same literal written in parts the caller makes: the start (false
  // when no entity is open, and nothing is to be written), the text's parts
  // in order, each cut where `literal` may cut one, and the end.
  bool literalStart(std::string_view property);
  void literalPart(std::string_view text, bool lfEnds);
  void literalEnd();
  // A property start holds its predicate; what follows says what its object
  // is, at the moment the RDF/XML output writes that object's identifier.
  void propertyStart(std::string_view property);
  void referenceEnd(const Node& object);
  void nestedEntityStart(const Node& object, std::string_view cls);
  void descriptionOpen(const Node& object);
  void entityEnd();
  void propertyEnd();

  // Back to the clean state of a piece's start: no subject, no property.
  void reset();

  // Where a term longer than kLongTerm goes once it is formatted: `write`
  // takes the lines written so far (out, emptied) and then the term itself,
  // so that the line never holds a copy of it. Without one, such a term is
  // appended to `out` as any other.
  void setLongTermWriter(void (*write)(void*, std::string_view), void* context) {
    write_ = write;
    writeContext_ = context;
  }
  // A subject or object longer than this is formatted straight into the
  // storage that holds it, and written from there.
  static constexpr std::size_t kLongTerm = 64 * 1024;

  std::string out;                // the lines written, for the caller to take
  std::uint64_t statements = 0;   // triples written

 private:
  // A formatted term ("<IRI>", "_:b12", "crm:E7.Widget"), kept with its
  // storage for the next use.
  struct Held {
    std::string predicate, object;
    std::size_t subject;  // its subject's depth
    // A long object that is also the subject of a description: it stays in
    // that subject's storage, subjects_[objectSlot], not in `object`.
    std::size_t objectSlot;
  };
  static constexpr std::size_t kNoSlot = static_cast<std::size_t>(-1);

  void node(std::string& term, const Node& n);
  void name(std::string& term, std::string_view name);
  void triple(const std::string& subject, std::string_view predicate, const std::string& object);
  // A triple written in two halves, around its object.
  void tripleStart(const std::string& subject, std::string_view predicate);
  void tripleEnd();
  void pushSubject(const std::string& term);
  // The storage of the subject about to be pushed at depth_.
  std::string& freeSlot();
  // node() for an identifier longer than kLongTerm, with no working copy.
  void longNode(std::string& term, std::string_view id);
  // The same for an identifier as read (Node::escapedParts), escaped and
  // decoded a part at a time straight into `term`.
  void longNodeFromParts(std::string& term, const Node& n);
  // Appends a subject or object to the line, or writes it (see setLongTermWriter).
  void appendTerm(const std::string& term);

  // The terms of the names met last, by a hash of the name: a document
  // uses a few dozen class and property names over and over.
  struct CachedName {
    std::string name, term;
  };
  CachedName names_[64];

  TripleSettings settings_;
  std::string base_;                  // N-Triples: the base, resolved form
  std::vector<std::string> subjects_; // [0, depth_) in use; the rest keep storage
  std::size_t depth_ = 0;
  std::vector<Held> properties_;
  std::size_t open_ = 0;
  bool turtle_ = false;      // Turtle or TriG
  std::string graphEnd_;     // N-Quads: " <GRAPH> .\n", else " .\n"
  std::string lastSubject_;  // Turtle: the subject of the open group, empty when none
  // Turtle: a long subject of the open group is not copied into lastSubject_
  // but left where it is, subjects_[lastSlot_].
  std::size_t lastSlot_ = kNoSlot;
  void (*write_)(void*, std::string_view) = nullptr;
  void* writeContext_ = nullptr;
  std::string iri_, predicate_, term_, decoded_;  // working storage, reused
};
