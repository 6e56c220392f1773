#include "error.h"

#include <cstdio>
#include <cstdlib>

#include "platform.h"
#include "translator.h"

void error(const char* miss, int sistema) {
  // Taken first: writing the message may itself change errno.
  const char* descripcio = sistema ? descripcioSistema() : nullptr;
  std::fputs(miss, stderr);
  if (descripcio) {
    std::fputs(": ", stderr);
    std::fputs(descripcio, stderr);
    std::fputs("\n", stderr);
  }
  std::fflush(stderr);
  abocarSortidaPendent();
  esperarTecla();
  std::exit(1);
}
