#include "formats/rdfxml_writer.h"

#include <cstring>

#include "formats/charset.h"

static const char kRdfNs[] = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
static const char kRdfsNs[] = "http://www.w3.org/2000/01/rdf-schema#";

RdfXmlWriter::RdfXmlWriter(const OutputSettings& s, const TextCodec& codec, OutputBuffer& out)
    : settings_(s), codec_(codec), o_(out) {
  if (!s.baseGiven) return;
  // The base was checked: it holds no '"' and no '<', and is UTF-8.
  std::string base;
  for (char ch : s.base) {
    if (ch == '&') base += "&amp;";
    else base += ch;
  }
  baseAttribute_ = " xml:base=\"";
  if (s.format == OutputFormat::RdfXml) appendTranscodedUtf8(baseAttribute_, Target::Iso8859_7Xml, base);
  else baseAttribute_ += base;
  baseAttribute_ += "\"";
}

// The declaration of the output's encoding, and the root start tag with the
// xml:base of a given base.
void RdfXmlWriter::documentStart() {
  OutputBuffer& o = o_;
  if (settings_.format == OutputFormat::RdfXmlUtf8)
    putLiteral(o, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<rdf:RDF");
  else
    putLiteral(o, "<?xml version=\"1.0\" encoding=\"ISO-8859-7\"?>\r\n<rdf:RDF");
  // The language every literal inherits; none for plain literals. A tag is
  // letters, digits and '-', the same in every encoding.
  const std::string& language = settings_.language;
  if (!language.empty()) {
    putLiteral(o, " xml:lang=\"");
    put(o, language.data(), language.size());
    putLiteral(o, "\"");
  }
  put(o, baseAttribute_.data(), baseAttribute_.size());
  putLiteral(o, " xmlns:rdf=\"");
  put(o, kRdfNs, std::strlen(kRdfNs));
  putLiteral(o, "\" xmlns:rdfs=\"");
  put(o, kRdfsNs, std::strlen(kRdfsNs));
  putLiteral(o, "\" xmlns:crm=\"");
  put(o, nomDir, std::strlen(nomDir));
  putLiteral(o, "\">\r\n\r\n");
}
