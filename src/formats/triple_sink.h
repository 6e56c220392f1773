// The triple formats' writer (N-Triples, Turtle, N-Quads, TriG): the
// translator's events (rdf_sink.h) go to the triple writer, whose lines are
// moved into the output buffer after each event.
#pragma once

#include <string>
#include <string_view>

#include "base/byte_string.h"
#include "formats/format.h"
#include "formats/names.h"
#include "formats/output_fragments.h"
#include "formats/rdf_sink.h"
#include "formats/text_codec.h"
#include "formats/triples.h"

class TripleSink final : public RdfSink {
 public:
  // `codec` and `out` outlive the writer.
  TripleSink(const OutputSettings& s, const TextCodec& codec, OutputBuffer& out);
  TripleSink(const TripleSink&) = delete;
  TripleSink& operator=(const TripleSink&) = delete;

  // The subject term of a long identifier is made from it as it was read.
  static constexpr bool kEscapesLongIdentifiers = true;
  static_assert(kLongIdentifier >= TripleWriter::kLongTerm, "an identifier as read takes the long term's path");

  void documentStart() override {
    triples_.documentStart();
    take();
  }
  void documentEnd() override {
    triples_.documentEnd();
    take();
  }
  void entityStart(const SinkNode& n, const ByteString& cls) override {
    triples_.entityStart(node(n), name(cls));
    take();
  }
  void typeStatement(const ByteString& cls) override {
    triples_.typeStatement(name(cls));
    take();
  }
  void literal(const ByteString& property, const ByteString& text) override {
    triples_.literal(name(property), std::string_view(text.data(), text.n), text.mayHoldLineEnd, drain, this);
    take();
  }
  bool literalStart(const ByteString& property) override { return triples_.literalStart(name(property)); }
  void literalPart(const ByteString& text, bool lfEnds) override {
    triples_.literalPart(std::string_view(text.data(), text.n), lfEnds);
    take();
  }
  void literalEnd(const ByteString&) override {
    triples_.literalEnd();
    take();
  }
  void propertyStart(const ByteString& property) override { triples_.propertyStart(name(property)); }
  void heldPropertyStart(const ByteString&) override {}  // the triple writer holds the property
  void reference(const ByteString&, const SinkNode& object) override {
    triples_.referenceEnd(node(object));  // a blank node: it states nothing
    take();
  }
  void nestedEntityStart(const SinkNode& object, const ByteString& cls) override {
    triples_.nestedEntityStart(node(object), name(cls));
    take();
  }
  void descriptionOpen(const SinkNode& object) override {
    triples_.descriptionOpen(node(object));
    take();
  }
  void entityEnd(const ByteString&, bool) override {
    triples_.entityEnd();
    take();
  }
  void propertyEnd(const ByteString&) override {
    triples_.propertyEnd();
    take();
  }

  void reset() override {
    triples_.reset();
    triples_.out.clear();
  }

 private:
  Node node(const SinkNode& n) {
    if (n.blank()) return Node{{}, true, n.offset};
    Node node{std::string_view(n.id.data(), n.id.n), false, 0};
    if (n.asRead) [[unlikely]] {
      asRead_ = &n.id;
      node.escapedParts = escapedParts;
      node.partsContext = this;
      // Recoded to UTF-8, a byte becomes at most two.
      node.escapedLength = codec_.recode ? 2 * n.escapedLength : n.escapedLength;
    }
    return node;
  }
  // Node::escapedParts for asRead_: its escaped form, in the output's
  // encoding, in parts.
  static void escapedParts(void* sink, void (*take)(void*, std::string_view), void* takeContext);
  // A class or property name in the output's encoding, without the trailing
  // blanks a property tag may have.
  std::string_view name(const ByteString& s) {
    const ByteString& w = codec_.recode ? textAsWritten(codec_, s, name_) : s;
    return std::string_view(w.data(), w.n ? trimmedLength(w.data(), w.n) : 0);
  }
  // Moves what the triple writer wrote into the output buffer.
  void take() {
    std::string& lines = triples_.out;
    if (lines.empty()) return;
    put(o_, lines.data(), lines.size());
    lines.clear();
    // The lines of a long text are not kept for the lines to come.
    if (lines.capacity() > (1u << 20)) std::string().swap(lines);
  }
  // The same for the triple writer's `drain`: the lines of a long literal.
  static void drain(void* sink, std::string&) { static_cast<TripleSink*>(sink)->take(); }
  // The same for the triple writer's long terms: the lines written so far,
  // then `bytes`, which are not copied into the lines.
  static void writeLongTerm(void* sink, std::string_view bytes);

  TripleWriter triples_;
  const TextCodec& codec_;
  OutputBuffer& o_;
  ByteString name_;
  // A long identifier as read, while it is escaped (see node()); its
  // escaped form's part, and that part recoded.
  const ByteString* asRead_ = nullptr;
  ByteString escaped_, recoded_;
  void (*take_)(void*, std::string_view) = nullptr;
  void* takeContext_ = nullptr;
};
