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

