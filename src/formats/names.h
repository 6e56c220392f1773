// Class and property names: the class text's normalisation and the test that
// a name can stand as an XML element name.
#pragma once

#include <cstddef>

#include "base/byte_groups.h"
#include "base/byte_string.h"

// Normalises a class text in place: "E22 Man-Made Object" becomes
// "E22.Man-Made_Object". 'E' or 'e' and digits; the byte after them becomes
// the '.', the spaces after it go; then trailing blanks go and every other
// run of blanks becomes one '_'. 0 when it is not a class text, which then
// stays unchanged.
int trobarPunt(ByteString& nomEnt);

// Whether the `n` bytes at `p`, each read as its ISO-8859-7 character, are an
// XML name without a ':' (a name start character, then name characters).
// The bytes up to 16 past them must be readable.
bool isXmlNameSlow(const char* p, std::size_t n);
inline bool isXmlName(const char* p, std::size_t n) {
  // Most names are ASCII letters, digits, '_', '-' and '.': then only the
  // first byte is left to look at.
  for (std::size_t i = 0; i < n; i += 16) {
    Group16 g = Group16::load(p + i);
    unsigned other = (g.belowOrHigh(0x2D) | g.eq('/') | g.inRange(0x3A, 6) | g.inRange(0x5B, 3) | g.eq('`') |
                      g.aboveAscii('z'))
                         .bits();
    if (n - i < 16) other &= (1u << (n - i)) - 1;
    if (other) return isXmlNameSlow(p, n);
  }
  return n > 0 && !(p[0] >= '0' && p[0] <= '9') && p[0] != '-' && p[0] != '.';
}

// The length of the `n` bytes at `p` without their trailing spaces, tabs and
// line ends.
inline std::size_t trimmedLength(const char* p, std::size_t n) {
  while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == '\t' || p[n - 1] == '\n')) n--;
  return n;
}
