// The run loop: finds the root element and hands every element inside it to
// the translator.
#pragma once

#include "translator.h"

enum class FinalConversio {
  FiDocument,  // "/CRMset" was read and the document end written
  AlLimit,     // stopped at the next piece's start, which carries on from there
};

// Converts from the start of the input (root search and document start
// first), or, for a piece, from the tag loop right after the root's start tag.
FinalConversio convertir(Conversio& c, bool desDelPrincipi);

// Whether a conversion that reached the next piece's start in the state the
// piece was converted from stops there: asked of the input's owner.
inline bool aturarAlLimit(Entrada& fIn) { return fIn.stopAtLimit(fIn.ctx, fIn); }
