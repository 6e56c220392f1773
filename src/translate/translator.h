// The element translator: turns class elements, property elements and entity
// ends into fragments of the RDF/XML output, with the rules that make every
// output a document RDF tools load.
#pragma once

#include <type_traits>

#include "base/byte_string.h"
#include "base/error.h"
#include "translate/conversion_record.h"
#include "formats/names.h"
#include "scan/scanner.h"
#include "translate/tag_table.h"

void writeDocumentStart(Conversion& c);
void writeDocumentEnd(Conversion& c);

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
void writePendingStart(Conversion& c);

// 1 when the end tag `tag` ends the pending property.
int comparaTags(const Conversion& c, const ByteString& tag);

// The two write the fragment for the element whose tag was just read into
// `c.tag`; `c.string` is the current value.
void llegirEntitat(Conversion& c);
// `t` tells what the tag is (tag_table.h).
void llegirNomProp(Conversion& c, const TagInfo& t);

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

