// The encodings a conversion's texts pass through: the input's, the one the
// translator holds them in, and the output's.
//
// Texts read from ISO-8859-7 are held as they are. Texts read from UTF-8 are
// checked and held as they are; texts read from windows-1253 are held in
// UTF-8. On the way out, a name or value changes encoding only when the
// output's differs from the one it is held in: ISO-8859-7 to UTF-8 for
// rdfxml-utf8, N-Triples and Turtle, UTF-8 to ISO-8859-7 (with character
// references) for rdfxml. A text without a byte above 0x7F never changes.
#pragma once

#include <cstddef>

#include "base/byte_string.h"
#include "formats/charset.h"
#include "formats/format.h"

struct TextCodec {
  Encoding input = Encoding::Iso8859_7;
  bool utf8 = false;          // texts are held in UTF-8
  bool toUtf8 = false;        // held in ISO-8859-7, written in UTF-8
  bool toIso = false;         // held in UTF-8, written in ISO-8859-7
  bool isoNames = false;      // names must be ISO-8859-7 characters (rdfxml from UTF-8 texts)
  bool recode = false;        // toUtf8 or toIso: the one test on the common path
};

TextCodec makeTextCodec(const OutputSettings& s);

// Whether any byte of `s` is above 0x7F.
bool hasHighBytes(const ByteString& s);

// A text or tag just read, into the encoding it is held in. A byte that is
// no character of the input's encoding ends the run, placed at the start of
// `s`. `scratch` is working storage.
void textAsRead(const TextCodec& k, ByteString& s, ByteString& scratch);

// A text just read as ISO-8859-7: its bytes 0x80-0x9F are C1 controls, which
// no ISO-8859-7 text holds, though every UTF-8 or windows-1253 text read as
// ISO-8859-7 by mistake does. The first ends the run, placed at the start of
// `s`.
void checkIso8859_7Text(const ByteString& s);

// A tag just read, into the encoding texts are held in. Tags are compared
// with ASCII names or checked as names, so a byte that is no character is
// left to the name check: the declaration and whatever else stands before
// the root are skipped whatever they hold.
void tagAsRead(const TextCodec& k, ByteString& tag, ByteString& scratch);

// The bytes `s` is written as: `s` itself, or its form in the output's
// encoding, made in `out`.
const ByteString& textAsWritten(const TextCodec& k, const ByteString& s, ByteString& out);

// Whether the `n` bytes at `p` are an XML name without ':', read in the
// encoding texts are held in, that the output can write and every parser
// reads as a name.
bool isOutputName(const TextCodec& k, const char* p, std::size_t n);
