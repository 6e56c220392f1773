#include "reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <new>
#include <vector>

#include "pipeline.h"

std::shared_ptr<Bloc> blocBuit(std::uint64_t inici) {
  auto b = std::make_shared<Bloc>();
  b->dades.reset(new char[kMargeBloc]());
  b->inici = inici;
  return b;
}

namespace {

// A block whose storage goes back to the store when it is released.
std::shared_ptr<Bloc> blocNou(MagatzemBlocs& mg) {
  std::unique_ptr<char[]> dades;
  {
    std::lock_guard<std::mutex> l(mg.m);
    if (!mg.lliures.empty()) {
      dades = std::move(mg.lliures.back());
      mg.lliures.pop_back();
    }
  }
  if (!dades) dades.reset(new char[mg.mida]);
  std::shared_ptr<Bloc> b(new Bloc, [&mg](Bloc* v) {
    {
      std::lock_guard<std::mutex> l(mg.m);
      if (mg.lliures.size() < mg.maxLliures) mg.lliures.push_back(std::move(v->dades));
    }
    delete v;
  });
  b->dades = std::move(dades);
  return b;
}

bool esIniciEntitat(const char* p) { return std::memcmp(p, kIniciEntitat, kMidaIniciEntitat) == 0; }

// Appends to `inicis` the starts found in `b`, and returns how many of its
// last bytes must stay unpublished: they may begin a start tag that the next
// block completes, and a conversion must not read past a start before it is
// known as one.
std::size_t tallar(Tallador& t, const Bloc& b, std::vector<std::uint64_t>& inicis) {
  const char* d = b.dades.get();
  std::size_t n = b.omplert;
  std::uint64_t base = b.inici;
  constexpr std::size_t K = kMidaIniciEntitat;

  // Straddling: the kept bytes and the first bytes of the block.
  static_assert(sizeof t.cua == K - 1, "the kept bytes are one short of a start tag");
  char pont[2 * (K - 1)];
  std::size_t cap = std::min(n, K - 1);
  std::memcpy(pont, t.cua, t.nCua);
  std::memcpy(pont + t.nCua, d, cap);
  for (std::size_t i = 0; i < t.nCua && i + K <= t.nCua + cap; i++) {
    std::uint64_t on = base - t.nCua + i;
    if (on >= t.cercaDes && esIniciEntitat(pont + i)) {
      inicis.push_back(on);
      t.cercaDes = on + t.midaTros;
    }
  }
  // Inside the block, from the nominal cut on.
  while (t.cercaDes < base + n) {
    std::size_t des = t.cercaDes > base ? static_cast<std::size_t>(t.cercaDes - base) : 0;
    if (n - des < K) break;
    const char* p = static_cast<const char*>(std::memchr(d + des, '<', n - des - K + 1));
    if (!p) break;
    std::uint64_t on = base + static_cast<std::uint64_t>(p - d);
    if (esIniciEntitat(p)) {
      inicis.push_back(on);
      t.cercaDes = on + t.midaTros;
    } else {
      t.cercaDes = on + 1;
    }
  }
  // The last bytes of the input so far, for the next block.
  char darrers[2 * (K - 1)];
  std::size_t nd;
  if (n >= K - 1) {
    std::memcpy(darrers, d + n - (K - 1), K - 1);
    nd = K - 1;
  } else {
    std::memcpy(darrers, t.cua, t.nCua);
    std::memcpy(darrers + t.nCua, d, n);
    nd = t.nCua + n;
    if (nd > K - 1) {
      std::memmove(darrers, darrers + (nd - (K - 1)), K - 1);
      nd = K - 1;
    }
  }
  std::memcpy(t.cua, darrers, nd);
  t.nCua = nd;
  // Held back: the longest end that begins a start tag at or after the cut.
  std::uint64_t fi = base + n;
  for (std::size_t h = nd; h > 0; h--) {
    if (fi - h >= t.cercaDes && std::memcmp(darrers + nd - h, kIniciEntitat, h) == 0) return h;
  }
  return 0;
}

// A new piece starts at `inici`; the one before now has its end, and is
// queued unless a conversion has already gone through it. Under the lock.
// Under the lock: the input ends in the last piece, which now has its end.
void cuaDarrerTros(Canal& c) {
  Tros& t = *c.darrerTros;
  if (t.estat == Tros::Pendent && !t.descartat) {
    t.estat = Tros::EnCua;
    c.cua.push_back(c.darrerTros);
    c.perTreballar.notify_one();
  }
}

void registrarTros(Canal& c, std::uint64_t inici, const std::shared_ptr<Bloc>& bloc) {
  if (c.trossosOberts >= c.maxTrossos) return;  // enough in flight: this start stays inside a piece
  auto t = std::make_shared<Tros>();
  t->inici = inici;
  t->bloc = bloc;
  Tros& anterior = *c.darrerTros;
  anterior.seguent = t;
  if (anterior.estat == Tros::Pendent && !anterior.descartat) {
    anterior.estat = Tros::EnCua;
    c.cua.push_back(c.darrerTros);
    c.perTreballar.notify_one();
  }
  c.darrerTros = t;
  c.trossosOberts++;
}

}  // namespace

