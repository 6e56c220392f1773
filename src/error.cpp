#include "error.h"

#include <cstdio>

#include "platform.h"

void error(const char* miss, int sistema) {
  Fallada f{miss};
  if (sistema) {
    // Taken first: building the text may itself change errno.
    const char* descripcio = descripcioSistema();
    f.miss += ": ";
    f.miss += descripcio;
    f.miss += "\n";
  }
  throw f;
}

void informar(const Fallada& f) {
  std::fwrite(f.miss.data(), 1, f.miss.size(), stderr);
  std::fflush(stderr);
  esperarTecla();
}
