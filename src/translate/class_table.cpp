#include "translate/class_table.h"

#include "formats/names.h"

// The class text `text`, normalised, and the name check: the same steps as
// a text too long for the table takes.
static bool normalised(ByteString& text, const TextCodec& codec) {
  return trobarPunt(text) && isOutputName(codec, text.data(), text.n);
}

void ClassTable::fill(Slot& s, const ByteString& text, const TextCodec& codec) {
  assign(scratch_, text);
  // trobarPunt makes a text at most one byte longer (a '.' after the
  // number of a text that holds nothing else): the name fits.
  s.ok = normalised(scratch_, codec);
  std::memset(s.key, 0, sizeof s.key);
  std::memcpy(s.key, text.data(), text.n);
  s.n = text.n;
  std::memset(s.name, 0, sizeof s.name);
  if (s.ok) std::memcpy(s.name, scratch_.data(), scratch_.n);
  s.nameLength = s.ok ? scratch_.n : 0;
  s.mayHoldLineEnd = scratch_.mayHoldLineEnd;
}

bool ClassTable::normaliseLong(ByteString& text, const TextCodec& codec, ByteString& asRead) {
  assign(asRead, text);
  return normalised(text, codec);
}
