#include "formats/triples.h"

#include "formats/iri.h"
#include "formats/ntriples.h"

static const char kRdfType[] = "<http://www.w3.org/1999/02/22-rdf-syntax-ns#type>";

bool formatFromName(std::string_view name, OutputFormat& f) {
  if (name == "rdfxml") {
    f = OutputFormat::RdfXml;
  } else if (name == "rdfxml-utf8") {
    f = OutputFormat::RdfXmlUtf8;
  } else if (name == "ntriples" || name == "nt") {
    f = OutputFormat::NTriples;
  } else if (name == "turtle" || name == "ttl") {
    f = OutputFormat::Turtle;
  } else if (name == "nquads" || name == "nq") {
    f = OutputFormat::NQuads;
  } else if (name == "trig") {
    f = OutputFormat::TriG;
  } else {
    return false;
  }
  return true;
}

TripleWriter::TripleWriter(const TripleSettings& s) : settings_(s), turtle_(isTurtleSyntax(s.format)) {
  if (s.format == OutputFormat::NQuads) {
    graphEnd_.push_back(' ');
    appendIriRef(graphEnd_, s.graph);
  }
  graphEnd_.append(" .\n");
}

void TripleWriter::documentStart() {
  if (!turtle_) return;
  out.append("@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n@prefix crm: ");
  appendIriRef(out, settings_.crmNamespace);
  out.append(" .\n");
  if (settings_.hasBase) {
    out.append("@base ");
    appendIriRef(out, settings_.base);
    out.append(" .\n");
  }
  out.push_back('\n');
  // One block per document: a directive may stand between two blocks, so
  // documents put together are still one.
  if (settings_.format == OutputFormat::TriG) {
    appendIriRef(out, settings_.graph);
    out.append(" {\n");
  }
}

void TripleWriter::documentEnd() {
  if (settings_.format == OutputFormat::TriG) out.append("}\n");
}

// Whether resolving `iri` against any base gives `iri` itself: it has a
// scheme, and nothing that could be a dot segment.
static bool resolvesToItself(std::string_view iri) {
  std::size_t colon = iri.find(':');
  if (colon == 0 || colon == std::string_view::npos) return false;
  for (std::size_t i = 0; i < colon; i++) {
    char c = iri[i];
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (i > 0 && ((c >= '0' && c <= '9') || c == '+' ||
                                                                               c == '-' || c == '.'));
    if (!ok) return false;
  }
  return iri.find("/.") == std::string_view::npos && iri.substr(colon + 1, 1) != ".";
}

void TripleWriter::node(std::string& term, const Node& n) {
  term.clear();
  if (n.blank) {
    appendBlankNode(term, settings_.blankPrefix, n.offset);
    return;
  }
  decoded_.clear();
  appendAttributeValue(decoded_, n.id);
  if (turtle_) {
    // A relative path whose first segment holds a ':' ("a_b:c") would read
    // as a scheme to some parsers: "./" before it, as RFC 3986 section 4.2
    // says, means the same reference.
    std::size_t k = decoded_.find_first_of(":/?#");
    if (k != std::string::npos && decoded_[k] == ':' && !splitIri(decoded_).hasScheme) decoded_.insert(0, "./");
    appendIriRef(term, decoded_);
    return;
  }
  if (resolvesToItself(decoded_)) {
    appendIriRef(term, decoded_);
    return;
  }
  appendIriRef(term, resolveIri(settings_.base, decoded_));
}

void TripleWriter::name(std::string& term, std::string_view name) {
  std::size_t h = name.size();
  for (char ch : name) h = h * 31 + static_cast<unsigned char>(ch);
  CachedName& cached = names_[h % (sizeof names_ / sizeof names_[0])];
  if (cached.name == name && !cached.term.empty()) {
    term = cached.term;
    return;
  }
  term.clear();
  if (turtle_ && isTurtleLocalName(name)) {
    term.append("crm:").append(name);
  } else {
    iri_.assign(settings_.crmNamespace).append(name);
    appendIriRef(term, iri_);
  }
  cached.name.assign(name);
  cached.term = term;
}

