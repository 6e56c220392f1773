#include "class_table.h"

#include "names.h"

// The class text `text`, normalised, and the name check: the same steps as
// a text too long for the table takes.
static bool normalised(Cadena& text, const TextCodec& codec) {
  return trobarPunt(text) && isOutputName(codec, text.data(), text.n);
}

void ClassTable::fill(Slot& s, const Cadena& text, const TextCodec& codec) {
  copiar(scratch_, text);
  // trobarPunt makes a text at most one byte longer (a '.' after the
  // number of a text that holds nothing else): the name fits.
  s.ok = normalised(scratch_, codec);
  std::memset(s.key, 0, sizeof s.key);
  std::memcpy(s.key, text.data(), text.n);
  s.n = text.n;
  std::memset(s.name, 0, sizeof s.name);
  if (s.ok) std::memcpy(s.name, scratch_.data(), scratch_.n);
  s.nameLength = s.ok ? scratch_.n : 0;
  s.linia = scratch_.linia;
}

bool ClassTable::normaliseLong(Cadena& text, const TextCodec& codec, Cadena& asRead) {
  copiar(asRead, text);
  return normalised(text, codec);
}
