#include "translate/translator.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "base/error.h"
#include "formats/names.h"
#include "scan/scanner.h"
#include "formats/xml_value.h"

// ---- Translation ----

std::string aboutText(const Conversion& c, const char* miss, const ByteString& s) {
  std::string m = miss;
  appendQuoted(m, s.data(), s.n, c.codec.utf8);
  m += "\n";
  return m;
}

void tagError(const Conversion& c, const char* miss, const ByteString& tag) {
  errorAt(aboutText(c, miss, tag), c.tag.inputOffset);
}

static void countPart(void* length, ByteString& part) { *static_cast<std::size_t*>(length) += part.n; }

SinkNode longNodeAsRead(Conversion& c, const ByteString& id, bool plain) {
  if (isPlainValue<ValueKind::Identifier>(id)) return nodeOf(c, id, plain);
  SinkNode n{id, 0};
  // The escaped form is counted, a part at a time, and not kept.
  escapeValue(id, ValueKind::Identifier, c.escaped, c.codec.utf8, countPart, &n.escapedLength);
  // All blanks: an empty identifier, as nodeOf makes it.
  if (n.escapedLength == 0) return nodeOf(c, id, plain);
  checkIdentifierAuthority(id, c.knownAuthority, c.codec.utf8);
  n.asRead = true;
  return n;
}
