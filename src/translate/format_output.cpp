#include "translate/format_output.h"

#include "formats/names.h"

void prepareOutput(Conversion& c, const OutputSettings& s) {
  c.output = &s;
  c.codec = makeTextCodec(s);
  c.fIn.utf8 = s.input == Encoding::Utf8;
  c.triples.reset();
  c.baseAttribute.clear();
  if (isTripleFormat(s.format)) {
    c.triples.reset(new TripleWriter(TripleSettings{s.format, s.base, s.baseGiven, kCrmNamespace, s.blankPrefix, s.language,
                                                       s.graph}));
    c.triples->setLongTermWriter(writeLongTerm, &c);
  } else if (s.baseGiven) {
    // The base was checked: it holds no '"' and no '<', and is UTF-8.
    std::string base;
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

std::string_view tripleName(Conversion& c, const ByteString& s) {
  const ByteString& w = inOutputEncoding(c, s, 0);
  return std::string_view(w.data(), w.n ? trimmedLength(w.data(), w.n) : 0);
}

void writeRdfXmlStart(Conversion& c, const char* rdfNs, const char* rdfsNs, const char* crmNs) {
  OutputBuffer& o = c.fOut;
  if (c.output && c.output->format == OutputFormat::RdfXmlUtf8)
    putLiteral(o, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<rdf:RDF");
  else
    putLiteral(o, "<?xml version=\"1.0\" encoding=\"ISO-8859-7\"?>\r\n<rdf:RDF");
  // The language every literal inherits; none for plain literals. A tag is
  // letters, digits and '-', the same in every encoding.
  const std::string& language = c.output ? c.output->language : OutputSettings().language;
  if (!language.empty()) {
    putLiteral(o, " xml:lang=\"");
    put(o, language.data(), language.size());
    putLiteral(o, "\"");
  }
  put(o, c.baseAttribute.data(), c.baseAttribute.size());
  putLiteral(o, " xmlns:rdf=\"");
  put(o, rdfNs, std::strlen(rdfNs));
  putLiteral(o, "\" xmlns:rdfs=\"");
  put(o, rdfsNs, std::strlen(rdfsNs));
  putLiteral(o, "\" xmlns:crm=\"");
  put(o, crmNs, std::strlen(crmNs));
  putLiteral(o, "\">\r\n\r\n");
}
