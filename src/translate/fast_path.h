// The RDF/XML fast path of the tag loop: the commonest elements of an
// ISO-8859-7 document taken straight from the input blocks' classes
// (base/block_classes.h) and written as output pieces worked out once per
// distinct tag and class text, copied into the conversion's output buffer,
// which is the RDF/XML writer's. The element translator (translator.h) stays
// the definition of what every element does: an element is taken here only
// where the translator would read the same bytes, make the same checks,
// change the state in the same way and write the same bytes; everything
// else is left to it at the element's first byte, with nothing read and
// nothing written. Both work on the one conversion record, so either may
// take the next element.
//
// Taken here, each wholly within the classified part of the view, after a
// line end and indent (or nothing) and with no empty-element tag pending:
//   - <CRM_Entity>ID, a line end and indent, <in_class>CLASS</in_class>:
//     the entity start (outside every entity)
//   - <in_class>CLASS</in_class> right after a class element: a type
//   - <P_x>ID</P_x>: a reference, inside an entity
//   - <P_x>ID, a line end and indent, <in_class>CLASS</in_class>: the
//     property's start and the nested entity's
//   - <P_has_note>TEXT</P_has_note>: a literal property whose text needs
//     no escaping, on one line or on several joined by LF alone
//   - </CRM_Entity>, and </P_x> closing the innermost property and the
//     entity opened in it
// An identifier is taken only when it is written as it stands and its
// scheme and authority need no look: it has the authority that passed last,
// or a scheme without one. The current value (Conversion::string) is left
// as it was: it is read only while a property is pending or right after an
// entity block's identifier, and the fast path leaves neither state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "base/block_classes.h"
#include "base/byte_string.h"
#include "translate/conversion_record.h"

// A piece of output worked out in advance, with room for whole-group copies
// past its end.
template <std::size_t N>
struct FastPiece {
  char bytes[N + 16];
  std::size_t n = 0;
};

// What the fast path knows of one tag: its kind, and for a property the
// pieces of its fragments.
struct FastTag {
  enum Kind : unsigned char { kNone, kEntity, kClass, kEntityEnd, kReference, kLiteral, kPropertyEnd };
  char key[32 + 16] = {};  // the tag as read, zeros after it
  std::size_t n = 33;      // its length; more than 32: an empty slot
  Kind kind = kNone;
  ByteString name;         // as the translator holds it: the first '_' a '.'
  FastPiece<56> start;     // <crm:P rdf:resource="  (a reference)  /  <crm:P>  (a literal)
  FastPiece<48> held;      // <crm:P>\r\n: the held start tag before a nested entity
  FastPiece<48> finish;    // </crm:P>\r\n: a literal's end, or a property end's
  FastPiece<40> endTag;    // </P_x>: the end tag as read that closes a reference or a literal
};

// What the fast path knows of one class text.
struct FastClass {
  char key[32 + 16] = {};
  std::size_t n = 33;
  bool ok = false;       // a class text whose name can be written
  ByteString name;       // the class name, as pushed on the entity stack
  FastPiece<56> about;   // <crm:C rdf:about="
  FastPiece<176> type;   // <rdf:type rdf:resource="NS C"/>\r\n
};

struct FastPath {
  FastPath(SimdForm form) : classifier(form, HighTextStops::Iso8859_7) {}
  BlockClassifier classifier;
  // 64 tags and 64 class texts, in pairs: a document names a few dozen of
  // each. A worker's fast path is about 50 KiB.
  static constexpr unsigned kTagBits = 6, kClassBits = 6;
  FastTag tags[std::size_t{1} << kTagBits];
  FastClass classes[std::size_t{1} << kClassBits];
  // The block classified last: its offset in the view's buffer.
  std::size_t blockAt = SIZE_MAX;
  BlockClasses masks{0, 0};
  char tail[64];  // the view's last bytes, when they are fewer than a block's
  ByteString scratch;
  // The scheme (with its ':') of the last identifier taken that had one and
  // no authority.
  char scheme[32 + 16] = {};
  std::size_t schemeN = 0;
  std::uint64_t elements = 0;  // elements taken, counted as the tag loop counts its turns
};

// Lets the fast path take what it can of a conversion written as RDF/XML
// from ISO-8859-7 (after prepareOutput); other conversions keep the
// translator for every element.
void useFastPath(Conversion& c, SimdForm form);

// Takes elements from the next unread byte on while it can, and while no
// piece's start may stop the conversion; false when it took none.
bool takeFastElements(Conversion& c);
