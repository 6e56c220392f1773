#include "run.h"

#include <cstring>
#include <string>

#include "scanner.h"
#include "translator.h"

// Whether `tag` is exactly the literal `nom`. The length is known at compile
// time, so this is a length test and an inlined compare, with no strlen.
template <std::size_t N>
static bool es(const std::string& tag, const char (&nom)[N]) {
  return tag.size() == N - 1 && std::memcmp(tag.data(), nom, N - 1) == 0;
}

void convertir() {
  std::string tag;     // the last tag read
  std::string string;  // the current value: the identifier or text read last

  do llegirTag(tag);
  while (!es(tag, "CRMset"));
  escriureIniciDocument();

  llegirTag(tag);
  while (!es(tag, "/CRMset")) {
    if (es(tag, "CRM_Entity")) {
      llegirString(string);
    } else if (es(tag, "in_class")) {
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
