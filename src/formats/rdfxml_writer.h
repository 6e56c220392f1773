// The RDF/XML writer, ISO-8859-7 or UTF-8: each event of the translator
// (rdf_sink.h) is one fragment, written straight into the output buffer.
// The values arrive in the output's encoding, the names as they are held,
// and the fragments' own words are ASCII, so both encodings write the same
// fragments.
#pragma once

#include <string>

#include "base/byte_string.h"
#include "formats/format.h"
#include "formats/output_fragments.h"
#include "formats/rdf_sink.h"
#include "formats/text_codec.h"

// A fragment is written in one go when the buffer has room for it and 32
// bytes more; the namespace is one of its constant words.
static_assert(sizeof nomDir <= 100, "the CRM namespace URI is at most 99 bytes");

class RdfXmlWriter final : public RdfSink {
 public:
  // `s`, `codec` and `out` outlive the writer.
  RdfXmlWriter(const OutputSettings& s, const TextCodec& codec, OutputBuffer& out);
  RdfXmlWriter(const RdfXmlWriter&) = delete;
  RdfXmlWriter& operator=(const RdfXmlWriter&) = delete;

  static constexpr bool kTakesFastPath = true;

  void documentStart() override;
  void documentEnd() override { putLiteral(o_, "</rdf:RDF>"); }

  void entityStart(const SinkNode& n, const ByteString& cls) override {
    if (n.blank()) {
      fragment(o_, "<crm:", TextPart{name(cls)}, ">\r\n");
      return;
    }
    fragment(o_, "<crm:", TextPart{name(cls)}, " rdf:about=\"", TextPart{n.id}, "\">\r\n");
  }
  void typeStatement(const ByteString& cls) override {
    fragment(o_, "<rdf:type rdf:resource=\"", nomDir, TextPart{name(cls)}, "\"/>\r\n");
  }
  void literal(const ByteString& property, const ByteString& text) override {
    const ByteString& nom = name(property);
    fragment(o_, "<crm:", TextPart{nom}, ">", TextPart{text}, "</crm:", TextPart{nom}, ">\r\n");
  }
  bool literalStart(const ByteString& property) override {
    fragment(o_, "<crm:", TextPart{name(property)}, ">");
    return true;
  }
  void literalPart(const ByteString& text, bool) override { putText(o_, text); }
  void literalEnd(const ByteString& property) override { fragment(o_, "</crm:", TextPart{name(property)}, ">\r\n"); }
  void propertyStart(const ByteString&) override {}
  void heldPropertyStart(const ByteString& property) override { fragment(o_, "<crm:", TextPart{name(property)}, ">\r\n"); }
  void reference(const ByteString& property, const SinkNode& object) override {
    if (object.blank()) return;  // an empty reference states nothing
    fragment(o_, "<crm:", TextPart{name(property)}, " rdf:resource=\"", TextPart{object.id}, "\"/>\r\n");
  }
  void nestedEntityStart(const SinkNode& object, const ByteString& cls) override { entityStart(object, cls); }
  void descriptionOpen(const SinkNode& object) override {
    if (object.blank()) {
      putLiteral(o_, "<rdf:Description>\r\n");
      return;
    }
    fragment(o_, "<rdf:Description rdf:about=\"", TextPart{object.id}, "\">\r\n");
  }
  void entityEnd(const ByteString& cls, bool description) override {
    if (description) putLiteral(o_, "</rdf:Description>\r\n");
    else fragment(o_, "</crm:", TextPart{name(cls)}, ">\r\n");
  }
  void propertyEnd(const ByteString& endTag) override { fragment(o_, "</crm:", TextPart{name(endTag), 1}, ">\r\n"); }

  void reset() override {}

 private:
  // A name in the output's encoding.
  const ByteString& name(const ByteString& s) {
    if (!codec_.recode) [[likely]] return s;
    return textAsWritten(codec_, s, name_);
  }

  const OutputSettings& settings_;
  const TextCodec& codec_;
  OutputBuffer& o_;
  ByteString name_;
  std::string baseAttribute_;  // ' xml:base="..."', when a base is given
};
