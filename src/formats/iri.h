// IRI references: resolution against a base (RFC 3986 section 5.2), the
// check of a base given on the command line, and the default base, the
// file: IRI of the input.
//
// Identifiers are resolved here as an RDF/XML parser resolves rdf:about and
// rdf:resource against the document's base, so that the N-Triples output
// names the very nodes that the RDF/XML output names. Works on bytes: the
// characters beyond ASCII that an IRI holds pass through unchanged.
#pragma once

#include <string>
#include <string_view>

// The five components of a reference as the parsing regular expression of
// RFC 3986 appendix B splits it; an undefined component differs from an
// empty one (`a?` has an empty query, `a` none).
struct IriParts {
  std::string_view scheme, authority, path, query, fragment;
  bool hasScheme = false, hasAuthority = false, hasQuery = false, hasFragment = false;
};

IriParts splitIri(std::string_view ref);

// RFC 3986 section 5.2.4.
std::string removeDotSegments(std::string_view path);

// The target of `ref` against `base` (RFC 3986 section 5.2.2, strict: a
// reference with a scheme keeps it even when it equals the base's). `base`
// must have a scheme (see checkBaseIri).
std::string resolveIri(std::string_view base, std::string_view ref);

// Empty when `iri` can be a base: an absolute IRI (a scheme as RFC 3986
// spells one, then ':') holding no blank, control or other character that no
// IRI holds. Otherwise the message that refuses it, with its line end.
std::string checkBaseIri(std::string_view iri);

// Whether `inside`, what stands between an IP literal's brackets, is one of
// the two forms RFC 3986 section 3.2.2 allows there: an IPv6address (eight
// groups of 1 to 4 hex digits, the last two perhaps a dotted IPv4 address
// whose numbers have no leading zero, or fewer around one "::"), or an
// IPvFuture ('v', hex digits, '.', then unreserved, sub-delims and ':').
bool isIpLiteral(std::string_view inside);

// The file: IRI of `path`, made absolute against the current folder when it
// is relative: what an IRI cannot hold is percent-encoded, a Windows path
// gets '/' separators and a leading '/' before its drive.
std::string fileIri(const std::string& path);
// The file: IRI of the current folder, ending in '/': the base of a document
// read from standard input.
std::string currentFolderIri();
