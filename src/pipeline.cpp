#include "pipeline.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "error.h"
#include "platform.h"
#include "run.h"
#include "scanner.h"
#include "translator.h"

namespace {

// Unwinds a conversion whose piece was thrown away, or the whole pipeline
// when it stops.
struct Descartat {};

// The confirmed conversion's output handed over and not yet taken by the
// writer: the writer is woken once there is a block's worth, and the
// conversion waits only when the writer is well behind.
constexpr std::size_t kDespertar = 256 * 1024;
constexpr std::size_t kMaxPendent = 1024 * 1024;

// Output buffers kept for reuse.
constexpr std::size_t kMaxBuffersLliures = 8;

// Under the lock: the start of the piece after the one being read.
void actualitzarLimit(Entrada& e) {
  const Tros* s = e.actual->seguent.get();
  e.limit = s ? s->inici : UINT64_MAX;
}

// Under the lock: the confirmed conversion goes on through the next piece,
// whose own conversion is thrown away.
void passarTros(Canal& c, Entrada& e) {
  e.actual = e.actual->seguent;
  e.actual->descartat = true;
  c.trossosOberts--;
  c.perDecisio.notify_all();
  actualitzarLimit(e);
}

// Under the lock: the confirmed conversion reads at `posicio` now. A waiting
// reader is woken only once it has the room it waits for.
void avancarViu(Canal& c, std::uint64_t posicio) {
  c.posicioViva = posicio;
  if (c.lectorEsperant && c.despertarLector <= c.posicioViva + c.avancMax) {
    c.lectorEsperant = false;
    c.perLlegir.notify_all();
  }
}

}  // namespace

void fiInesperat(Entrada& e) {
  const char* what = e.rootFound ? "Unexpected end of input file " : "No <CRMset> root in input file ";
  errorA(what + e.canal->font.nom + "\n", posicioAbsoluta(e));
}

// Reads the next bytes itself, at their offset, into the conversion's own
// block; never past the next piece's start unless the conversion is the
// confirmed one.
static bool portarMesDirecte(Entrada& e) {
  Canal& c = *e.canal;
  Bloc& b = *e.bloc;
  std::uint64_t fi = b.inici + e.len;
  {
    std::unique_lock<std::mutex> l(c.m);
    for (;;) {
      if (c.aturar || e.propi->descartat) throw Descartat{};
      actualitzarLimit(e);
      if (e.propi->viu) {
        // Starts found after this conversion had gone past them.
        while (e.limit < fi) passarTros(c, e);
        avancarViu(c, fi);
      }
      if (fi < e.limit) break;
      if (e.propi->viu) passarTros(c, e);
      else c.perDecisio.wait(l);
    }
  }
  std::size_t cap = c.cfg.midaBlocEntrada;
  std::size_t voler = e.limit - fi < cap ? static_cast<std::size_t>(e.limit - fi) : cap;
  long n = c.font.llegir(c.font.ctx, b.dades.get(), voler, fi);
  if (n < 0) error("Error reading input file " + c.font.nom + "\n", 1);
  b.inici = fi;
  b.omplert = static_cast<std::size_t>(n);
  std::memset(b.dades.get() + n, 0, kMargeBloc);
  e.buf = b.dades.get();
  e.base = b.inici;
  e.pos = 0;
  e.len = b.omplert;
  return n > 0;
}

