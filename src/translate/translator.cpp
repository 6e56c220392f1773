#include "translate/translator.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "base/error.h"
#include "translate/format_output.h"
#include "formats/names.h"
#include "scan/scanner.h"
#include "formats/xml_value.h"

static const char kRdfNs[] = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
static const char kRdfsNs[] = "http://www.w3.org/2000/01/rdf-schema#";
static const char nomDir[] = "http://www.cidoc-crm.org/docs/xml_to_rdfs/CIDOC_v3.3.2.rdfs#";
static_assert(sizeof nomDir <= 100, "the CRM namespace URI is at most 99 bytes");

void writeDocumentStart(Conversion& c) {
  if (c.triples) {
    c.triples->documentStart();
    takeTriples(c);
    return;
  }
  writeRdfXmlStart(c, kRdfNs, kRdfsNs, nomDir);
}

void writeDocumentEnd(Conversion& c) {
  if (c.triples) {
    c.triples->documentEnd();
    takeTriples(c);
    return;
  }
  putLiteral(c.fOut, "</rdf:RDF>");
}



// ---- Translation ----

// Where a name ends once its trailing blanks are left out.
static std::size_t nameLength(const ByteString& s, std::size_t from) {
  return trimmedLength(s.data() + from, s.n - from);
}

// Whether the end tag `tag` names the property element `nom`: trailing
// blanks do not count.
static bool namesProperty(const ByteString& tag, const ByteString& nom) {
  std::size_t n = nameLength(tag, 1);
  return n == nameLength(nom, 0) && sameBytes(tag.data() + 1, nom.data(), n);
}

// `tag` is an end tag: its first byte is the '/'.
int comparaTags(const Conversion& c, const ByteString& tag) {
  return c.compProp && namesProperty(tag, c.propietat);
}

// A message about the input's text `s`, which it quotes safe to print.
static std::string aboutText(const Conversion& c, const char* miss, const ByteString& s) {
  std::string m = miss;
  appendQuoted(m, s.data(), s.n, c.codec.utf8);
  m += "\n";
  return m;
}

// Messages about the tag just read, placed at its '<'.
[[noreturn]] static void tagError(const Conversion& c, const char* miss, const ByteString& tag) {
  errorAt(aboutText(c, miss, tag), c.tag.inputOffset);
}

// The tag as it was read: its first '_', at `underscore`, back in place.
static ByteString& asRead(Conversion& c, std::size_t underscore) {
  c.tag.data()[underscore] = '_';
  return c.tag;
}

// A value as it is written: the string itself when it needs no more than a
// copy, else its escaped form. A byte that cannot be written ends the run
// here, before anything of the fragment is written.
// `known`: it is known to be written as it stands.
template <ValueKind K>
static const ByteString& written(Conversion& c, const ByteString& s, bool known = false) {
  if (known || isPlainValue<K>(s)) {
    if (K == ValueKind::Identifier) {
      checkIdentifierAuthority(s);
      if (needsDotSlash(std::string_view(s.data(), s.n))) [[unlikely]] {
        c.escaped.n = 0;
        c.escaped.mayHoldLineEnd = s.mayHoldLineEnd;
        c.escaped.inputOffset = s.inputOffset;
        append(c.escaped, "./", 2);
        append(c.escaped, s.data(), s.n);
        return c.escaped;
      }
    }
    return s;
  }
  // The bytes no XML document holds are refused first.
  escapeValue(s, K, c.escaped, c.codec.utf8);
  if (K == ValueKind::Identifier) {
    checkIdentifierAuthority(s);
    if (needsDotSlash(std::string_view(c.escaped.data(), c.escaped.n))) [[unlikely]] {
      // Moved up by two in place: memmove copes with the overlap.
      std::size_t n = c.escaped.n;
      reserveRoom(c.escaped, 2);
      std::memmove(c.escaped.data() + 2, c.escaped.data(), n);
      c.escaped.data()[0] = '.';
      c.escaped.data()[1] = '/';
      c.escaped.n = n + 2;
    }
  }
  return c.escaped;
}

