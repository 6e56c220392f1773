#include "run.h"

#include "scanner.h"
#include "translator.h"

void convertir() {
  Cadena tag;     // the last tag read
  Cadena string;  // the current value: the identifier or text read last

  do llegirTag(tag);
  while (!esTag(tag, "CRMset"));
  escriureIniciDocument();

  llegirTag(tag);
  while (!esTag(tag, "/CRMset")) {
    if (esTag(tag, "CRM_Entity")) {
      llegirString(string);
    } else if (esTag(tag, "in_class")) {
      compProp = 0;
      llegirEntitat(string);
    } else {
      llegirNomProp(tag, string);
      lastTagClass = 0;
    }
    llegirTag(tag);
  }
  escriureFiDocument();
}