bool portarMes(Entrada& e) {
  Canal& c = *e.canal;
  if (c.directe) return portarMesDirecte(e);
  std::unique_lock<std::mutex> l(c.m);
  for (;;) {
    if (c.aturar || e.propi->descartat) throw Descartat{};
    actualitzarLimit(e);
    const Bloc& b = *e.bloc;
    std::uint64_t fiVista = b.inici + e.len;
    std::uint64_t visible = std::min<std::uint64_t>(b.inici + b.omplert, c.publicat);
    std::uint64_t fins = std::min(visible, e.limit);
    if (fins > fiVista) {
      e.len = static_cast<std::size_t>(fins - b.inici);
      return true;
    }
    if (fiVista == e.limit) {
      // At the next piece's start, in a state that did not stop there: only
      // the confirmed conversion goes on; a speculative one waits to learn
      // whether it is confirmed or thrown away.
      if (e.propi->viu) passarTros(c, e);
      else c.perDecisio.wait(l);
      continue;
    }
    if (e.len == b.omplert && b.seguent) {
      e.bloc = b.seguent;
      e.buf = e.bloc->dades.get();
      e.base = e.bloc->inici;
      e.pos = e.len = 0;
      if (e.propi->viu) avancarViu(c, e.bloc->inici);
      continue;
    }
    if (c.fi && e.len == b.omplert && !b.seguent) {
      if (c.senseMemoria) {
        l.unlock();
        throw std::bad_alloc();
      }
      if (c.errLectura) {
        int err = c.errLectura;
        l.unlock();
        errno = err;
        error("Error reading input file " + c.font.nom + "\n", 1);
      }
      return false;
    }
    c.esperantDades++;
    c.perDades.wait(l);
    c.esperantDades--;
  }
}

bool aturarAlLimit(Entrada& e) {
  Canal& c = *e.canal;
  std::lock_guard<std::mutex> l(c.m);
  // A piece whose end is not known yet has no worker: the confirmed
  // conversion takes it on itself.
  if (e.actual->seguent->estat == Tros::Pendent && e.propi->viu) {
    passarTros(c, e);
    return false;
  }
  return true;
}

// A buffer of the conversions' size, reused when one is free.
static Buffer bufferNou(Canal& c) {
  {
    std::lock_guard<std::mutex> l(c.m);
    if (!c.buffersLliures.empty()) {
      Buffer v = std::move(c.buffersLliures.back());
      c.buffersLliures.pop_back();
      return v;
    }
  }
  return bufferDe(c.cfg.midaFragments);
}

void lliurarSortida(Sortida& o) {
  Canal& c = *o.canal;
  Tros& t = *o.propi;
  std::unique_lock<std::mutex> l(c.m);
  if (c.aturar || t.descartat) throw Descartat{};
  // The buffer to go on with, had before this one is handed over: a failed
  // allocation leaves the conversion's output as it was.
  Buffer nou;
  if (!c.buffersLliures.empty()) {
    nou = std::move(c.buffersLliures.back());
    c.buffersLliures.pop_back();
  } else {
    l.unlock();
    nou = bufferDe(c.cfg.midaFragments);
    l.lock();
    if (c.aturar || t.descartat) throw Descartat{};
  }
  std::size_t k = o.pos - 3;
  std::memcpy(nou.data(), o.buf.data() + k, 3);
  o.buf.swap(nou);
  o.pos = o.len = 3;
  t.bytesSortida += k;
  t.sortida.push_back(Peca{std::move(nou), k});
  // The writer is woken for a block's worth, not for every buffer.
  if (c.esperaCoordinador == &t && t.bytesSortida >= kDespertar) c.perCoordinar.notify_one();
  // The confirmed conversion keeps only so much output waiting to be written.
  while (t.viu && t.bytesSortida > kMaxPendent) {
    c.esperantSortida = true;
    c.perSortida.wait(l);
    if (c.aturar) throw Descartat{};
  }
}

