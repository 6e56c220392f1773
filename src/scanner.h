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

// A byte string for the scanner's results and the copies kept of them. It is
// appended to inline, and its storage always reaches kMargeCadena bytes past
// the length: the scanner stores whole 16-byte groups into it, and readers may
// load whole groups from it. No terminating zero.
struct Cadena {
  std::vector<char> mem;  // its size is the capacity; grows, never shrinks
  std::size_t n = 0;      // the length
  bool linia = true;      // false only when it is known to hold no line end
  char* data() { return mem.data(); }
  const char* data() const { return mem.data(); }
  std::size_t size() const { return n; }
};

constexpr std::size_t kMargeCadena = 16;

// Makes the storage reach at least `mida` bytes, keeping what it holds.
void creixer(Cadena& c, std::size_t mida);

// Makes room for `k` more bytes after the length, with the margin after them.
inline void reservar(Cadena& c, std::size_t k) {
  if (c.mem.size() - c.n < k + kMargeCadena) creixer(c, c.n + k + kMargeCadena);
}

inline void afegir(Cadena& c, const char* p, std::size_t k) {
  reservar(c, k);
  if (k) std::memcpy(c.data() + c.n, p, k);
  c.n += k;
}

inline void copiar(Cadena& dest, const Cadena& font) {
  dest.n = 0;
  afegir(dest, font.data(), font.n);
  dest.linia = font.linia;
}

inline std::string comString(const Cadena& c) { return std::string(c.data(), c.n); }

constexpr std::size_t kMidaBlocEntrada = 256 * 1024;

// Takes over `fitxer` (opened for binary reading) as the input stream.
void obrirEntrada(std::FILE* fitxer, const char* nom, std::size_t midaBloc = kMidaBlocEntrada);
// Closes the input stream; false when the close fails.
bool tancarEntrada();

// Whether the tag text `tag` is exactly `nom`; the length is known at compile
// time, so there is no strlen, and the length test comes first.
template <std::size_t N>
inline bool esTag(const Cadena& tag, const char (&nom)[N]) {
  return tag.n == N - 1 && std::memcmp(tag.data(), nom, N - 1) == 0;
}

// Consumes blanks and returns the first other byte, consumed too.
int saltaBlancs();
// Reads the next tag into `tag`, without its brackets. The first non-blank
// byte is taken to be the '<' and is not checked.
// Both note in the result whether it may hold a line end.
void llegirTag(Cadena& tag);
// Reads the next text run into `string`: leading blanks skipped, the first
// other byte kept whatever it is, up to the next '<', which stays unread.
// When only blanks follow its last line end, that line end and the blanks are
// cut off; the first byte is never cut.
void llegirString(Cadena& string);

// The same two, for callers that keep std::string.
void llegirTag(std::string& tag);
void llegirString(std::string& string);
