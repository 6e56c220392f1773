#include "scanner.h"

#include <cstring>

#include "error.h"

Entrada fIn;

void obrirEntrada(std::FILE* fitxer, const char* nom, std::size_t midaBloc) {
  // Our own buffer does the buffering; the stream's would only copy twice.
  std::setvbuf(fitxer, nullptr, _IONBF, 0);
  fIn.fitxer = fitxer;
  fIn.nom = nom;
  fIn.buf.assign(midaBloc < 2 ? 2 : midaBloc, '\0');
  fIn.pos = fIn.len = 0;
}

bool tancarEntrada() {
  bool bo = std::fclose(fIn.fitxer) == 0;
  fIn.fitxer = nullptr;
  return bo;
}

// Reads more input after the unread bytes, which move to the front. False at
// the end of the input.
static bool omplir() {
  std::size_t queden = fIn.len - fIn.pos;
  std::memmove(fIn.buf.data(), fIn.buf.data() + fIn.pos, queden);
  fIn.pos = 0;
  fIn.len = queden;
  std::size_t n = std::fread(fIn.buf.data() + queden, 1, fIn.buf.size() - queden, fIn.fitxer);
  if (n == 0 && std::ferror(fIn.fitxer)) error("Error reading input file " + fIn.nom + "\n", 1);
  fIn.len += n;
  return n > 0;
}

// Every reading place needs more bytes: the document ends only after "/CRMset".
[[noreturn]] static void fiInesperat() {
  error("Unexpected end of input file " + fIn.nom + "\n", 0);
}

static bool crLf() {
  if (fIn.pos + 1 == fIn.len && !omplir()) return false;
  return fIn.buf[fIn.pos + 1] == '\n';
}

int saltaBlancs() {
  for (;;) {
    if (fIn.pos == fIn.len && !omplir()) fiInesperat();
    unsigned char c = static_cast<unsigned char>(fIn.buf[fIn.pos]);
    if (c == ' ' || c == '\t' || c == '\n') {
      fIn.pos++;
    } else if (c == '\r' && crLf()) {
      fIn.pos += 2;
    } else {
      fIn.pos++;
      return c;
    }
  }
}

// Appends to `dest` every byte up to the next `fi`, which stays unread.
static void afegirFins(char fi, std::string& dest) {
  for (;;) {
    if (fIn.pos == fIn.len && !omplir()) fiInesperat();
    const char* p = fIn.buf.data() + fIn.pos;
    std::size_t n = fIn.len - fIn.pos;
    const char* trobat = static_cast<const char*>(std::memchr(p, fi, n));
    if (trobat) {
      std::size_t k = static_cast<std::size_t>(trobat - p);
      dest.append(p, k);
      fIn.pos += k;
      return;
    }
    dest.append(p, n);
    fIn.pos = fIn.len;
  }
}

// Turns each CR LF pair into one line end. Done on the whole run once it is
// read, so that a pair split between two reads is found too.
static void unirCrLf(std::string& s) {
  char* inici = s.data();
  char* fi = inici + s.size();
  char* cr = static_cast<char*>(std::memchr(inici, '\r', s.size()));
  if (!cr) return;
  char* dest = cr;
  for (char* p = cr; p < fi; ++p) {
    if (*p == '\r' && p + 1 < fi && p[1] == '\n') continue;
    *dest++ = *p;
  }
  s.resize(static_cast<std::size_t>(dest - inici));
}

// A zero byte ends the text for every later use.
static void tallarAlZero(std::string& s) {
  const void* zero = std::memchr(s.data(), '\0', s.size());
  if (zero) s.resize(static_cast<std::size_t>(static_cast<const char*>(zero) - s.data()));
}

void llegirTag(std::string& tag) {
  saltaBlancs();
  tag.clear();
  afegirFins('>', tag);
  fIn.pos++;  // the '>'
  unirCrLf(tag);
  tallarAlZero(tag);
}

void llegirString(std::string& string) {
  string.assign(1, static_cast<char>(saltaBlancs()));
  afegirFins('<', string);
  unirCrLf(string);
  // Trailing blanks go only from a line end on; index 0 is never looked at.
  for (std::size_t i = string.size() - 1; i > 0; --i) {
    char c = string[i];
    if (c == ' ' || c == '\t') continue;
    if (c == '\n') string.resize(i);
    break;
  }
  tallarAlZero(string);
}
