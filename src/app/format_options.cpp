#include "app/format_options.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/error.h"
#include "formats/iri.h"
#include "base/platform.h"

namespace {

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// A label is "_:" PREFIX "b" DIGITS. Its first character must be a letter
// or '_': N-Triples and Turtle allow a digit there but no '-', and an XML
// NCName (rdf:nodeID) neither; the ones after may also be digits and '-'
// everywhere. The label ends in a digit, so a '-' never ends it.
bool isBlankPrefix(const std::string& t) {
  if (t.empty() || !(isAsciiLetter(t[0]) || t[0] == '_')) return false;
  for (char c : t)
    if (!(isAsciiLetter(c) || isAsciiDigit(c) || c == '_' || c == '-')) return false;
  return true;
}

// BCP 47 syntax, which is also N-Triples' and Turtle's LANGTAG: subtags of
// 1 to 8 letters and digits joined by '-', the first of letters only.
bool isLanguageTag(const std::string& t) {
  std::size_t start = 0;
  for (;;) {
    std::size_t end = t.find('-', start);
    if (end == std::string::npos) end = t.size();
    std::size_t n = end - start;
    if (n < 1 || n > 8) return false;
    for (std::size_t i = start; i < end; i++)
      if (!(isAsciiLetter(t[i]) || (start > 0 && isAsciiDigit(t[i])))) return false;
    if (end == t.size()) return true;
    start = end + 1;
  }
}

bool isNone(const std::string& t) {
  static const char kNone[] = "none";
  if (t.size() != 4) return false;
  for (std::size_t i = 0; i < 4; i++)
    if ((t[i] | 0x20) != kNone[i]) return false;
  return true;
}

void appendLittleEndian(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 8; i++) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// The prefix made of `n` bytes at `p`: 13 characters, a letter from a to p
// and then 12 of a-z and 2-7, holding the 64 bits of their FNV-1a hash.
std::string blankPrefixOf(const void* p, std::size_t n) {
  std::uint64_t h = 0xcbf29ce484222325u;  // FNV-1a, 64 bits
  const auto* b = static_cast<const unsigned char*>(p);
  for (std::size_t i = 0; i < n; i++) {
    h ^= b[i];
    h *= 0x100000001b3u;
  }
  static const char kDigits[] = "abcdefghijklmnopqrstuvwxyz234567";
  std::string out(1, static_cast<char>('a' + (h >> 60)));
  for (int shift = 55; shift >= 0; shift -= 5) out.push_back(kDigits[(h >> shift) & 31]);
  return out;
}

}  // namespace

void labelBlankNodes(OutputSettings& s, const InputFile& in) {
  if (s.blankPrefixGiven || !isTripleFormat(s.format)) return;  // RDF/XML writes no labels
  std::uint64_t parts[4];
  std::string identity;
  if (in.f != stdin && regularFileIdentity(in.f, parts)) {
    identity = "file";
    identity.push_back('\0');
    identity += in.name;
    identity.push_back('\0');
  } else {
    runIdentity(parts);
    identity = "run";
    identity.push_back('\0');
  }
  for (std::uint64_t v : parts) appendLittleEndian(identity, v);
  s.blankPrefix = blankPrefixOf(identity.data(), identity.size());
}

OutputSettings formatSettings(const char* to, const char* base, const char* from, const char* inputName,
                              const char* blankPrefix, const char* lang, const char* graph) {
  OutputSettings s;
  if (to && !formatFromName(to, s.format))
    error(std::string("Unknown output format ") + to +
              ": rdfxml, rdfxml-utf8, ntriples (nt), turtle (ttl), nquads (nq) or trig\n",
          0);
  if (graph && !hasGraphs(s.format))
    error(std::string("Option --graph needs a format with graphs: nquads or trig\n"), 0);
  if (from && !encodingFromName(from, s.input))
    error(std::string("Unknown input encoding ") + from + ": iso-8859-7, windows-1253 or utf-8\n", 0);
  if (blankPrefix) {
    s.blankPrefix = blankPrefix;
    s.blankPrefixGiven = true;
    if (!isBlankPrefix(s.blankPrefix))
      error(std::string("Invalid blank node prefix \"") + blankPrefix +
                "\": letters, digits, _ and -, starting with a letter or _\n",
            0);
  }
  if (lang) {
    s.language = lang;
    if (isNone(s.language)) s.language.clear();
    else if (!isLanguageTag(s.language))
      error(std::string("Invalid language tag \"") + lang +
                "\": subtags of 1 to 8 letters and digits joined by -, the first of letters, or none\n",
            0);
  }
  if (base) {
    std::string why = checkBaseIri(base);
    if (!why.empty()) error(why, 0);
    s.base = base;
    s.baseGiven = true;
  } else if (isTripleFormat(s.format)) {
    // N-Triples resolves against the input's place, as a parser of the
    // RDF/XML output would against the output's.
    s.base = std::strcmp(inputName, "-") == 0 ? currentFolderIri() : fileIri(inputName);
  }
  if (graph) {
    // A graph name is held to what a base is, and refused in the same words.
    static const char kBaseRefusal[] = "Invalid base IRI";
    std::string why = checkBaseIri(graph);
    if (!why.empty()) {
      if (why.compare(0, sizeof kBaseRefusal - 1, kBaseRefusal) == 0)
        why.replace(0, sizeof kBaseRefusal - 1, "Invalid graph IRI");
      error(why, 0);
    }
    s.graph = graph;
  } else if (hasGraphs(s.format)) {
    // Standard input has no place of its own: like its default base, its
    // graph is the current folder's.
    s.graph = std::strcmp(inputName, "-") == 0 ? currentFolderIri() : fileIri(inputName);
  }
  return s;
}

InputSource withDeclaredEncoding(const InputSource& in, bool fromGiven, OutputSettings& s, HeadedInput& h) {
  if (fromGiven) return in;
  InputSource out = readHead(in, h);
  Encoding e;
  std::string unsupported;
  if (declaredEncoding(h.head, e, &unsupported)) s.input = e;
  else if (!unsupported.empty())
    error("Unsupported encoding " + unsupported + " declared in " + in.name + ": use --from\n", 0);
  return out;
}
