// The terms of N-Triples and Turtle: IRIs, literals and blank nodes, written
// from identifiers and texts as an RDF/XML parser reads them from the
// RDF/XML output, so that every format states the same triples.
//
// Everything here is UTF-8: texts reach it transcoded from the input's
// encoding. Texts are scanned by 16-byte groups; a group with nothing to
// escape or decode is appended whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// An attribute value as written in the RDF/XML output (rdf:about,
// rdf:resource), as the parser reads it: references decoded; a line end
// (CR LF, CR or LF) and a tab read as a space.
void appendAttributeValue(std::string& out, std::string_view value);

// An IRI as N-Triples and Turtle write it: "<IRI>", what an IRIREF may not
// hold (controls, space, < > " { } | ^ ` \) percent-encoded, as the RDF/XML
// output writes them in identifiers. Their \u00XX escapes are what the
// grammar allows, but stores refuse them: an escape may not make a
// character that no IRI holds.
void appendIriRef(std::string& out, std::string_view iri);

// A literal with its language, "TEXT"@LANGUAGE ("TEXT" when `language` is
// empty), from the text of an element as
// the RDF/XML output holds it (before its own escaping): references decoded,
// CR LF and a lone CR read as LF; then " \ LF CR written \" \\ \n \r, the
// other controls but tab as \u00XX, everything else as its UTF-8 bytes.
// `lfEnds`: the text's line ends are LFs, and each of its CRs is a lone one
// (the RDF/XML output writes the LF as CR LF, and the CR before it apart), so
// a CR LF in it is two line ends, as an XML parser reads what was written.
// `language`: the tag after "@", none when empty.
void appendLiteral(std::string& out, std::string_view text, bool lfEnds = false, std::string_view language = "en");
// The same without the quotes and the language: the text between them. A
// text cut where no reference and no CR LF pair is split gives the same
// bytes in parts.
void appendLiteralText(std::string& out, std::string_view text, bool lfEnds = false);
// The closing quote and the language tag, none when `language` is empty.
void appendLiteralEnd(std::string& out, std::string_view language);

// The blank node of an entity without an identifier: "_:", the run's
// `prefix`, "b" and the input offset of its empty identifier. Offsets are
// the same whichever worker converts the tag, so every worker count labels
// it alike, and no two nodes of one document share one; the prefix, made
// from the input's identity, keeps two documents' labels apart.
void appendBlankNode(std::string& out, std::string_view prefix, std::uint64_t offset);

// Whether the `n` bytes at `p` are, in UTF-8, an XML name without ':' (a
// name start character, then name characters).
bool isXmlNameUtf8(const char* p, std::size_t n);

// Whether `name` can follow "crm:" in a Turtle prefixed name (PN_LOCAL
// without its escapes): a name as XML allows one, not ending in '.'.
bool isTurtleLocalName(std::string_view name);
