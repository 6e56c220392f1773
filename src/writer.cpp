#include "writer.h"

#include <algorithm>
#include <cstring>

#include "error.h"

void obrirEscriptor(Escriptor& e, const DestiSortida& desti, std::size_t midaBloc) {
  e.desti = desti;
  e.midaBloc = std::max<std::size_t>(midaBloc, 4);
  e.peces.clear();
  e.primer = e.retingut = 0;
  e.obert = true;
}

// Writes the first `k` bytes held, in one call. False on a failure.
static bool escriureHeld(Escriptor& e, std::size_t k) {
  constexpr std::size_t kMaxPeces = 64;
  const char* p[kMaxPeces];
  std::size_t mida[kMaxPeces];
  while (k > 0) {
    std::size_t n = 0, total = 0, des = e.primer;
    for (auto it = e.peces.begin(); it != e.peces.end() && total < k && n < kMaxPeces; ++it, des = 0) {
      std::size_t m = std::min(it->n - des, k - total);
      p[n] = it->v.data() + des;
      mida[n++] = m;
      total += m;
    }
    if (!e.desti.escriure(e.desti.ctx, p, mida, n)) return false;
    k -= total;
    e.retingut -= total;
    // Drops what was written.
    while (total > 0) {
      Peca& f = e.peces.front();
      std::size_t m = std::min(f.n - e.primer, total);
      e.primer += m;
      total -= m;
      if (e.primer == f.n) {
        e.buides.push_back(std::move(f));
        e.peces.pop_front();
        e.primer = 0;
      }
    }
  }
  return true;
}

static void escriureBytes(Escriptor& e, std::size_t k) {
  if (!escriureHeld(e, k)) {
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

void escriure(Escriptor& e, Peca&& p) {
  if (p.n == 0) {
    e.buides.push_back(std::move(p));
    return;
  }
  e.retingut += p.n;
  e.peces.push_back(std::move(p));
  // A full block is written when one more byte comes, all but its last three.
  while (e.retingut > e.midaBloc) escriureBytes(e, e.midaBloc - 3);
}

void tancarEscriptor(Escriptor& e) {
  escriureBytes(e, e.retingut);
  e.obert = false;
  if (!e.desti.tancar(e.desti.ctx)) error("Error closing output file " + e.desti.nom + "\n", 1);
}

void abocarPendent(Escriptor& e) {
  if (!e.obert) return;
  escriureHeld(e, e.retingut);
}
