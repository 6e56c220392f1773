// The input scanner: tags and text runs of a CRMset document, read from one
// block-buffered input stream.
//
// Bytes are never decoded. Blanks are space, tab and line end; a CR LF pair in
// the file reads as one line end, a lone CR is an ordinary byte. A zero byte
// ends a tag text or text for everything after the scanner.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

struct Entrada {
  std::FILE* fitxer = nullptr;
  std::string nom;             // the path, for messages
  std::vector<char> buf;
  std::size_t pos = 0;         // next unread byte
  std::size_t len = 0;         // end of the bytes read
};

extern Entrada fIn;

constexpr std::size_t kMidaBlocEntrada = 256 * 1024;

// Takes over `fitxer` (opened for binary reading) as the input stream.
void obrirEntrada(std::FILE* fitxer, const char* nom, std::size_t midaBloc = kMidaBlocEntrada);
// Closes the input stream; false when the close fails.
bool tancarEntrada();

// Whether the tag text `tag` is exactly `nom`; the length is known at compile
// time, so there is no strlen, and the length test comes first.
template <std::size_t N>
inline bool esTag(const std::string& tag, const char (&nom)[N]) {
  return tag.size() == N - 1 && std::memcmp(tag.data(), nom, N - 1) == 0;
}

// Consumes blanks and returns the first other byte, consumed too.
int saltaBlancs();
// Reads the next tag into `tag`, without its brackets. The first non-blank
// byte is taken to be the '<' and is not checked.
void llegirTag(std::string& tag);
// Reads the next text run into `string`: leading blanks skipped, the first
// other byte kept whatever it is, up to the next '<', which stays unread.
// When only blanks follow its last line end, that line end and the blanks are
// cut off; the first byte is never cut.
void llegirString(std::string& string);
