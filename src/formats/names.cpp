#include "formats/names.h"

#include <cstring>

namespace {

// What each byte is in an XML name, read as its ISO-8859-7 character: the
// Latin letters and '_', and the Greek letters start a name; digits, '-', '.'
// and the middle dot may follow; nothing else, and nothing that ISO-8859-7
// leaves undefined (0xAE, 0xD2, 0xFF). The euro and drachma signs, the
// ypogegrammeni, the tonos and the dialytika tonos (0xA4, 0xA5, 0xAA, 0xB4,
// 0xB5) are name characters only since the fifth edition of XML 1.0, and
// parsers built on the earlier rules, expat among them, refuse a document
// that uses them in a name: they are no name characters here.
enum : unsigned char { kNo = 0, kFollows = 1, kStarts = 2 };

struct NameTable {
  unsigned char c[256];
  constexpr NameTable() : c() {
    for (int b = 'A'; b <= 'Z'; b++) c[b] = kStarts;
    for (int b = 'a'; b <= 'z'; b++) c[b] = kStarts;
    c[static_cast<unsigned char>('_')] = kStarts;
    for (int b = '0'; b <= '9'; b++) c[b] = kFollows;
    c[static_cast<unsigned char>('-')] = c[static_cast<unsigned char>('.')] = kFollows;
    c[0xB6] = kStarts;                                  // U+0386
    c[0xB7] = kFollows;                                 // U+00B7
    c[0xB8] = c[0xB9] = c[0xBA] = c[0xBC] = kStarts;    // U+0388-U+038A, U+038C
    for (int b = 0xBE; b <= 0xFE; b++) c[b] = kStarts;  // U+038E-U+03CE
    c[0xD2] = kNo;
  }
};
constexpr NameTable kNameTable;

inline bool isNameBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// Whether any of the `n` bytes at `p` is a blank; the bytes up to 16 past
// them must be readable.
bool hasBlanks(const char* p, std::size_t n) {
  for (std::size_t i = 0; i < n; i += 16) {
    Group16 g = Group16::load(p + i);
    unsigned m = (g.eq(' ') | g.eq('\t') | g.eq('\n')).bits();
    if (n - i < 16) m &= (1u << (n - i)) - 1;
    if (m) return true;
  }
  return false;
}

}  // namespace

bool isXmlNameSlow(const char* p, std::size_t n) {
  if (n == 0 || kNameTable.c[static_cast<unsigned char>(p[0])] != kStarts) return false;
  for (std::size_t i = 1; i < n; i++)
    if (kNameTable.c[static_cast<unsigned char>(p[i])] == kNo) return false;
  return true;
}

int trobarPunt(ByteString& nomEnt) {
  std::size_t n = nomEnt.n;
  if (n == 0) return 0;
  char* s = nomEnt.data();
  if (s[0] != 'E' && s[0] != 'e') return 0;
  std::size_t i = 1;
  while (i < n && s[i] >= '0' && s[i] <= '9') i++;
  if (i == 1) return 0;
  if (i == n) {
    append(nomEnt, ".", 1);
    return 1;
  }
  s[i] = '.';
  std::size_t j = i + 1;
  while (j < n && s[j] == ' ') j++;
  // Most labels are spelled with '_' already: then the spaces after the
  // separator are all that goes.
  if (!hasBlanks(s + j, n - j)) {
    if (j > i + 1) {
      std::memmove(s + i + 1, s + j, n - j);
      nomEnt.n -= j - (i + 1);
    }
    return 1;
  }
  // The label: its trailing blanks dropped, each run of blanks inside it one
  // '_', as the standard spells its class names.
  std::size_t until = trimmedLength(s, n);
  std::size_t q = i + 1;
  for (std::size_t k = j; k < until;) {
    if (isNameBlank(s[k])) {
      while (isNameBlank(s[k])) k++;
      s[q++] = '_';
    } else {
      s[q++] = s[k++];
    }
  }
  nomEnt.n = q < i + 1 ? i + 1 : q;
  nomEnt.mayHoldLineEnd = false;
  return 1;
}
