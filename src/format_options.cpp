/*
 * Turns the format options into OutputSettings, checking each option given and ending the run
 * through error on a bad value, so that the settings handed back hold only known names and a
 * checked base. withDeclaredEncoding then adjusts the input encoding in such settings from the
 * head of the input.
 */
#include "format_options.h"

#include <cstring>
#include <string>

#include "error.h"
#include "iri.h"

OutputSettings formatSettings(const char* to, const char* base, const char* from, const char* inputName) {
  OutputSettings s;
  if (to && !formatFromName(to, s.format))
    error(std::string("Unknown output format ") + to + ": rdfxml, rdfxml-utf8, ntriples or turtle\n", 0);
  if (from && !encodingFromName(from, s.input))
    error(std::string("Unknown input encoding ") + from + ": iso-8859-7, windows-1253 or utf-8\n", 0);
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
  return s;
}

FontEntrada withDeclaredEncoding(const FontEntrada& in, bool fromGiven, OutputSettings& s, HeadedInput& h) {
  // An explicit --from wins: nothing is read ahead and h stays as it was.
  if (fromGiven) return in;
  FontEntrada out = readHead(in, h);
  Encoding e;
  std::string unsupported;
  // Without a usable or an unsupported name, s.input keeps the value it came with.
  if (declaredEncoding(h.head, e, &unsupported)) s.input = e;
  else if (!unsupported.empty())
    error("Unsupported encoding " + unsupported + " declared in " + in.name + ": use --from\n", 0);
  return out;
}
