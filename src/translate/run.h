// The run loop: finds the root element and hands every element inside it to
// the translator.
#pragma once

#include "translate/translator.h"

enum class ConversionEnd {
  DocumentEnd,  // "/CRMset" was read and the document end written
  AtLimit,     // stopped at the next piece's start, which carries on from there
};

// Converts from the start of the input (root search and document start
// first), or, for a piece, from the tag loop right after the root's start tag.
ConversionEnd convert(Conversion& c, bool fromStart);

// Whether a conversion that reached the next piece's start in the state the
// piece was converted from stops there: asked of the input's owner.
inline bool stopsAtLimit(InputView& fIn) { return fIn.stopAtLimit(fIn.ctx, fIn); }
