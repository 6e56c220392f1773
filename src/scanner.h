// The input scanner: tags and text runs of a CRMset document, read from one
// conversion's view of the input blocks.
//
// Bytes are never decoded. Blanks are space, tab and line end; a CR LF pair in
// the file reads as one line end, a lone CR is an ordinary byte. A zero byte
// ends a tag text or text for everything after the scanner.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "cadena.h"

struct Bloc;
struct Canal;
struct Tros;

// One conversion's input stream: the part of the current block that it may
// read now. The pipeline moves it on (`portarMes`) when it is used up.
struct Entrada {
  std::shared_ptr<Bloc> bloc;  // the block being read
  const char* buf = nullptr;   // its bytes
  std::size_t pos = 0;         // next unread byte
  std::size_t len = 0;         // end of what may be read now
  // Where the conversion stands in the pipeline: the piece it was started
  // for, the piece it is reading now, and the start of the piece after, which
  // it may pass only once it is the confirmed conversion.
  Canal* canal = nullptr;
  std::shared_ptr<Tros> propi;
  std::shared_ptr<Tros> actual;
  std::uint64_t limit = UINT64_MAX;
};

// Makes more input visible after `pos == len`; false at the end of the input.
// Provided by the pipeline.
bool portarMes(Entrada& fIn);

// The absolute offset of the next unread byte.
std::uint64_t posicioAbsoluta(const Entrada& fIn);

// Consumes blanks and returns the first other byte, consumed too.
int saltaBlancs(Entrada& fIn);
// Reads the next tag into `tag`, without its brackets. The first non-blank
// byte is taken to be the '<' and is not checked.
// Both note in the result whether it may hold a line end.
void llegirTag(Entrada& fIn, Cadena& tag);
// Reads the next tag and forgets it: an end tag that is not checked.
void saltarTag(Entrada& fIn);
// Reads the next text run into `string`: leading blanks skipped, up to the
// next '<', which stays unread. A text that starts at a '<' is empty. When
// only blanks follow its last line end, that line end and the blanks are cut
// off; the first byte is never cut. With `parells`, a text whose line ends
// are all CR LF pairs keeps them as pairs, the form they are written in
// (such a text is only ever written); otherwise each becomes one LF.
void llegirString(Entrada& fIn, Cadena& string, bool parells = false);
// Whether nothing but blanks, as saltaBlancs skips them, stands between the
// next unread byte and the absolute offset `fi`, which must be visible or at
// the view's limit. Consumes nothing.
bool nomesBlancsFins(Entrada& fIn, std::uint64_t fi);
