#include "config.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "error.h"
#include "platform.h"

// A positive decimal integer, digits only, that fits in 63 bits.
static bool enterPositiu(const char* s, std::uint64_t& valor) {
  if (!*s) return false;
  std::uint64_t v = 0;
  for (; *s; s++) {
    if (*s < '0' || *s > '9') return false;
    if (v > (UINT64_MAX / 2 - 9) / 10) return false;
    v = v * 10 + static_cast<std::uint64_t>(*s - '0');
  }
  if (v == 0) return false;
  valor = v;
  return true;
}

static bool llegirVariable(const char* nom, std::uint64_t& valor) {
  const char* s = std::getenv(nom);
  if (!s) return false;
  if (!enterPositiu(s, valor))
    error(std::string(nom) + " must be a positive integer, not \"" + s + "\"\n", 0);
  return true;
}

Configuracio llegirConfiguracio() {
  Configuracio cfg;
  std::uint64_t v;
  if (llegirVariable("CRMSET2RDF_THREADS", v))
    cfg.treballadors = static_cast<int>(std::min<std::uint64_t>(v, kMaxTreballadors));
  else
    cfg.treballadors = std::min(nuclisDisponibles(), kTreballadorsPerDefecte);
  // One worker has one reader thread: small blocks, which the kernel copies
  // into while they are still in the cache. Several workers read their own
  // pieces: larger blocks, fewer reads and fewer turns of the lock.
  cfg.midaBlocEntrada = cfg.treballadors >= 2 ? kMidaBlocEntrada : kMidaBlocEntrada / 4;
  if (llegirVariable("CRMSET2RDF_PIECE", v))
    cfg.midaTros = static_cast<std::size_t>(std::min<std::uint64_t>(v, SIZE_MAX / 4));
  return cfg;
}
