/*
 * Sets a conversion up for its output format and writes the opening of an RDF/XML document.
 * prepareOutput builds either a triple writer or a ready-made xml:base attribute. writeRdfXmlStart
 * copies that attribute into the root element, so prepareOutput has to run first for the base to
 * appear.
 */
#include "format_output.h"

#include "names.h"

void prepareOutput(Conversio& c, const OutputSettings& s) {
  // Only the address is kept, so s must outlive its use through c.
  c.output = &s;
  c.codec = makeTextCodec(s);
  c.fIn.utf8 = s.input == Encoding::Utf8;
  // Both are cleared first because no branch below sets both: a reused c would otherwise keep the
  // earlier run's value.
  c.triples.reset();
  c.baseAttribute.clear();
  if (isTripleFormat(s.format)) {
    c.triples.reset(new TripleWriter(TripleSettings{s.format, s.base, s.baseGiven, kCrmNamespace, s.blankPrefix, s.language,
                                                       s.graph}));
  } else if (s.baseGiven) {
    // The base was checked: it holds no '"' and no '<', and is UTF-8.
    std::string base;
    // '&' is escaped before the transcoding below, which may add references such as "&#8364;"
    // whose own '&' must stay bare.
    for (char ch : s.base) {
      if (ch == '&') base += "&amp;";
      else base += ch;
    }
    c.baseAttribute = " xml:base=\"";
    if (s.format == OutputFormat::RdfXml) appendTranscodedUtf8(c.baseAttribute, Target::Iso8859_7Xml, base);
    else c.baseAttribute += base;
    c.baseAttribute += "\"";
  }
}

std::string_view tripleName(Conversio& c, const Cadena& s) {
  const Cadena& w = inOutputEncoding(c, s, 0);
  return std::string_view(w.data(), w.n ? senseBlancsFinals(w.data(), w.n) : 0);
}

void writeRdfXmlStart(Conversio& c, const char* rdfNs, const char* rdfsNs, const char* crmNs) {
  Sortida& o = c.fOut;
  if (c.output && c.output->format == OutputFormat::RdfXmlUtf8)
    posarLit(o, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<rdf:RDF");
  else
    posarLit(o, "<?xml version=\"1.0\" encoding=\"ISO-8859-7\"?>\r\n<rdf:RDF");
  // The language every literal inherits; none for plain literals. A tag is
  // letters, digits and '-', the same in every encoding.
  const std::string& language = c.output ? c.output->language : OutputSettings().language;
  if (!language.empty()) {
    posarLit(o, " xml:lang=\"");
    posar(o, language.data(), language.size());
    posarLit(o, "\"");
  }
  // Empty without a given base, and then adds nothing; otherwise it brings its own leading space.
  posar(o, c.baseAttribute.data(), c.baseAttribute.size());
  posarLit(o, " xmlns:rdf=\"");
  posar(o, rdfNs, std::strlen(rdfNs));
  posarLit(o, "\" xmlns:rdfs=\"");
  posar(o, rdfsNs, std::strlen(rdfsNs));
  posarLit(o, "\" xmlns:crm=\"");
  posar(o, crmNs, std::strlen(crmNs));
  posarLit(o, "\">\r\n\r\n");
}
