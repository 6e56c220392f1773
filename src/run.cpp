#include "run.h"

#include <cstdint>
#include <cstring>

#include "error.h"
#include "scanner.h"
#include "translator.h"
#include "xml_value.h"

// A UTF-8 input may start with a byte order mark (editors on Windows write
// one): it is no text before the root. Read as another encoding, its bytes
// are such text.
static void skipByteOrderMark(Entrada& fIn) {
  if (fIn.pos == fIn.len && !portarMes(fIn)) return;
  if (fIn.len - fIn.pos >= 3 && std::memcmp(fIn.buf + fIn.pos, "\xEF\xBB\xBF", 3) == 0) fIn.pos += 3;
}

static FinalConversio convertirElements(Conversio& c, bool desDelPrincipi) {
  c.fIn.rootFound = !desDelPrincipi;
  if (desDelPrincipi) {
    if (c.codec.input == Encoding::Utf8 && posicioAbsoluta(c.fIn) == 0) skipByteOrderMark(c.fIn);
    do readTag(c);
    while (!esTag(c.tag, "CRMset"));
    c.fIn.rootFound = true;
    escriureIniciDocument(c);
  }
  for (;;) {
    // The next piece's start, in the clean state with only blanks before it:
    // blanks that a view's end splits are followed, or the conversion would
    // read on through that piece instead of taking its result.
    if (c.fIn.limit != UINT64_MAX && estatNet(c) && blancsFinsSeguint(c.fIn, c.fIn.limit) &&
        aturarAlLimit(c.fIn))
      return FinalConversio::AlLimit;
    readTag(c);
    const TagInfo& t = c.tags.classify(c.tag, c.codec);
    bool afterIdentifier = c.afterIdentifier;
    c.afterIdentifier = false;
    if (t.kind == TagInfo::kRootEnd) {
      if (c.propCompt > 0 || c.pilaEnts.numElems > 0) errorA("Unexpected end tag /CRMset\n", c.tag.inici);
      break;
    }
    if (t.kind == TagInfo::kEntity) {
      if (c.propCompt > 0 || c.pilaEnts.numElems > 0) errorA("Unexpected tag CRM_Entity\n", c.tag.inici);
      c.entitats++;
      c.stringPlain = readText(c, c.string, true, IdentifierLook{});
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
  escriureFiDocument(c);
  return FinalConversio::FiDocument;
}

FinalConversio convertir(Conversio& c, bool desDelPrincipi) {
  try {
    return convertirElements(c, desDelPrincipi);
  } catch (const Fallada&) {
    // The output keeps what was read before the failure, the pending
    // property's start tag too.
    writePendingStart(c);
    throw;
  }
}
