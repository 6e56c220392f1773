// Class and property names: the class text's normalisation and the test that
// a name can stand as an XML element name.
#pragma once

#include <cstddef>

#include "cadena.h"

// Normalises a class text in place: "E22 Man-Made Object" becomes
// "E22.Man-Made_Object". 'E' or 'e' and digits; the byte after them becomes
// the '.', the spaces after it go; then trailing blanks go and every other
// run of blanks becomes one '_'. 0 when it is not a class text, which then
// stays unchanged.
int trobarPunt(Cadena& nomEnt);

// Whether the `n` bytes at `p`, each read as its ISO-8859-7 character, are an
// XML name without a ':' (a name start character, then name characters).
bool esNomXml(const char* p, std::size_t n);

// The length of `s` without its trailing spaces, tabs and line ends.
std::size_t senseBlancsFinals(const char* p, std::size_t n);
