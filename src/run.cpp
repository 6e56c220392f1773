#include "run.h"

#include <cstdint>

#include "scanner.h"
#include "translator.h"

// The state a piece is converted from. The current value and `propietat`
// need not match: a piece starts with an entity block, whose identifier
// replaces the current value, and `propietat` is only read while `compProp`
// is set.
static bool estatNet(const Conversio& c) {
  return !c.compProp && !c.propCompt && !c.lastTagClass && !c.pilaEnts.numElems;
}

FinalConversio convertir(Conversio& c, bool desDelPrincipi) {
  c.fIn.rootFound = !desDelPrincipi;
  if (desDelPrincipi) {
    do llegirTag(c.fIn, c.tag);
    while (!esTag(c.tag, "CRMset"));
    c.fIn.rootFound = true;
    escriureIniciDocument(c);
  }
  for (;;) {
    if (c.fIn.limit != UINT64_MAX && estatNet(c) && nomesBlancsFins(c.fIn, c.fIn.limit) &&
        aturarAlLimit(c.fIn))
      return FinalConversio::AlLimit;
    llegirTag(c.fIn, c.tag);
    if (esTag(c.tag, "/CRMset")) break;
    if (esTag(c.tag, "CRM_Entity")) {
      c.entitats++;
      llegirString(c.fIn, c.string, true);
    } else if (esTag(c.tag, "in_class")) {
      c.compProp = 0;
      llegirEntitat(c);
    } else {
      llegirNomProp(c);
      c.lastTagClass = 0;
    }
  }
  escriureFiDocument(c);
  return FinalConversio::FiDocument;
}
