// The element translator: turns class elements, property elements and entity
// ends into the events of the output's writer (formats/rdf_sink.h), with the
// rules that make every output a document RDF tools load. It knows no
// format: it is a template over the writer's type, `Sink`, so that each
// event is a direct call to a `final` writer.
#pragma once

#include <cstring>

#include <cstddef>
#include <string>
#include <type_traits>

#include "base/byte_string.h"
#include "base/error.h"
#include "translate/conversion_record.h"
#include "formats/names.h"
#include "scan/scanner.h"
#include "translate/tag_table.h"
#include "translate/format_output.h"
#include "formats/rdf_sink.h"
#include "formats/xml_value.h"

// The scanner's readers as the translator reads through them: an
// empty-element tag is its start tag, an empty text and its end tag.
CRM_ALWAYS_INLINE void llegirTag(Conversion& c);
CRM_ALWAYS_INLINE void llegirString(Conversion& c, ByteString& s, bool keepCrLfPairs);
// The same, and whether the text is known to hold no byte `look` flags
// (llegirString); false tells nothing.
template <class Look>
CRM_ALWAYS_INLINE bool llegirString(Conversion& c, ByteString& s, bool keepCrLfPairs, Look look);
inline void skipEndTag(Conversion& c);

// Writes the start tag of the pending property, if any: when the run fails,
// the output holds what was read before.
template <class Sink>
void writePendingStart(Conversion& c, Sink& out);

// 1 when the end tag `tag` ends the pending property.
inline int comparaTags(const Conversion& c, const ByteString& tag);

// The two hand the writer the events of the element whose tag was just read
// into `c.tag`; `c.string` is the current value.
template <class Sink>
void llegirEntitat(Conversion& c, Sink& out);
// `t` tells what the tag is (tag_table.h).
template <class Sink>
void llegirNomProp(Conversion& c, const TagInfo& t, Sink& out);

// ---- The readers, inlined into the run loop ----

CRM_ALWAYS_INLINE void llegirTag(Conversion& c) {
  ByteString& tag = c.tag;
  if (c.emptyElementEnd) {
    c.emptyElementEnd = c.emptyElementText = false;
    tag.n = 0;
    append(tag, "/", 1);
    append(tag, c.emptyElementName.data(), c.emptyElementName.n);
    tag.mayHoldLineEnd = c.emptyElementName.mayHoldLineEnd;
    tag.inputOffset = c.emptyElementName.inputOffset;
    tag.cut = false;
    return;
  }
  llegirTag(c.fIn, tag);
  // Inside the root a tag cut short would name another element: refused, as
  // a zero byte in a text is. Tags before the root are only skipped.
  if (tag.cut && c.fIn.rootFound) errorAt("Error in text: byte 0x00 cannot be written in XML\n", tag.inputOffset);
  if (c.codec.utf8) [[unlikely]] tagAsRead(c.codec, tag, c.readScratch);
  std::size_t n = tag.n;
  if (n == 0 || tag.data()[n - 1] != '/' || tag.data()[0] == '/') return;
  // <name/> or <name />: the start tag, an empty text, the end tag.
  tag.n = trimmedLength(tag.data(), n - 1);
  assign(c.emptyElementName, tag);
  c.emptyElementEnd = c.emptyElementText = true;
}

template <class Look>
CRM_ALWAYS_INLINE bool llegirString(Conversion& c, ByteString& s, bool keepCrLfPairs, Look look) {
  if (c.emptyElementText) {
    c.emptyElementText = false;
    s.n = 0;
    s.mayHoldLineEnd = false;
    s.inputOffset = c.emptyElementName.inputOffset;
    return true;
  }
  bool plain = llegirString(c.fIn, s, keepCrLfPairs, look);
  if (c.codec.utf8) [[unlikely]] {
    // Read as UTF-8: the bytes looked at are not the ones written.
    textAsRead(c.codec, s, c.readScratch);
    return false;
  }
  // What an identifier's look calls plain holds no byte above 0x7F; the
  // general look tells nothing of them.
  if (!plain || std::is_same<Look, TextEnds>::value) checkIso8859_7Text(s);
  return plain;
}

CRM_ALWAYS_INLINE void llegirString(Conversion& c, ByteString& s, bool keepCrLfPairs) { llegirString(c, s, keepCrLfPairs, TextEnds{}); }

inline void skipEndTag(Conversion& c) {
  if (c.emptyElementEnd) {
    c.emptyElementEnd = c.emptyElementText = false;
    return;
  }
  skipTag(c.fIn);
}


// ---- Translation ----

// Where a name ends once its trailing blanks are left out.
inline std::size_t nameLength(const ByteString& s, std::size_t from) {
  return trimmedLength(s.data() + from, s.n - from);
}

// Whether the end tag `tag` names the property element `nom`: trailing
// blanks do not count.
inline bool namesProperty(const ByteString& tag, const ByteString& nom) {
  std::size_t n = nameLength(tag, 1);
  return n == nameLength(nom, 0) && sameBytes(tag.data() + 1, nom.data(), n);
}

