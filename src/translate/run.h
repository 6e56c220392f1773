// The run loop: finds the root element and hands every element inside it to
// the translator, which hands its events to the writer `out`.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "scan/scanner.h"
#include "translate/fast_path.h"
#include "translate/translator.h"

enum class ConversionEnd {
  DocumentEnd,  // "/CRMset" was read and the document end written
  AtLimit,     // stopped at the next piece's start, which carries on from there
};

// Converts from the start of the input (root search and document start
// first), or, for a piece, from the tag loop right after the root's start
// tag. `Sink` is the output's writer (formats/rdf_sink.h); the pipeline
// instantiates this for each writer.
template <class Sink>
ConversionEnd convert(Conversion& c, Sink& out, bool fromStart);

// Whether a conversion that reached the next piece's start in the state the
// piece was converted from stops there: asked of the input's owner.
inline bool stopsAtLimit(InputView& fIn) { return fIn.stopAtLimit(fIn.ctx, fIn); }

// A UTF-8 input may start with a byte order mark (editors on Windows write
// one): it is no text before the root. Read as another encoding, its bytes
// are such text.
void skipByteOrderMark(InputView& fIn);

template <class Sink>
ConversionEnd convertElements(Conversion& c, Sink& out, bool fromStart) {
  c.fIn.rootFound = !fromStart;
  if (fromStart) {
    if (c.codec.input == Encoding::Utf8 && absoluteOffset(c.fIn) == 0) skipByteOrderMark(c.fIn);
    do llegirTag(c);
    while (!isTag(c.tag, "CRMset"));
    c.fIn.rootFound = true;
    out.documentStart();
  }
  for (;;) {
    // The next piece's start, in the clean state with only blanks before it:
    // blanks that a view's end splits are followed, or the conversion would
    // read on through that piece instead of taking its result.
    if (c.fIn.limit != UINT64_MAX && isCleanState(c) && blanksUpToFollowing(c.fIn, c.fIn.limit) &&
        stopsAtLimit(c.fIn))
      return ConversionEnd::AtLimit;
    if constexpr (Sink::kTakesFastPath) {
      if (c.fast && takeFastElements(c)) continue;
    }
    llegirTag(c);
    c.loopTurns++;
    const TagInfo& t = c.tags.classify(c.tag, c.codec);
    bool afterIdentifier = c.afterIdentifier;
    c.afterIdentifier = false;
    if (t.kind == TagInfo::kRootEnd) {
      if (c.propCompt > 0 || c.pilaEnts.numElems > 0) errorAt("Unexpected end tag /CRMset\n", c.tag.inputOffset);
      break;
    }
    if (t.kind == TagInfo::kEntity) {
      if (c.propCompt > 0 || c.pilaEnts.numElems > 0) errorAt("Unexpected tag CRM_Entity\n", c.tag.inputOffset);
      c.entities++;
      c.stringPlain = llegirString(c, c.string, true, IdentifierLook{});
      c.afterIdentifier = true;
    } else if (t.kind == TagInfo::kClass) {
      c.afterIdentifier = afterIdentifier;
      llegirEntitat(c, out);
      c.afterIdentifier = false;
    } else {
      llegirNomProp(c, t, out);
      c.lastTagClass = 0;
    }
  }
  out.documentEnd();
  return ConversionEnd::DocumentEnd;
}

template <class Sink>
ConversionEnd convert(Conversion& c, Sink& out, bool fromStart) {
  try {
    return convertElements(c, out, fromStart);
  } catch (const Failure&) {
    // The output keeps what was read before the failure, the pending
    // property's start tag too.
    writePendingStart(c, out);
    throw;
  }
}