namespace {

// Reads one block at `offset`: a file that can be read at offsets, to the
// block's end or the input's; anything else, what one read gives. `err` is
// set when a failure ended it, after the bytes counted or with none.
long llegirBloc(Canal& c, char* buf, std::size_t cap, std::uint64_t offset, bool sencer, int& err) {
  std::size_t total = 0;
  for (;;) {
    long r = c.font.llegir(c.font.ctx, buf + total, cap - total, offset + total);
    if (r < 0) {
      err = errno ? errno : EIO;
      return total ? static_cast<long>(total) : -1;
    }
    total += static_cast<std::size_t>(r);
    if (r == 0 || !sencer || total == cap) return static_cast<long>(total);
  }
}

}  // namespace

void llegirEntrada(Lectura& lr) {
  Canal& c = *lr.canal;
  const std::size_t cap = c.cfg.midaBlocEntrada;
  // Read at offsets, each block is filled whole: one that is not is the last.
  const bool sencer = !c.font.potBlocar;
  std::vector<std::uint64_t> inicis;
  std::uint64_t fiDemanat = 0;  // the end of the last block asked for
  for (;;) {
    std::uint64_t offset;
    {
      std::unique_lock<std::mutex> l(c.m);
      while (!c.aturar && fiDemanat >= c.posicioViva + c.avancMax) {
        c.lectorEsperant = true;
        c.despertarLector = c.llegit + 2 * cap;  // room for a few blocks
        c.perLlegir.wait(l);
      }
      if (c.aturar) break;
      offset = c.llegit;
      fiDemanat = offset + cap;
    }
    std::shared_ptr<Bloc> b;
    long n;
    int err = 0;
    bool senseMemoria = false;
    try {
      b = blocNou(c.magatzem);
      b->inici = offset;
      n = llegirBloc(c, b->dades.get(), cap, offset, sencer, err);
    } catch (const std::bad_alloc&) {
      n = -1;
      senseMemoria = true;
    }
    if (n > 0) {
      b->omplert = static_cast<std::size_t>(n);
      std::memset(b->dades.get() + n, 0, kMargeBloc);
    }
    std::unique_lock<std::mutex> l(c.m);
    if (c.aturar) break;
    if (n > 0) {
      std::size_t retingut = 0;
      inicis.clear();
      if (lr.tallant) retingut = tallar(lr.tall, *b, inicis);
      lr.darrer->seguent = b;
      lr.darrer = b;
      lr.recents.push_back(b);
      lr.bytesRecents += b->omplert;
      while (lr.bytesRecents - lr.recents.front()->omplert >= kMidaIniciEntitat) {
        lr.bytesRecents -= lr.recents.front()->omplert;
        lr.recents.pop_front();
      }
      c.llegit = offset + static_cast<std::uint64_t>(n);
      for (std::uint64_t inici : inicis) {
        for (const auto& r : lr.recents)
          if (inici >= r->inici && inici < r->inici + r->omplert) registrarTros(c, inici, r);
      }
      c.publicat = std::max(c.publicat, c.llegit - retingut);
    }
    bool fi = n <= 0 || err || (sencer && static_cast<std::size_t>(n) < cap);
    if (fi) {
      c.fi = true;
      c.errLectura = err;
      c.senseMemoria = senseMemoria;
      c.publicat = c.llegit;
      cuaDarrerTros(c);
    }
    if (c.esperantDades) c.perDades.notify_all();
    if (fi) break;
  }
  std::lock_guard<std::mutex> l(c.m);
  c.lectorAcabat = true;
}

void tallarDirecte(Canal& c) {
  // The pieces' own conversions read their bytes themselves; this thread only
  // looks, right after each nominal cut, for the start tag that begins the
  // next piece.
  constexpr std::size_t K = kMidaIniciEntitat;
  // An entity block is usually short: a small first look finds most starts.
  constexpr std::size_t kPrimeraSonda = 4 * 1024;
  constexpr std::size_t kMidaSonda = 64 * 1024;
  std::unique_ptr<char[]> buf(new char[kMidaSonda]);
  std::uint64_t cerca = c.cfg.midaTros;
  bool hiHa = true;
  while (hiHa) {
    std::uint64_t off = cerca;
    bool trobat = false;
    std::uint64_t on = 0;
    std::size_t sonda = kPrimeraSonda;
    for (;;) {
      {
        std::unique_lock<std::mutex> l(c.m);
        while (!c.aturar && off >= c.posicioViva + c.avancMax) {
          c.lectorEsperant = true;
          c.despertarLector = off + 1;
          c.perLlegir.wait(l);
        }
        if (c.aturar) {
          hiHa = false;
          break;
        }
      }
      long n = c.font.llegir(c.font.ctx, buf.get(), sonda, off);
      if (n < static_cast<long>(K)) {
        // The end of the input, or a failure that the conversion reading
        // there meets itself: no more pieces.
        hiHa = false;
        break;
      }
      const char* d = buf.get();
      std::size_t m = static_cast<std::size_t>(n);
      for (std::size_t i = 0; i + K <= m;) {
        const char* p = static_cast<const char*>(std::memchr(d + i, '<', m - K + 1 - i));
        if (!p) break;
        if (std::memcmp(p, kIniciEntitat, K) == 0) {
          on = off + static_cast<std::uint64_t>(p - d);
          trobat = true;
          break;
        }
        i = static_cast<std::size_t>(p - d) + 1;
      }
      if (trobat) break;
      off += m - (K - 1);  // a start tag may straddle two reads
      sonda = kMidaSonda;
    }
    std::lock_guard<std::mutex> l(c.m);
    if (trobat) {
      registrarTros(c, on, nullptr);
      cerca = on + c.cfg.midaTros;
    } else if (!c.aturar) {
      cuaDarrerTros(c);
    }
  }
  std::lock_guard<std::mutex> l(c.m);
  c.lectorAcabat = true;
}