// `tag` is an end tag: its first byte is the '/'.
inline int comparaTags(const Conversion& c, const ByteString& tag) {
  return c.compProp && namesProperty(tag, c.propietat);
}

// A message about the input's text `s`, which it quotes safe to print.
std::string aboutText(const Conversion& c, const char* miss, const ByteString& s);

// Messages about the tag just read, placed at its '<'.
[[noreturn]] void tagError(const Conversion& c, const char* miss, const ByteString& tag);

// The tag as it was read: its first '_', at `underscore`, back in place.
inline ByteString& asRead(Conversion& c, std::size_t underscore) {
  c.tag.data()[underscore] = '_';
  return c.tag;
}

// Whether the end tag of the property whose start tag `tag` was just read
// (with its first '_', at `underscore`, made a '.') stands next in view, byte for
// byte: "</", the tag as it was read, ">".
inline bool endTagFollows(const InputView& in, const ByteString& tag, std::size_t underscore) {
  std::size_t n = tag.n;
  // An end tag too long to be one is left to the scanner, which refuses it.
  if (in.len - in.pos < n + 3 || n + 1 > kMaxTagBytes) return false;
  const char* p = in.buf + in.pos;
  if (p[0] != '<' || p[1] != '/' || p[n + 2] != '>' || p[underscore + 2] != '_') return false;
  // The rest as in the tag, but for its '.'; loads reach at most 15 bytes
  // past the '>', which the view's margin holds.
  return sameBytesExcept(p + 2, tag.data(), n, underscore);
}

inline void pushOpenProperty(Conversion& c, const ByteString& tag) {
  std::size_t i = static_cast<std::size_t>(c.propCompt);
  if (i == c.openProperties.size()) c.openProperties.emplace_back();
  assign(c.openProperties[i], tag);
  c.propCompt++;
}

