// The conversion's set-up for an output format and input encoding, and the
// names and values in the output's encoding that the writer is handed.
#pragma once

#include "translate/conversion_record.h"
#include "formats/format.h"

// Sets the conversion up for the output format and input encoding of `s`,
// which outlives it. Provided for the pipeline, which sets up each worker's.
void prepareOutput(Conversion& c, const OutputSettings& s);

// A name or value in the output's encoding; slot 0 for names, 1 for values,
// so that one fragment can hold one of each.
inline const ByteString& inOutputEncoding(Conversion& c, const ByteString& s, int slot) {
  if (!c.codec.recode) [[likely]] return s;
  return textAsWritten(c.codec, s, c.asWritten[slot]);
}
