// A whole conversion with its input and output in memory, for the unit test
// and the fuzz target: the input is read at offsets, as a regular file, and
// the output may be given a limit, like a disk that fills up.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "error.h"
#include "pipeline.h"
#include "reader.h"
#include "writer.h"

namespace memoria {

struct Font {
  const char* data;
  std::size_t size;
};

// Read at offsets, maybe by several threads at once.
inline long llegir(void* ctx, char* buf, std::size_t n, std::uint64_t offset) {
  const Font& f = *static_cast<const Font*>(ctx);
  std::size_t k = offset >= f.size ? 0 : std::min<std::size_t>(n, f.size - static_cast<std::size_t>(offset));
  if (k) std::memcpy(buf, f.data + offset, k);
  return static_cast<long>(k);
}

struct Desti {
  std::string bytes;
  std::size_t limit = SIZE_MAX;
  int tancaments = 0;
  bool escritTancat = false;  // written after it was closed
};

// A write takes what still fits, and fails when that is not all of it.
inline bool escriure(void* ctx, const char* const* p, const std::size_t* mida, std::size_t n) {
  Desti* d = static_cast<Desti*>(ctx);
  if (d->tancaments) d->escritTancat = true;
  for (std::size_t i = 0; i < n; i++) {
    std::size_t k = std::min(mida[i], d->limit - d->bytes.size());
    d->bytes.append(p[i], k);
    if (k < mida[i]) {
      errno = ENOSPC;
      return false;
    }
  }
  return true;
}

inline bool tancar(void* ctx) {
  static_cast<Desti*>(ctx)->tancaments++;
  return true;
}

struct Resultat {
  std::string bytes;  // what reached the output
  bool fallat = false;
  std::string miss;   // the report when it failed
  int tancaments = 0;
  bool escritTancat = false;
};

// As the program runs it: the output is closed after a complete run.
inline Resultat convertir(const char* data, std::size_t size, const Configuracio& cfg,
                          std::size_t limit = SIZE_MAX) {
  Font font{data, size};
  Desti desti;
  desti.limit = limit;
  Escriptor w;
  obrirEscriptor(w, DestiSortida{escriure, tancar, &desti, "out.rdf"}, cfg.outputBlock);
  ::Resultat r = executarConversio(cfg, FontEntrada{llegir, &font, "in.crm", false}, w);
  Resultat s;
  s.fallat = r.fallat;
  s.miss = r.miss;
  if (!r.fallat) {
    try {
      tancarEscriptor(w);
    } catch (const Fallada& f) {
      s.fallat = true;
      s.miss = f.miss;
    }
  }
  s.bytes.swap(desti.bytes);
  s.tancaments = desti.tancaments;
  s.escritTancat = desti.escritTancat;
  return s;
}

}  // namespace memoria
