/*
 * Ties a conversion to its settings by pointer, deriving its codec.
 */
#include "translate/format_output.h"

void prepareOutput(Conversion& c, const OutputSettings& s) {
  c.output = &s;
  c.codec = makeTextCodec(s);
  c.fIn.utf8 = s.input == Encoding::Utf8;
}