namespace {

void treballar(void* arg) {
  Canal& c = *static_cast<Canal*>(arg);
  Conversio conv;
  conv.fIn.canal = &c;
  conv.fOut.canal = &c;
  std::shared_ptr<Bloc> propi;
  if (c.directe) {
    propi = std::make_shared<Bloc>();
    propi->dades.reset(new char[c.cfg.midaBlocEntrada + kMargeBloc]());
  }
  for (;;) {
    std::shared_ptr<Tros> t;
    {
      std::unique_lock<std::mutex> l(c.m);
      c.perTreballar.wait(l, [&] { return c.aturar || !c.cua.empty(); });
      if (c.aturar) return;
      t = std::move(c.cua.front());
      c.cua.pop_front();
      if (t->descartat) continue;
      t->estat = Tros::Convertint;
      if (propi) {
        propi->inici = t->inici;
        propi->omplert = 0;
        conv.fIn.bloc = propi;
      } else {
        conv.fIn.bloc = std::move(t->bloc);  // the piece no longer holds the input from there on
      }
      conv.fIn.propi = conv.fIn.actual = t;
      actualitzarLimit(conv.fIn);
    }
    conv.fIn.buf = conv.fIn.bloc->dades.get();
    conv.fIn.base = conv.fIn.bloc->inici;
    conv.fIn.pos = conv.fIn.len = static_cast<std::size_t>(t->inici - conv.fIn.bloc->inici);
    conv.fOut.propi = t.get();
    conv.fOut.pos = conv.fOut.len = 0;
    bool descartat = false;
    Tros::Final final = Tros::Fallat;
    std::string miss;
    std::uint64_t posicio = kSensePosicio;
    Peca darrer;
    try {
      if (conv.fOut.buf.size() != c.cfg.midaFragments) conv.fOut.buf = bufferNou(c);
      reiniciarEstat(conv);
      final = convertir(conv, t->primer) == FinalConversio::FiDocument ? Tros::FiDocument : Tros::AlLimit;
    } catch (Fallada& f) {
      miss = std::move(f.miss);
      posicio = f.posicio;
    } catch (const std::bad_alloc&) {
      miss = "Not enough memory\n";
    } catch (const Descartat&) {
      descartat = true;
    }
    // All that was written, also the bytes a retraction left behind a failure.
    darrer.v.swap(conv.fOut.buf);
    darrer.n = std::min(darrer.v.size(), conv.fOut.len);
    conv.fOut.pos = conv.fOut.len = 0;

    std::lock_guard<std::mutex> l(c.m);
    if (!descartat && !t->descartat && !c.aturar) {
      t->final = final;
      t->miss = std::move(miss);
      t->posicio = posicio;
      t->entitats = conv.entitats;
      t->enunciats = conv.enunciats;
      if (final == Tros::AlLimit) t->despres = conv.fIn.actual->seguent;
      t->bytesSortida += darrer.n;
      t->sortida.push_back(std::move(darrer));
    }
    t->estat = Tros::Fet;
    if (c.esperaCoordinador == t.get()) c.perCoordinar.notify_one();
    conv.fIn.bloc.reset();
    conv.fIn.propi.reset();
    conv.fIn.actual.reset();
  }
}

// Writes the confirmed output in input order, following the confirmed
// conversion from piece to piece. A failed write ends it through `error`.
Resultat coordinar(Canal& c, Escriptor& w, std::shared_ptr<Tros> t) {
  std::deque<Peca> trossos;
  Resultat fet0;  // the counts of the confirmed pieces so far
  for (;;) {
    bool fet;
    {
      std::unique_lock<std::mutex> l(c.m);
      while (t->sortida.empty() && t->estat != Tros::Fet) {
        c.esperaCoordinador = t.get();
        c.perCoordinar.wait(l);
        c.esperaCoordinador = nullptr;
      }
      trossos.swap(t->sortida);
      t->bytesSortida = 0;
      fet = t->estat == Tros::Fet;
      if (c.esperantSortida) {
        c.esperantSortida = false;
        c.perSortida.notify_all();
      }
    }
    for (auto& b : trossos) escriure(w, std::move(b));
    trossos.clear();
    if (!w.buides.empty()) {
      std::lock_guard<std::mutex> l(c.m);
      for (auto& b : w.buides)
        if (b.v.size() == c.cfg.midaFragments && c.buffersLliures.size() < kMaxBuffersLliures)
          c.buffersLliures.push_back(std::move(b.v));
      w.buides.clear();
    }
    if (!fet) continue;
    fet0.entitats += t->entitats;
    fet0.enunciats += t->enunciats;
    if (t->final == Tros::FiDocument) return fet0;
    if (t->final == Tros::Fallat) return Resultat{true, t->miss, t->posicio};
    std::lock_guard<std::mutex> l(c.m);
    std::shared_ptr<Tros> s = std::move(t->despres);
    c.trossosOberts--;
    s->viu = true;
    if (s->estat == Tros::Pendent) {
      // Its end is not known yet, so no worker has it: as the confirmed
      // piece it needs none, and goes first.
      s->estat = Tros::EnCua;
      c.cua.push_front(s);
      c.perTreballar.notify_one();
    }
    avancarViu(c, s->inici);
    c.perDecisio.notify_all();
    t = std::move(s);
  }
}

void aturarTot(Canal& c) {
  std::lock_guard<std::mutex> l(c.m);
  c.aturar = true;
  c.perDades.notify_all();
  c.perDecisio.notify_all();
  c.perSortida.notify_all();
  c.perTreballar.notify_all();
  c.perCoordinar.notify_all();
  c.perLlegir.notify_all();
}

void executarLector(void* arg) {
  Lectura& lr = *static_cast<Lectura*>(arg);
  if (lr.canal->directe) tallarDirecte(*lr.canal);
  else llegirEntrada(lr);
}

}  // namespace