// The same in the output's encoding, slot 1 (see inOutputEncoding).
template <ValueKind K>
static inline const ByteString& writtenOut(Conversion& c, const ByteString& s, bool known = false) {
  return inOutputEncoding(c, written<K>(c, s, known), 1);
}

// An entity's node for the triple writer: its identifier as the RDF/XML
// output writes it, in UTF-8, or a blank node placed at its empty text.
static Node nodeOf(Conversion& c, const ByteString& id) {
  if (id.n == 0) return Node{{}, true, id.inputOffset};
  const ByteString& w = writtenOut<ValueKind::Identifier>(c, id);
  return Node{std::string_view(w.data(), w.n), false, 0};
}

static inline const ByteString& W(Conversion& c, const ByteString& s) { return inOutputEncoding(c, s, 0); }

// Fragments go straight into the output buffer, piece by piece, once all the
// input they depend on has been read: what a failure leaves in the output is
// what the fragments completed before it wrote.

void writePendingStart(Conversion& c) {
  if (!c.compProp) return;
  c.compProp = 0;
  if (c.triples) return;  // the triple writer holds the property
  fragment(c.fOut, "<crm:", TextPart{W(c, c.propietat)}, ">\r\n");
}

// The start of an entity element, or of a description; without an
// identifier it is a blank node. `plain`: the identifier is known to be
// written as it stands.
template <std::size_t N>
static void writeEntityStart(Conversion& c, const char (&elementStart)[N], const ByteString& nom, const ByteString& id,
                             bool plain) {
  OutputBuffer& o = c.fOut;
  if (id.n == 0) {
    fragment(o, elementStart, TextPart{W(c, nom)}, ">\r\n");
    return;
  }
  const ByteString& iri = writtenOut<ValueKind::Identifier>(c, id, plain);
  fragment(o, elementStart, TextPart{W(c, nom)}, " rdf:about=\"", TextPart{iri}, "\">\r\n");
}

// The pending property holds a description of the entity it refers to, with
// the identifier `id` (`plain` as for writeEntityStart), and properties of its own.
static void openDescription(Conversion& c, const ByteString& id, bool plain) {
  writePendingStart(c);
  c.statements++;  // the pending property's statement
  static const ByteString kNoName;
  if (c.triples) {
    c.triples->descriptionOpen(nodeOf(c, id));
    takeTriples(c);
  } else {
    writeEntityStart(c, "<rdf:Description", kNoName, id, plain);
  }
  afegirPila(c.pilaEnts, kNoName);
  c.pilaEnts.top->description = true;
}

static void writeEntityEnd(Conversion& c) {
  if (!c.pilaEnts.top) buidarPila(c.pilaEnts, c.tag.inputOffset);  // ends the run before anything is written
  const NodePila& top = *c.pilaEnts.top;
  if (c.triples) {
    c.triples->entityEnd();
    takeTriples(c);
  } else if (top.description) {
    putLiteral(c.fOut, "</rdf:Description>\r\n");
  } else {
    fragment(c.fOut, "</crm:", TextPart{W(c, top.nomEnt)}, ">\r\n");
  }
}

// The reference `property` to the current value, at its end tag; with no
// identifier it states nothing, and nothing of it is written.
// `plain`: the identifier is known to be written as it stands.
static void writeReference(Conversion& c, const ByteString& property, bool plain) {
  const ByteString& string = c.string;
  if (c.triples) {
    c.triples->referenceEnd(nodeOf(c, string));  // a blank node: it states nothing
    takeTriples(c);
    if (string.n > 0) c.statements++;
  } else if (string.n > 0) {
    const ByteString& iri = writtenOut<ValueKind::Identifier>(c, string, plain);
    fragment(c.fOut, "<crm:", TextPart{W(c, property)}, " rdf:resource=\"", TextPart{iri}, "\"/>\r\n");
    c.statements++;
  }
}

// Whether the end tag of the property whose start tag `tag` was just read
// (with its first '_', at `underscore`, made a '.') stands next in view, byte for
// byte: "</", the tag as it was read, ">".
static bool endTagFollows(const InputView& in, const ByteString& tag, std::size_t underscore) {
  std::size_t n = tag.n;
  // An end tag too long to be one is left to the scanner, which refuses it.
  if (in.len - in.pos < n + 3 || n + 1 > kMaxTagBytes) return false;
  const char* p = in.buf + in.pos;
  if (p[0] != '<' || p[1] != '/' || p[n + 2] != '>' || p[underscore + 2] != '_') return false;
  // The rest as in the tag, but for its '.'; loads reach at most 15 bytes
  // past the '>', which the view's margin holds.
  return sameBytesExcept(p + 2, tag.data(), n, underscore);
}

