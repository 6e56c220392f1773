#include "translate/conversion_record.h"

#include "translate/fast_path.h"

void resetState(Conversion& c) {
  clearAll(c.pilaEnts);
  c.compProp = c.propCompt = c.lastTagClass = 0;
  c.afterIdentifier = c.emptyElementEnd = c.emptyElementText = false;
  c.propietat.n = 0;
  c.string.n = 0;
  c.stringPlain = false;
  c.tag.n = 0;
  c.entities = c.statements = 0;
  if (c.fast) c.fast->elements = 0;
  c.loopTurns = 0;
}

bool isCleanState(const Conversion& c) {
  // The current value and `propietat` need not match: a piece starts with an
  // entity block, whose identifier replaces the current value, and
  // `propietat` is only read while `compProp` is set.
  return !c.compProp && !c.propCompt && !c.lastTagClass && !c.pilaEnts.numElems && !c.afterIdentifier &&
         !c.emptyElementEnd;
}

