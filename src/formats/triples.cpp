#include "formats/triples.h"

#include "base/hot_path.h"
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
static CRM_ALWAYS_INLINE bool resolvesToItself(std::string_view iri) {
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

// Whether `ref` is a relative path with no dot segment: resolved against
// any base it is the base's resolved directory followed by `ref` as it is.
static bool isPlainRelativePath(std::string_view ref) {
  IriParts p = splitIri(ref);
  if (p.hasScheme || p.hasAuthority || p.path.empty() || p.path[0] == '/') return false;
  std::string_view path = p.path;
  for (std::size_t from = 0;;) {
    std::size_t k = path.find('/', from);
    std::string_view segment = path.substr(from, k == std::string_view::npos ? std::string_view::npos : k - from);
    if (segment == "." || segment == "..") return false;
    if (k == std::string_view::npos) return true;
    from = k + 1;
  }
}

CRM_OUT_OF_LINE void TripleWriter::longNode(std::string& term, std::string_view id) {
  std::string_view v = id;
  // Only references and blanks change in the attribute value's decoding.
  if (v.find_first_of("&\t\n\r") != std::string_view::npos) {
    decoded_.clear();
    appendAttributeValue(decoded_, v);
    v = decoded_;
  }
  term.clear();
  if (turtle_) {
    std::size_t k = v.find_first_of(":/?#");
    bool dot = k != std::string_view::npos && v[k] == ':' && !splitIri(v).hasScheme;
    term.reserve(v.size() + 8);
    appendIriRef(term, v);
    if (dot) term.insert(1, "./");  // as node() writes it
    return;
  }
  if (resolvesToItself(v)) {
    term.reserve(v.size() + 2);
    appendIriRef(term, v);
    return;
  }
  if (isPlainRelativePath(v)) {
    std::string head = resolveIri(settings_.base, "x");
    head.pop_back();
    term.reserve(3 * head.size() + v.size() + 2);
    appendIriRef(term, head);
    term.pop_back();  // its '>'
    std::size_t at = term.size();
    appendIriRef(term, v);
    term.erase(at, 1);  // the second '<'
    return;
  }
  appendIriRef(term, resolveIri(settings_.base, v));
}

namespace {
struct PartTarget {
  std::string& term;
  std::string& decoded;
  std::string& iri;
};
}  // namespace

// A part of the escaped form, decoded as an RDF/XML parser reads the
// attribute value, and formatted as the IRI's bytes, onto the term.
static void appendDecodedPart(void* target, std::string_view part) {
  PartTarget& t = *static_cast<PartTarget*>(target);
  t.decoded.clear();
  appendAttributeValue(t.decoded, part);
  t.iri.clear();
  appendIriRef(t.iri, t.decoded);
  t.term.append(t.iri, 1, t.iri.size() - 2);  // without its '<' and '>'
}

// The term is built in its own storage, reserved whole at the start, so
// that no copy of it, or of the escaped form, is held beside it; what
// longNode decides from the decoded value it decides from the term's
// bytes, which are those of the decoded value (escaping leaves nothing
// that the IRI's form encodes).
CRM_OUT_OF_LINE void TripleWriter::longNodeFromParts(std::string& term, const Node& n) {
  term.clear();
  std::size_t head = settings_.hasBase || !turtle_ ? settings_.base.size() : 0;
  term.reserve(n.escapedLength + 3 * head + 16);
  term.push_back('<');
  PartTarget target{term, decoded_, iri_};
  n.escapedParts(n.partsContext, appendDecodedPart, &target);
  term.push_back('>');
  std::string_view v(term.data() + 1, term.size() - 2);
  if (turtle_) {
    std::size_t k = v.find_first_of(":/?#");
    if (k != std::string_view::npos && v[k] == ':' && !splitIri(v).hasScheme) term.insert(1, "./");
    return;
  }
  if (resolvesToItself(v)) return;
  if (isPlainRelativePath(v)) {
    std::string dir = resolveIri(settings_.base, "x");
    dir.pop_back();
    iri_.clear();
    appendIriRef(iri_, dir);
    term.insert(1, iri_, 1, iri_.size() - 2);
    return;
  }
  std::string decoded(v);
  term.clear();
  appendIriRef(term, resolveIri(settings_.base, decoded));
}

void TripleWriter::node(std::string& term, const Node& n) {
  term.clear();
  if (n.blank) {
    appendBlankNode(term, settings_.blankPrefix, n.offset);
    return;
  }
  if (n.id.size() > kLongTerm) [[unlikely]] {
    if (n.escapedParts) longNodeFromParts(term, n);
    else longNode(term, n.id);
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

void TripleWriter::appendTerm(const std::string& term) {
  if (write_ && term.size() > kLongTerm) [[unlikely]] {
    write_(writeContext_, term);
    return;
  }
  out.append(term);
}

void TripleWriter::tripleStart(const std::string& subject, std::string_view predicate) {
  statements++;
  if (turtle_) {
    bool open = lastSlot_ != kNoSlot || !lastSubject_.empty();
    const std::string& last = lastSlot_ != kNoSlot ? subjects_[lastSlot_] : lastSubject_;
    if (open && (&last == &subject || last == subject)) {
      out.append(" ;\n    ");
    } else {
      if (open) out.append(" .\n");
      appendTerm(subject);
      out.push_back(' ');
      if (subject.size() > kLongTerm) {
        // The subject is always one of subjects_.
        lastSlot_ = static_cast<std::size_t>(&subject - subjects_.data());
        lastSubject_.clear();
      } else {
        lastSubject_ = subject;
        lastSlot_ = kNoSlot;
      }
    }
    out.append(predicate == kRdfType ? std::string_view("a") : predicate).push_back(' ');
    return;
  }
  appendTerm(subject);
  out.push_back(' ');
  out.append(predicate).push_back(' ');
}

void TripleWriter::tripleEnd() {
  if (!turtle_) out.append(graphEnd_);
}

void TripleWriter::triple(const std::string& subject, std::string_view predicate, const std::string& object) {
  tripleStart(subject, predicate);
  appendTerm(object);
  tripleEnd();
}

std::string& TripleWriter::freeSlot() {
  if (depth_ == subjects_.size()) subjects_.emplace_back();
  // The open group's subject, when it is kept here, moves out first.
  if (lastSlot_ == depth_) {
    lastSubject_.swap(subjects_[depth_]);
    lastSlot_ = kNoSlot;
  }
  return subjects_[depth_];
}

void TripleWriter::pushSubject(const std::string& term) {
  freeSlot() = term;
  depth_++;
}

void TripleWriter::entityStart(const Node& n, std::string_view cls) {
  if (n.id.size() > kLongTerm) [[unlikely]] {
    node(freeSlot(), n);
    depth_++;
  } else {
    node(term_, n);
    pushSubject(term_);
  }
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

bool TripleWriter::literalStart(std::string_view property) {
  if (depth_ == 0) return false;
  name(predicate_, property);
  tripleStart(subjects_[depth_ - 1], predicate_);
  out.push_back('"');
  return true;
}

void TripleWriter::literalPart(std::string_view text, bool lfEnds) { appendLiteralText(out, text, lfEnds); }

void TripleWriter::literalEnd() {
  appendLiteralEnd(out, settings_.language);
  tripleEnd();
}

void TripleWriter::propertyStart(std::string_view property) {
  if (open_ == properties_.size()) properties_.emplace_back();
  Held& h = properties_[open_++];
  name(h.predicate, property);
  h.object.clear();
  h.subject = depth_;
  h.objectSlot = kNoSlot;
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
  if (object.id.size() > kLongTerm) [[unlikely]] {
    h.objectSlot = depth_;
    node(freeSlot(), object);
    depth_++;
    return;
  }
  node(h.object, object);
  pushSubject(h.object);
}

void TripleWriter::entityEnd() {
  if (depth_ == 0) return;
  depth_--;
  // The end of an entity block closes its group: a piece converted on its
  // own then starts with no group open.
  if (depth_ == 0 && turtle_ && (!lastSubject_.empty() || lastSlot_ != kNoSlot)) {
    out.append(" .\n\n");
    lastSubject_.clear();
    lastSlot_ = kNoSlot;
  }
}

void TripleWriter::propertyEnd() {
  if (open_ == 0) return;
  Held& h = properties_[--open_];
  if (h.subject > 0) triple(subjects_[h.subject - 1], h.predicate, h.objectSlot != kNoSlot ? subjects_[h.objectSlot] : h.object);
}

void TripleWriter::reset() {
  depth_ = 0;
  open_ = 0;
  lastSubject_.clear();
  lastSlot_ = kNoSlot;
}
