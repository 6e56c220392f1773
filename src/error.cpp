/*
 * Builds a failure's text, throws it as a Fallada, or prints one: what is thrown reaches standard
 * error only once a catcher hands it to informar, whose text is written as it stands.
 */
#include "error.h"

#include <cstdio>

#include "platform.h"

Fallada fallada(const char* miss, int sistema) {
  // Taken first: building the text may itself change errno.
  const char* descripcio = sistema ? descripcioSistema() : nullptr;
  Fallada f{miss};
  if (descripcio) {
    f.miss += ": ";
    f.miss += descripcio;
    f.miss += "\n";
  }
  return f;
}

void error(const char* miss, int sistema) { throw fallada(miss, sistema); }

void errorA(const std::string& miss, std::uint64_t posicio) { throw Fallada{miss, posicio}; }

void informar(const Fallada& f) {
  std::fwrite(f.miss.data(), 1, f.miss.size(), stderr);
  std::fflush(stderr);
  esperarTecla();
}
