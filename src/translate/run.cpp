#include "translate/run.h"

#include <cstdint>
#include <cstring>

#include "base/error.h"
#include "scan/scanner.h"
#include "translate/translator.h"
#include "formats/xml_value.h"

// A UTF-8 input may start with a byte order mark (editors on Windows write
// one): it is no text before the root. Read as another encoding, its bytes
// are such text.
static void skipByteOrderMark(InputView& fIn) {
  if (fIn.pos == fIn.len && !fetchMore(fIn)) return;
  if (fIn.len - fIn.pos >= 3 && std::memcmp(fIn.buf + fIn.pos, "\xEF\xBB\xBF", 3) == 0) fIn.pos += 3;
}

static ConversionEnd convertElements(Conversion& c, bool fromStart) {
  c.fIn.rootFound = !fromStart;
  if (fromStart) {
    if (c.codec.input == Encoding::Utf8 && absoluteOffset(c.fIn) == 0) skipByteOrderMark(c.fIn);
    do llegirTag(c);
    while (!isTag(c.tag, "CRMset"));
    c.fIn.rootFound = true;
    writeDocumentStart(c);
  }
  for (;;) {
    // The next piece's start, in the clean state with only blanks before it:
    // blanks that a view's end splits are followed, or the conversion would
    // read on through that piece instead of taking its result.
    if (c.fIn.limit != UINT64_MAX && isCleanState(c) && blanksUpToFollowing(c.fIn, c.fIn.limit) &&
        stopsAtLimit(c.fIn))
      return ConversionEnd::AtLimit;
    llegirTag(c);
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
      llegirEntitat(c);
      c.afterIdentifier = false;
    } else {
      llegirNomProp(c, t);
      c.lastTagClass = 0;
    }
  }
  writeDocumentEnd(c);
  return ConversionEnd::DocumentEnd;
}

ConversionEnd convert(Conversion& c, bool fromStart) {
  try {
    return convertElements(c, fromStart);
  } catch (const Failure&) {
    // The output keeps what was read before the failure, the pending
    // property's start tag too.
    writePendingStart(c);
    throw;
  }
}