// What a run leaves to a reader that may still be waiting in a read.
static Canal* volatile leftBehind;  // volatile: stores never read are kept
static Lectura* volatile leftBehindReader;

Resultat executarConversio(const Configuracio& cfg, const FontEntrada& font, Escriptor& w) {
  // Left behind, never released, when the reader may still be waiting in a
  // read that nothing can interrupt (a pipe kept open after the document).
  Canal* c = new Canal;
  c->cfg = cfg;
  c->font = font;
  int n = std::max(1, cfg.treballadors);
  c->maxTrossos = 4 * n + 4;
  c->avancMax = 4 * static_cast<std::uint64_t>(cfg.midaBlocEntrada);
  if (n > 1) c->avancMax = std::max<std::uint64_t>(c->avancMax, (n + 1) * static_cast<std::uint64_t>(cfg.midaTros));

  c->magatzem.mida = cfg.midaBlocEntrada + kMargeBloc;
  c->magatzem.maxLliures = static_cast<std::size_t>(c->avancMax / cfg.midaBlocEntrada) + 4;
  std::shared_ptr<Bloc> primerBloc = blocBuit(0);
  auto t0 = std::make_shared<Tros>();
  t0->primer = true;
  t0->viu = true;
  t0->estat = Tros::EnCua;
  t0->bloc = primerBloc;
  c->darrerTros = t0;
  c->cua.push_back(t0);
  c->trossosOberts = 1;

  // A file read at offsets by several workers is read by the workers
  // themselves, and one thread only finds the pieces' starts; otherwise one
  // reader thread reads ahead of the conversions.
  c->directe = !font.potBlocar && n > 1;
  Lectura* lr = new Lectura;
  lr->canal = c;
  lr->tall.cercaDes = lr->tall.midaTros = cfg.midaTros;
  lr->tallant = n > 1;
  lr->darrer = std::move(primerBloc);  // holding the first block would hold them all
  Fil lector;
  bool ok = iniciarFil(lector, executarLector, lr);
  std::vector<Fil> treballadors(static_cast<std::size_t>(n));
  int iniciats = 0;
  for (int i = 0; ok && i < n; i++) {
    if (!iniciarFil(treballadors[static_cast<std::size_t>(i)], treballar, c)) break;
    iniciats++;
  }
  Resultat r;
  if (!ok || iniciats == 0) {
    r = Resultat{true, "Not enough memory\n"};
  } else {
    try {
      r = coordinar(*c, w, std::move(t0));
      if (r.fallat) abocarPendent(w);
    } catch (const Fallada& f) {
      r = Resultat{true, f.miss, f.posicio};  // a failed write: the output is closed
    } catch (const std::bad_alloc&) {
      abocarPendent(w);
      r = Resultat{true, "Not enough memory\n"};
    }
  }
  t0.reset();
  aturarTot(*c);
  for (int i = 0; i < iniciats; i++) esperarFil(treballadors[static_cast<std::size_t>(i)]);
  bool lectorAcabat;
  {
    std::lock_guard<std::mutex> l(c->m);
    lectorAcabat = c->lectorAcabat || !ok;
  }
  if (font.potBlocar && !lectorAcabat) {
    // Left behind, with what it uses, until the process ends; held here too,
    // so that a reader ending after this check leaves nothing unreachable.
    leftBehind = c;
    leftBehindReader = lr;
    deixarFil(lector);
  } else {
    if (ok) esperarFil(lector);
    delete lr;
    delete c;
  }
  return r;
}
