#include "names.h"

#include <cstring>

namespace {

// What each byte is in an XML name, read as its ISO-8859-7 character: the
// Latin letters and '_', and the Greek letters and signs (with the euro and
// drachma signs and the ypogegrammeni) start a name; digits, '-', '.' and the
// middle dot may follow; nothing else, and nothing that ISO-8859-7 leaves
// undefined (0xAE, 0xD2, 0xFF).
enum : unsigned char { kNo = 0, kSegueix = 1, kInicia = 2 };

struct TaulaNoms {
  unsigned char c[256];
  constexpr TaulaNoms() : c() {
    for (int b = 'A'; b <= 'Z'; b++) c[b] = kInicia;
    for (int b = 'a'; b <= 'z'; b++) c[b] = kInicia;
    c['_'] = kInicia;
    for (int b = '0'; b <= '9'; b++) c[b] = kSegueix;
    c['-'] = c['.'] = kSegueix;
    c[0xA4] = c[0xA5] = c[0xAA] = kInicia;              // U+20AC, U+20AF, U+037A
    c[0xB4] = c[0xB5] = c[0xB6] = kInicia;              // U+0384-U+0386
    c[0xB7] = kSegueix;                                 // U+00B7
    c[0xB8] = c[0xB9] = c[0xBA] = c[0xBC] = kInicia;    // U+0388-U+038A, U+038C
    for (int b = 0xBE; b <= 0xFE; b++) c[b] = kInicia;  // U+038E-U+03CE
    c[0xD2] = kNo;
  }
};
constexpr TaulaNoms kTaulaNoms;

inline bool esBlancNom(char c) { return c == ' ' || c == '\t' || c == '\n'; }

}  // namespace

bool esNomXml(const char* p, std::size_t n) {
  if (n == 0 || kTaulaNoms.c[static_cast<unsigned char>(p[0])] != kInicia) return false;
  for (std::size_t i = 1; i < n; i++)
    if (kTaulaNoms.c[static_cast<unsigned char>(p[i])] == kNo) return false;
  return true;
}

std::size_t senseBlancsFinals(const char* p, std::size_t n) {
  while (n > 0 && esBlancNom(p[n - 1])) n--;
  return n;
}

int trobarPunt(Cadena& nomEnt) {
  std::size_t n = nomEnt.n;
  if (n == 0) return 0;
  char* s = nomEnt.data();
  if (s[0] != 'E' && s[0] != 'e') return 0;
  std::size_t i = 1;
  while (i < n && s[i] >= '0' && s[i] <= '9') i++;
  if (i == 1) return 0;
  if (i == n) {
    afegir(nomEnt, ".", 1);
    return 1;
  }
  s[i] = '.';
  std::size_t j = i + 1;
  while (j < n && s[j] == ' ') j++;
  // The label: its trailing blanks dropped, each run of blanks inside it one
  // '_', as the standard spells its class names.
  std::size_t fi = senseBlancsFinals(s, n);
  std::size_t q = i + 1;
  for (std::size_t k = j; k < fi;) {
    if (esBlancNom(s[k])) {
      while (esBlancNom(s[k])) k++;
      s[q++] = '_';
    } else {
      s[q++] = s[k++];
    }
  }
  nomEnt.n = q < i + 1 ? i + 1 : q;
  nomEnt.linia = false;
  return 1;
}
