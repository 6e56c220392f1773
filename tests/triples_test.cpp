// The N-Triples and Turtle writer from the translator's events: the
// triples, their order, the groups, blank nodes and the base.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "formats/triple_sink.h"
#include "formats/triples.h"

namespace {

const char kNs[] = "http://www.cidoc-crm.org/docs/xml_to_rdfs/CIDOC_v3.3.2.rdfs#";

// Text is passed as the XML source has it, entities included, so the writer's decoding is
// exercised too. An empty string here is still an identifier, unlike a blank node.
Node id(const char* s) { return Node{s, false, 0}; }
// The offset becomes the label: 200 is expected as _:b200.
Node blank(std::uint64_t offset) { return Node{{}, true, offset}; }

// A block with a description without a class, a second block without an
// identifier and two classes, an empty reference and a nested entity.
std::string convert(OutputFormat f, const char* base, bool hasBase) {
  // The "en" setting shows up as the @en tag on the expected literals.
  TripleWriter w(TripleSettings{f, base, hasBase, kNs, "", "en", ""});
  w.documentStart();
  w.entityStart(id("http://x/o1?a=1&amp;b=2"), "E22.Man-Made_Object");
  w.literal("P3.has_note", "Smith &amp; Sons \"quoted\"\r\nline 2");
  w.propertyStart("P108B.was_produced_by");
  w.descriptionOpen(id("http://x/p1"));
  w.propertyStart("P14.carried_out_by");
  w.referenceEnd(id("../actors/a1"));
  w.entityEnd();
  w.propertyEnd();
  w.entityEnd();
  // The class name ends in a dot, which a Turtle prefixed name may not do, so the Turtle test
  // expects the full IRI in angle brackets here.
  w.entityStart(blank(200), "E7.");
  w.typeStatement("E9.Gadget");
  w.propertyStart("P4.a");
  w.referenceEnd(blank(250));  // empty: nothing
  w.propertyStart("P46.is_composed_of");
  w.nestedEntityStart(id("#part1"), "E8.Part");
  // Decimal 945 is U+03B1, which is CE B1 in UTF-8, the two bytes both tests expect.
  w.literal("P3.has_note", "&#945;");
  w.entityEnd();
  w.propertyEnd();
  w.propertyStart("P1.is_identified_by");
  // An empty identifier that is not blank refers to the document itself: the base IRI in
  // N-Triples, <> in Turtle. No propertyEnd follows a referenceEnd in this sequence.
  w.referenceEnd(id(""));
  w.propertyStart("P2.has_type");
  // A URI scheme cannot contain an underscore, so this is a relative path despite its colon.
  // Turtle output puts ./ in front, since a relative reference may not have a colon in its first
  // segment.
  w.referenceEnd(id("a_b:c"));
  w.entityEnd();
  return w.out;
}

TEST(TripleWriter, NTriplesInDocumentOrder) {
  // The opening bracket is included, so each name below only adds its closing one.
  std::string ns = std::string("<") + kNs;
  const std::string type = " <http://www.w3.org/1999/02/22-rdf-syntax-ns#type> ";
  std::string want =
      "<http://x/o1?a=1&b=2>" + type + ns + "E22.Man-Made_Object> .\n"
      "<http://x/o1?a=1&b=2> " + ns + "P3.has_note> \"Smith & Sons \\\"quoted\\\"\\nline 2\"@en .\n"
      "<http://x/p1> " + ns + "P14.carried_out_by> <http://b.org/actors/a1> .\n"
      "<http://x/o1?a=1&b=2> " + ns + "P108B.was_produced_by> <http://x/p1> .\n"
      "_:b200" + type + ns + "E7.> .\n"
      "_:b200" + type + ns + "E9.Gadget> .\n"
      "<http://b.org/dir/doc.crm#part1>" + type + ns + "E8.Part> .\n"
      "<http://b.org/dir/doc.crm#part1> " + ns + "P3.has_note> \"\xCE\xB1\"@en .\n"
      "_:b200 " + ns + "P46.is_composed_of> <http://b.org/dir/doc.crm#part1> .\n"
      "_:b200 " + ns + "P1.is_identified_by> <http://b.org/dir/doc.crm> .\n"
      "_:b200 " + ns + "P2.has_type> <http://b.org/dir/a_b:c> .\n";
  EXPECT_EQ(convert(OutputFormat::NTriples, "http://b.org/dir/doc.crm", true), want);
}

TEST(TripleWriter, TurtleGroupsBySubjectAndKeepsIdentifiersRelative) {
  // A semicolon continues the same subject and a dot ends the group. The nested description
  // interrupts the first subject, which is therefore written again for P108B. A blank line follows
  // each outermost entity.
  std::string body =
      "<http://x/o1?a=1&b=2> a crm:E22.Man-Made_Object ;\n"
      "    crm:P3.has_note \"Smith & Sons \\\"quoted\\\"\\nline 2\"@en .\n"
      "<http://x/p1> crm:P14.carried_out_by <../actors/a1> .\n"
      "<http://x/o1?a=1&b=2> crm:P108B.was_produced_by <http://x/p1> .\n\n"
      "_:b200 a <" + std::string(kNs) + "E7.> ;\n"
      "    a crm:E9.Gadget .\n"
      "<#part1> a crm:E8.Part ;\n"
      "    crm:P3.has_note \"\xCE\xB1\"@en .\n"
      "_:b200 crm:P46.is_composed_of <#part1> ;\n"
      "    crm:P1.is_identified_by <> ;\n"
      "    crm:P2.has_type <./a_b:c> .\n\n";
  std::string prefixes = "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n@prefix crm: <" +
                         std::string(kNs) + "> .\n";
  EXPECT_EQ(convert(OutputFormat::Turtle, "", false), prefixes + "\n" + body);
  // The base adds only its @base line; the body stays identical because Turtle leaves relative
  // identifiers unresolved.
  EXPECT_EQ(convert(OutputFormat::Turtle, "http://b.org/dir/doc.crm", true),
            prefixes + "@base <http://b.org/dir/doc.crm> .\n\n" + body);
}

// A piece converted on its own starts clean: the same lines as in one pass.
TEST(TripleWriter, ResetStartsAPieceClean) {
  TripleWriter w(TripleSettings{OutputFormat::Turtle, "", false, kNs, "", "en", ""});
  w.entityStart(id("a"), "E1.x");
  w.propertyStart("P1.p");
  // At this point an entity is open and P1.p still waits for its object. The text already written
  // is cleared separately on the next line.
  w.reset();
  w.out.clear();
  w.entityStart(id("c"), "E1.x");
  w.entityEnd();
  EXPECT_EQ(w.out, "<c> a crm:E1.x .\n\n");
}

ByteString bytes(const char* s) {
  ByteString b;
  append(b, s, std::strlen(s));
  return b;
}

// The writer the pipeline converts a piece through: a piece left in the
// middle of an entity (thrown away, or failed) leaves nothing for the next
// piece the worker converts after reset().
TEST(TripleSink, ResetLeavesNothingForTheNextPiece) {
  OutputSettings s;
  s.format = OutputFormat::Turtle;
  TextCodec codec;
  // The property name carries a trailing space, yet the expected line has just one space before
  // the literal.
  const ByteString a = bytes("a"), c = bytes("c"), cls = bytes("E1.x"), p = bytes("P1.p "), text = bytes("t");
  auto piece = [&](TripleSink& w) {
    w.entityStart(SinkNode{c}, cls);
    w.literal(p, text);
    w.entityEnd(cls, false);
  };
  OutputBuffer fresh;
  fresh.buf = makeBuffer(1024);
  TripleSink one(s, codec, fresh);
  piece(one);
  const std::string expected(fresh.buf.data(), fresh.len);
  // Checking the fresh result against fixed text keeps the later comparison from passing on two
  // equally wrong outputs.
  EXPECT_EQ(expected, "<c> a crm:E1.x ;\n    crm:P1.p \"t\"@en .\n\n");

  OutputBuffer reused;
  reused.buf = makeBuffer(1024);
  TripleSink w(s, codec, reused);
  w.entityStart(SinkNode{a}, cls);
  w.propertyStart(p);
  // The abandoned description has the same subject as the next piece, so a subject kept across
  // reset() could show up as a continued group.
  w.descriptionOpen(SinkNode{c});
  w.reset();
  reused.pos = reused.len = 0;
  piece(w);
  EXPECT_EQ(std::string(reused.buf.data(), reused.len), expected);
}

}  // namespace