void TripleWriter::tripleStart(const std::string& subject, std::string_view predicate) {
  statements++;
  if (turtle_) {
    if (!lastSubject_.empty() && lastSubject_ == subject) {
      out.append(" ;\n    ");
    } else {
      if (!lastSubject_.empty()) out.append(" .\n");
      out.append(subject).push_back(' ');
      lastSubject_ = subject;
    }
    out.append(predicate == kRdfType ? std::string_view("a") : predicate).push_back(' ');
    return;
  }
  out.append(subject).push_back(' ');
  out.append(predicate).push_back(' ');
}

void TripleWriter::tripleEnd() {
  if (!turtle_) out.append(graphEnd_);
}

void TripleWriter::triple(const std::string& subject, std::string_view predicate, const std::string& object) {
  tripleStart(subject, predicate);
  out.append(object);
  tripleEnd();
}

void TripleWriter::pushSubject(const std::string& term) {
  if (depth_ == subjects_.size()) subjects_.emplace_back();
  subjects_[depth_++] = term;
}

void TripleWriter::entityStart(const Node& n, std::string_view cls) {
  node(term_, n);
  pushSubject(term_);
  typeStatement(cls);
}

void TripleWriter::typeStatement(std::string_view cls) {
  if (depth_ == 0) return;  // the translator refuses a class with no entity open
  name(term_, cls);
  triple(subjects_[depth_ - 1], kRdfType, term_);
}

void TripleWriter::literal(std::string_view property, std::string_view text, bool lfEnds,
                           void (*drain)(void*, std::string&), void* drainContext) {
  if (depth_ == 0) return;
  name(predicate_, property);
  tripleStart(subjects_[depth_ - 1], predicate_);
  out.push_back('"');
  // A long text is written in parts, each handed to `drain` as it is done:
  // the line then never holds a copy of the whole text. A part ends after
  // a byte that ends no CR and that no reference can go on past (a
  // reference is '&', '#', 'x', letters and digits up to its ';').
  constexpr std::size_t kPart = 64 * 1024;
  while (drain && text.size() > 2 * kPart) {
    std::size_t k = kPart;
    auto safeEnd = [](char b) {
      bool alnum = (b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z');
      return b != '\r' && b != '&' && b != '#' && !alnum;
    };
    while (k < 2 * kPart && !safeEnd(text[k - 1])) k++;
    if (k == 2 * kPart) break;  // no place to cut: the rest in one go
    appendLiteralText(out, text.substr(0, k), lfEnds);
    text.remove_prefix(k);
    drain(drainContext, out);
  }
  appendLiteralText(out, text, lfEnds);
  appendLiteralEnd(out, settings_.language);
  tripleEnd();
}

void TripleWriter::propertyStart(std::string_view property) {
  if (open_ == properties_.size()) properties_.emplace_back();
  Held& h = properties_[open_++];
  name(h.predicate, property);
  h.object.clear();
  h.subject = depth_;
}

void TripleWriter::referenceEnd(const Node& object) {
  if (open_ == 0) return;
  Held& h = properties_[--open_];
  // An empty reference names no node: it states nothing.
  if (object.blank || h.subject == 0) return;
  node(h.object, object);
  triple(subjects_[h.subject - 1], h.predicate, h.object);
}

void TripleWriter::nestedEntityStart(const Node& object, std::string_view cls) {
  descriptionOpen(object);
  typeStatement(cls);
}

void TripleWriter::descriptionOpen(const Node& object) {
  if (open_ == 0) return;
  Held& h = properties_[open_ - 1];
  node(h.object, object);
  pushSubject(h.object);
}

void TripleWriter::entityEnd() {
  if (depth_ == 0) return;
  depth_--;
  // The end of an entity block closes its group: a piece converted on its
  // own then starts with no group open.
  if (depth_ == 0 && turtle_ && !lastSubject_.empty()) {
    out.append(" .\n\n");
    lastSubject_.clear();
  }
}

void TripleWriter::propertyEnd() {
  if (open_ == 0) return;
  Held& h = properties_[--open_];
  if (h.subject > 0) triple(subjects_[h.subject - 1], h.predicate, h.object);
}

void TripleWriter::reset() {
  depth_ = 0;
  open_ = 0;
  lastSubject_.clear();
}