static void pushOpenProperty(Conversion& c, const ByteString& tag) {
  std::size_t i = static_cast<std::size_t>(c.propCompt);
  if (i == c.openProperties.size()) c.openProperties.emplace_back();
  assign(c.openProperties[i], tag);
  c.propCompt++;
}

// A literal text longer than this that changes encoding is recoded part by
// part as it is written, so that it is never held whole in both encodings.
constexpr std::size_t kLongRecodedText = 128 * 1024;

// The literal property `tag` with the long text `text`, as it is written
// (escaped, in the encoding texts are held in), recoded in parts of about
// 64 KiB. A part ends after an ASCII byte, so that no character is split,
// and one that ends no CR and that no reference can go on past, as the
// triple writer cuts a long text: the bytes written are those of the text
// recoded whole. Nothing can fail here: the text was checked as it was read
// and escaped.
CRM_OUT_OF_LINE static void writeLongRecodedLiteral(Conversion& c, const ByteString& tag, const ByteString& text) {
  constexpr std::size_t kPart = 64 * 1024;
  auto cutAfter = [](char b) {
    bool alnum = (b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z');
    return static_cast<unsigned char>(b) < 0x80 && b != '\r' && b != '&' && b != '#' && !alnum;
  };
  if (c.triples) {
    if (!c.triples->literalStart(tripleName(c, tag))) return;
  } else {
    fragment(c.fOut, "<crm:", TextPart{W(c, tag)}, ">");
  }
  ByteString& part = c.longTextPart;
  part.mayHoldLineEnd = text.mayHoldLineEnd;
  part.inputOffset = text.inputOffset;
  std::size_t from = 0;
  while (from < text.n) {
    std::size_t k = text.n - from;
    if (k > 2 * kPart) {
      std::size_t end = from + kPart;
      while (end < text.n && !cutAfter(text.data()[end - 1])) end++;
      k = end - from;
    }
    part.n = 0;
    append(part, text.data() + from, k);
    from += k;
    const ByteString& out = textAsWritten(c.codec, part, c.asWritten[1]);
    if (c.triples) {
      c.triples->literalPart(std::string_view(out.data(), out.n), text.mayHoldLineEnd);
      takeTriples(c);
    } else {
      putText(c.fOut, out);
    }
  }
  if (c.triples) {
    c.triples->literalEnd();
    takeTriples(c);
  } else {
    const ByteString& nom = W(c, tag);
    fragment(c.fOut, "</crm:", TextPart{nom}, ">\r\n");
  }
}

void llegirEntitat(Conversion& c) {
  llegirString(c, c.className, false);
  if (!c.classes.normalise(c.className, c.codec, c.classTextAsRead))
    errorAt(aboutText(c, "Error in entity name ", c.classTextAsRead), c.classTextAsRead.inputOffset);
  bool firstClass = !c.lastTagClass;
  // A class element opens an entity only for an entity block's identifier
  // or a pending property; right after a class element it adds a type.
  if (firstClass && !c.compProp && !c.afterIdentifier) errorAt("Unexpected tag in_class\n", c.tag.inputOffset);
  skipEndTag(c);  // the class element's end tag
  if (!firstClass) {
    if (c.triples) {
      c.triples->typeStatement(tripleName(c, c.className));
      takeTriples(c);
    } else {
      fragment(c.fOut, "<rdf:type rdf:resource=\"", nomDir, TextPart{W(c, c.className)}, "\"/>\r\n");
    }
    c.statements++;
    return;
  }
  bool nested = c.compProp != 0;
  if (nested) {
    writePendingStart(c);
    c.statements++;  // the property's statement
  }
  if (c.triples) {
    Node n = nodeOf(c, c.string);
    if (nested) c.triples->nestedEntityStart(n, tripleName(c, c.className));
    else c.triples->entityStart(n, tripleName(c, c.className));
    takeTriples(c);
  } else {
    writeEntityStart(c, "<crm:", c.className, c.string, c.stringPlain);
  }
  c.statements++;
  afegirPila(c.pilaEnts, c.className);
  c.lastTagClass = 1;
}

void llegirNomProp(Conversion& c, const TagInfo& t) {
  ByteString& tag = c.tag;
  ByteString& string = c.string;
  if (t.kind == TagInfo::kEntityEnd) {
    if (c.propCompt > 0) errorAt("Unexpected end tag /CRM_Entity\n", tag.inputOffset);
    writeEntityEnd(c);
    buidarPila(c.pilaEnts, c.tag.inputOffset);
    return;
  }

  std::size_t underscore = t.underscore;
  if (underscore == tag.n) tagError(c, "Missing '_' in property name ", tag);
  tag.data()[underscore] = '.';
  bool final = t.final;
  // An end tag that names the innermost open property has that property's
  // name, which was checked with its start tag.
  bool closesInnermost =
      final && c.propCompt > 0 && namesProperty(tag, c.openProperties[static_cast<std::size_t>(c.propCompt) - 1]);
  if (!closesInnermost && !t.nameOk) tagError(c, "Error in property name ", asRead(c, underscore));
  bool literal = t.literal;

  if (!final) {
    // A property start or a literal property: inside an entity, or in the
    // description it opens for the pending property.
    bool pending = c.compProp != 0;
    if (!pending && c.pilaEnts.numElems == 0) tagError(c, "Unexpected tag ", asRead(c, underscore));
    bool prefixPlain = c.stringPlain;
    if (pending) assign(c.prefix, string);
    // A literal text is mostly long, on several lines, and read by the
    // general reader: it is looked at once it is read.
    if (literal) {
      llegirString(c, string, true);
      c.stringPlain = false;
    } else {
      c.stringPlain = llegirString(c, string, true, IdentifierLook{});
    }
    if (literal) skipEndTag(c);  // the element's end tag, not checked
    if (pending) openDescription(c, c.prefix, prefixPlain);
    if (literal) {
      if (c.codec.recode && string.n > kLongRecodedText) [[unlikely]] {
        writeLongRecodedLiteral(c, tag, written<ValueKind::Literal>(c, string));
        c.statements++;
        return;
      }
      const ByteString& text = writtenOut<ValueKind::Literal>(c, string);
      if (c.triples) {
        c.triples->literal(tripleName(c, tag), std::string_view(text.data(), text.n), text.mayHoldLineEnd, drainTriples, &c);
        takeTriples(c);
      } else {
        const ByteString& nom = W(c, tag);
        fragment(c.fOut, "<crm:", TextPart{nom}, ">", TextPart{text}, "</crm:", TextPart{nom}, ">\r\n");
      }
      c.statements++;
      return;
    }
    if (c.triples) c.triples->propertyStart(tripleName(c, tag));
    // Most references end right after their identifier: then the end tag
    // is taken here, as reading it would find it (when the identifier is
    // one that cannot fail to be written, so that no pending start is left
    // to write out on a failure).
    if (!c.emptyElementEnd && endTagFollows(c.fIn, tag, underscore) &&
        (c.stringPlain || isPlainValue<ValueKind::Identifier>(string))) {
      c.fIn.pos += tag.n + 3;
      writeReference(c, tag, true);
      return;
    }
    assign(c.propietat, tag);
    pushOpenProperty(c, tag);
    c.compProp = 1;
    return;
  }

  if (!closesInnermost) tagError(c, "Unexpected end tag ", asRead(c, underscore));
  if (comparaTags(c, tag)) {
    writeReference(c, c.propietat, c.stringPlain);
    c.compProp = 0;
  } else {
    // The entity element opened inside this property ends with it.
    writeEntityEnd(c);
    buidarPila(c.pilaEnts, c.tag.inputOffset);
    if (c.triples) {
      c.triples->propertyEnd();
      takeTriples(c);
    } else {
      fragment(c.fOut, "</crm:", TextPart{W(c, tag), 1}, ">\r\n");
    }
  }
  c.propCompt--;
}
