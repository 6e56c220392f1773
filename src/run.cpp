#include "run.h"

#include <cstdint>

#include "error.h"
#include "scanner.h"
#include "translator.h"

static FinalConversio convertirElements(Conversio& c, bool desDelPrincipi) {
  c.fIn.rootFound = !desDelPrincipi;
  if (desDelPrincipi) {
    do readTag(c);
    while (!esTag(c.tag, "CRMset"));
    c.fIn.rootFound = true;
    escriureIniciDocument(c);
  }
  for (;;) {
    if (c.fIn.limit != UINT64_MAX && estatNet(c) && nomesBlancsFins(c.fIn, c.fIn.limit) &&
        aturarAlLimit(c.fIn))
      return FinalConversio::AlLimit;
    readTag(c);
    bool afterIdentifier = c.afterIdentifier;
    c.afterIdentifier = false;
    if (esTag(c.tag, "/CRMset")) {
      if (c.propCompt > 0 || c.pilaEnts.numElems > 0) errorA("Unexpected end tag /CRMset\n", c.tag.inici);
      break;
    }
    if (esTag(c.tag, "CRM_Entity")) {
      if (c.propCompt > 0 || c.pilaEnts.numElems > 0) errorA("Unexpected tag CRM_Entity\n", c.tag.inici);
      c.entitats++;
      readText(c, c.string, true);
      c.afterIdentifier = true;
    } else if (esTag(c.tag, "in_class")) {
      c.afterIdentifier = afterIdentifier;
      llegirEntitat(c);
      c.afterIdentifier = false;
    } else {
      llegirNomProp(c);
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
