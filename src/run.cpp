#include "run.h"

#include <string>

#include "scanner.h"
#include "translator.h"

void convertir() {
  std::string tag;     // the last tag read
  std::string string;  // the current value: the identifier or text read last

  do llegirTag(tag);
  while (tag != "CRMset");
  escriureIniciDocument();

  llegirTag(tag);
  while (tag != "/CRMset") {
    if (tag == "CRM_Entity") {
      llegirString(string);
    } else if (tag == "in_class") {
      compProp = 0;
      escriureRes(llegirEntitat(string));
    } else {
      escriureRes(llegirNomProp(tag, string));
      lastTagClass = 0;
    }
    llegirTag(tag);
  }
  escriureFiDocument();
}
