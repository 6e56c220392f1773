#include "writer.h"

#include <algorithm>
#include <cstring>

#include "error.h"

void obrirEscriptor(Escriptor& e, const DestiSortida& desti, std::size_t midaBloc) {
  e.desti = desti;
  e.buf.assign(std::max<std::size_t>(midaBloc, 4), '\0');
  e.len = 0;
  e.obert = true;
}

static void escriureBytes(Escriptor& e, const char* p, std::size_t n) {
  if (n > 0 && !e.desti.escriure(e.desti.ctx, p, n)) {
    Fallada f;
    try {
      error("Error writing output file " + e.desti.nom + "\n", 1);
    } catch (Fallada& g) {
      f = g;
    }
    e.obert = false;  // nothing more is to be written on the way out
    e.desti.tancar(e.desti.ctx);
    throw f;
  }
}

// Makes room by writing all but the last three bytes.
static void abocar(Escriptor& e) {
  std::size_t k = e.len - 3;
  escriureBytes(e, e.buf.data(), k);
  std::memmove(e.buf.data(), e.buf.data() + k, e.len - k);
  e.len -= k;
}

void escriure(Escriptor& e, const char* p, std::size_t n) {
  while (n > 0) {
    if (e.len == e.buf.size()) abocar(e);
    std::size_t k = std::min(n, e.buf.size() - e.len);
    std::memcpy(e.buf.data() + e.len, p, k);
    e.len += k;
    p += k;
    n -= k;
  }
}

void tancarEscriptor(Escriptor& e) {
  escriureBytes(e, e.buf.data(), e.len);
  e.len = 0;
  e.obert = false;
  if (!e.desti.tancar(e.desti.ctx)) error("Error closing output file " + e.desti.nom + "\n", 1);
}

void abocarPendent(Escriptor& e) {
  if (!e.obert) return;
  if (e.len) e.desti.escriure(e.desti.ctx, e.buf.data(), e.len);
  e.len = 0;
}
