#include "writer.h"

#include <algorithm>
#include <cstring>

#include "error.h"

void obrirEscriptor(Escriptor& e, const DestiSortida& desti, std::size_t midaBloc) {
  e.desti = desti;
  e.midaBloc = std::max<std::size_t>(midaBloc, kRetractionWidth + 1);
  e.peces.clear();
  e.primer = e.retingut = 0;
  e.obert = true;
}

// Drops the first `k` bytes held, which were written.
static void treure(Escriptor& e, std::size_t k) {
  e.retingut -= k;
  while (k > 0) {
    Peca& f = e.peces.front();
    std::size_t m = std::min(f.n - e.primer, k);
    e.primer += m;
    k -= m;
    if (e.primer == f.n) {
      e.buides.push_back(std::move(f));
      e.peces.pop_front();
      e.primer = 0;
    }
  }
}

// Writes the first `k` bytes held, in one call whatever the pieces they lie
// in, so that what a failing output takes does not depend on how the output
// was cut. False on a failure.
static bool escriureHeld(Escriptor& e, std::size_t k) {
  if (k == 0) return true;
  constexpr std::size_t kMaxPeces = 64;
  const char* p[kMaxPeces];
  std::size_t mida[kMaxPeces];
  std::size_t n = 0, total = 0, des = e.primer;
  for (auto it = e.peces.begin(); it != e.peces.end() && total < k && n < kMaxPeces; ++it, des = 0) {
    std::size_t m = std::min(it->n - des, k - total);
    p[n] = it->v.data() + des;
    mida[n++] = m;
    total += m;
  }
  if (total < k) {
    // Too many small pieces: joined first.
    e.unio.resize(k);
    std::size_t fet = 0;
    des = e.primer;
    for (auto it = e.peces.begin(); fet < k; ++it, des = 0) {
      std::size_t m = std::min(it->n - des, k - fet);
      std::memcpy(e.unio.data() + fet, it->v.data() + des, m);
      fet += m;
    }
    p[0] = e.unio.data();
    mida[0] = k;
    n = 1;
  }
  if (!e.desti.escriure(e.desti.ctx, p, mida, n)) return false;
  treure(e, k);
  return true;
}

static void escriureBytes(Escriptor& e, std::size_t k) {
  if (!escriureHeld(e, k)) {
    // The report is made before the close, which may change errno.
    Fallada f = fallada(("Error writing output file " + e.desti.nom + "\n").c_str(), 1);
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
  // A full block is written when one more byte comes, all but its last kRetractionWidth.
  while (e.retingut > e.midaBloc) escriureBytes(e, e.midaBloc - kRetractionWidth);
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