// A value as it is written: the string itself when it needs no more than a
// copy, else its escaped form. A byte that cannot be written ends the run
// here, before anything of the fragment is written.
// `known`: it is known to be written as it stands.
template <ValueKind K>
inline const ByteString& written(Conversion& c, const ByteString& s, bool known = false) {
  if (known || isPlainValue<K>(s)) {
    if (K == ValueKind::Identifier) {
      if (hasKnownAuthority(s, c.knownAuthority)) return s;
      // With a scheme and no authority there is nothing more to look at.
      std::size_t scheme = schemeLength(s.data(), s.n);
      if (scheme != 0 && (s.n - scheme < 2 || s.data()[scheme] != '/' || s.data()[scheme + 1] != '/')) return s;
      checkIdentifierAuthority(s, c.knownAuthority, c.codec.utf8);
      // A relative reference whose first segment holds a ':' reads as one
      // with a scheme: "./" before it is the same reference.
      if (scheme == 0 && needsDotSlash(std::string_view(s.data(), s.n))) [[unlikely]] {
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
    checkIdentifierAuthority(s, c.knownAuthority, c.codec.utf8);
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
inline const ByteString& writtenOut(Conversion& c, const ByteString& s, bool known = false) {
  return inOutputEncoding(c, written<K>(c, s, known), 1);
}

// An entity's node: its identifier as it is written, or a blank node placed
// at its empty text. `plain`: the identifier is known to be written as it
// stands. An identifier that cannot be written ends the run here.
inline SinkNode nodeOf(Conversion& c, const ByteString& id, bool plain = false) {
  if (id.n == 0) return SinkNode{id, id.inputOffset};
  return SinkNode{writtenOut<ValueKind::Identifier>(c, id, plain), 0};
}

// nodeOf for a long identifier that needs escaping, for a writer that
// escapes it itself: the checks escaping makes (the bytes no XML document
// holds, then the authority) run here, in order, with no copy kept.
SinkNode longNodeAsRead(Conversion& c, const ByteString& id, bool plain);

// nodeOf as the writer `Sink` takes it.
template <class Sink>
inline SinkNode nodeFor(Conversion& c, const ByteString& id, bool plain = false) {
  if constexpr (Sink::kEscapesLongIdentifiers) {
    if (id.n > Sink::kLongIdentifier && !plain) [[unlikely]] return longNodeAsRead(c, id, plain);
  }
  return nodeOf(c, id, plain);
}

// The events go to the writer as soon as all the input they depend on has
// been read: what a failure leaves in the output is what the events before
// it wrote.

template <class Sink>
void writePendingStart(Conversion& c, Sink& out) {
  if (!c.compProp) return;
  c.compProp = 0;
  out.heldPropertyStart(c.propietat);
}

// The pending property holds a description of the entity it refers to, with
// the identifier `id` (`plain` as for nodeOf), and properties of its own.
template <class Sink>
void openDescription(Conversion& c, const ByteString& id, bool plain, Sink& out) {
  writePendingStart(c, out);
  c.statements++;  // the pending property's statement
  static const ByteString kNoName;
  out.descriptionOpen(nodeFor<Sink>(c, id, plain));
  afegirPila(c.pilaEnts, kNoName);
  c.pilaEnts.top->description = true;
}

template <class Sink>
void writeEntityEnd(Conversion& c, Sink& out) {
  if (!c.pilaEnts.top) buidarPila(c.pilaEnts, c.tag.inputOffset);  // ends the run before anything is written
  const NodePila& top = *c.pilaEnts.top;
  out.entityEnd(top.nomEnt, top.description);
}

// The reference `property` to the current value, at its end tag; with no
// identifier it states nothing, and nothing of it is written.
// `plain`: the identifier is known to be written as it stands.
template <class Sink>
void writeReference(Conversion& c, const ByteString& property, bool plain, Sink& out) {
  const ByteString& string = c.string;
  SinkNode object = nodeFor<Sink>(c, string, plain);
  out.reference(property, object);
  if (string.n > 0) c.statements++;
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
template <class Sink>
CRM_OUT_OF_LINE void writeLongRecodedLiteral(Conversion& c, const ByteString& tag, const ByteString& text, Sink& out) {
  constexpr std::size_t kPart = 64 * 1024;
  auto cutAfter = [](char b) {
    bool alnum = (b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z');
    return static_cast<unsigned char>(b) < 0x80 && b != '\r' && b != '&' && b != '#' && !alnum;
  };
  if (!out.literalStart(tag)) return;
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
    out.literalPart(textAsWritten(c.codec, part, c.asWritten[1]), text.mayHoldLineEnd);
  }
  out.literalEnd(tag);
}

template <class Sink>
void llegirEntitat(Conversion& c, Sink& out) {
  llegirString(c, c.className, false);
  if (!c.classes.normalise(c.className, c.codec, c.classTextAsRead))
    errorAt(aboutText(c, "Error in entity name ", c.classTextAsRead), c.classTextAsRead.inputOffset);
  bool firstClass = !c.lastTagClass;
  // A class element opens an entity only for an entity block's identifier
  // or a pending property; right after a class element it adds a type.
  if (firstClass && !c.compProp && !c.afterIdentifier) errorAt("Unexpected tag in_class\n", c.tag.inputOffset);
  skipEndTag(c);  // the class element's end tag
  if (!firstClass) {
    out.typeStatement(c.className);
    c.statements++;
    return;
  }
  bool nested = c.compProp != 0;
  if (nested) {
    writePendingStart(c, out);
    c.statements++;  // the property's statement
  }
  SinkNode n = nodeFor<Sink>(c, c.string, c.stringPlain);
  if (nested) out.nestedEntityStart(n, c.className);
  else out.entityStart(n, c.className);
  c.statements++;
  afegirPila(c.pilaEnts, c.className);
  c.lastTagClass = 1;
}

template <class Sink>
void llegirNomProp(Conversion& c, const TagInfo& t, Sink& out) {
  ByteString& tag = c.tag;
  ByteString& string = c.string;
  if (t.kind == TagInfo::kEntityEnd) {
    if (c.propCompt > 0) errorAt("Unexpected end tag /CRM_Entity\n", tag.inputOffset);
    writeEntityEnd(c, out);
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
    if (pending) openDescription(c, c.prefix, prefixPlain, out);
    if (literal) {
      if (c.codec.recode && string.n > kLongRecodedText) [[unlikely]] {
        writeLongRecodedLiteral(c, tag, written<ValueKind::Literal>(c, string), out);
        c.statements++;
        return;
      }
      const ByteString& text = writtenOut<ValueKind::Literal>(c, string);
      out.literal(tag, text);
      c.statements++;
      return;
    }
    out.propertyStart(tag);
    // Most references end right after their identifier: then the end tag
    // is taken here, as reading it would find it (when the identifier is
    // one that cannot fail to be written, so that no pending start is left
    // to write out on a failure).
    if (!c.emptyElementEnd && endTagFollows(c.fIn, tag, underscore) &&
        (c.stringPlain || isPlainValue<ValueKind::Identifier>(string))) {
      c.fIn.pos += tag.n + 3;
      writeReference(c, tag, true, out);
      return;
    }
    assign(c.propietat, tag);
    pushOpenProperty(c, tag);
    c.compProp = 1;
    return;
  }

  if (!closesInnermost) tagError(c, "Unexpected end tag ", asRead(c, underscore));
  if (comparaTags(c, tag)) {
    // A plain identifier that fails to be written leaves no property start,
    // as when its end tag was in view with it (above): what a failure leaves
    // must not depend on where the input's reads fell.
    if (c.stringPlain || isPlainValue<ValueKind::Identifier>(string)) c.compProp = 0;
    writeReference(c, c.propietat, c.stringPlain, out);
    c.compProp = 0;
  } else {
    // The entity element opened inside this property ends with it.
    writeEntityEnd(c, out);
    buidarPila(c.pilaEnts, c.tag.inputOffset);
    out.propertyEnd(tag);
  }
  c.propCompt--;
}
