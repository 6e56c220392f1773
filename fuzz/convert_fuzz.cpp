// libFuzzer target for the whole conversion: the input bytes are the document.
//
// Every input is converted three times, the streams living in memory:
//   1. with the smallest blocks (2 bytes in, 4 out), so that every read and
//      every flush crosses a block boundary;
//   2. with the default blocks, so that the whole input is one read;
//   3. with block sizes derived from the input, and an output that fails
//      after a number of bytes derived from the input too.
// Runs 1 and 2 must give the same output bytes and the same outcome (success,
// or the same message); any difference aborts. Run 3 must succeed or end with
// the write failure's message when it ran out of room.
//
// `error` is defined here instead of in error.cpp: it keeps what the writer
// still holds, as the real one does, and throws to the end of the run.

#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "error.h"
#include "run.h"
#include "scanner.h"
#include "translator.h"

namespace {

struct FinalDeRun {
  std::string miss;
  int sistema;
};

// ---- Memory streams ----

struct Lector {
  const uint8_t* data;
  size_t size;
  size_t pos;
};

ssize_t llegirMemoria(void* cookie, char* buf, size_t n) {
  Lector* l = static_cast<Lector*>(cookie);
  size_t k = l->size - l->pos;
  if (k > n) k = n;
  std::memcpy(buf, l->data + l->pos, k);
  l->pos += k;
  return static_cast<ssize_t>(k);
}

struct Escriptor {
  std::string bytes;
  size_t limit;  // writes fail once the output would grow beyond it
  bool ple;      // and all later ones too, like a full disk
};

ssize_t escriureMemoria(void* cookie, const char* buf, size_t n) {
  Escriptor* e = static_cast<Escriptor*>(cookie);
  if (e->ple || e->bytes.size() + n > e->limit) {
    e->ple = true;
    errno = ENOSPC;
    return 0;  // glibc takes -1 from a cookie for a byte count; 0 is a failed write
  }
  e->bytes.append(buf, n);
  return static_cast<ssize_t>(n);
}

int tancarMemoria(void*) { return 0; }

struct Resultat {
  bool fallat = false;
  std::string miss;
  int sistema = 0;
  std::string sortida;
};

Resultat convertirMemoria(const uint8_t* data, size_t size, size_t blocEntrada,
                          size_t blocSortida, size_t limit) {
  Lector lector{data, size, 0};
  Escriptor escriptor{std::string(), limit, false};
  cookie_io_functions_t fl{llegirMemoria, nullptr, nullptr, tancarMemoria};
  cookie_io_functions_t fe{nullptr, escriureMemoria, nullptr, tancarMemoria};
  std::FILE* in = fopencookie(&lector, "rb", fl);
  std::FILE* out = fopencookie(&escriptor, "wb", fe);
  if (!in || !out) std::abort();

  Resultat r;
  inicialitzarPila();
  obrirEntrada(in, "in.crm", blocEntrada);
  obrirSortida(out, "out.rdf", blocSortida);
  try {
    convertir();
    tancarEntrada();
    if (!tancarSortida()) std::abort();  // the memory stream's close never fails
  } catch (const FinalDeRun& f) {
    r.fallat = true;
    r.miss = f.miss;
    r.sistema = f.sistema;
    if (fIn.fitxer) tancarEntrada();
    if (fOut.fitxer) {
      std::fclose(fOut.fitxer);
      fOut.fitxer = nullptr;
    }
  }
  reiniciarTraductor();
  if (pilaEnts.top || pilaEnts.numElems) std::abort();
  r.sortida.swap(escriptor.bytes);
  return r;
}

void comparar(const Resultat& a, const Resultat& b) {
  if (a.fallat != b.fallat || a.miss != b.miss || a.sistema != b.sistema || a.sortida != b.sortida) {
    std::fprintf(stderr,
                 "block sizes change the result:\n  small: %s [%s] %zu bytes\n"
                 "  default: %s [%s] %zu bytes\n",
                 a.fallat ? "failed" : "ok", a.miss.c_str(), a.sortida.size(),
                 b.fallat ? "failed" : "ok", b.miss.c_str(), b.sortida.size());
    std::abort();
  }
}

}  // namespace

[[noreturn]] void error(const char* miss, int sistema) {
  abocarSortidaPendent();
  throw FinalDeRun{miss, sistema};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const size_t senseLimit = static_cast<size_t>(-1);
  Resultat petit = convertirMemoria(data, size, 2, 4, senseLimit);
  Resultat gran = convertirMemoria(data, size, kMidaBlocEntrada, kMidaBlocSortida, senseLimit);
  comparar(petit, gran);
  if (gran.fallat && gran.miss.empty()) std::abort();  // a failure always says why

  // Any successful output is framed by the document start and end.
  if (!gran.fallat) {
    static const char kInici[] = "<?xml version=\"1.0\" encoding=\"ISO-8859-7\"?>\r\n<rdf:RDF ";
    static const char kFi[] = "</rdf:RDF>";
    const std::string& s = gran.sortida;
    if (s.compare(0, sizeof kInici - 1, kInici) != 0 || s.size() < sizeof kFi - 1 ||
        s.compare(s.size() - (sizeof kFi - 1), std::string::npos, kFi) != 0)
      std::abort();
  }

  if (size > 0) {
    size_t blocEntrada = 2 + (data[0] ^ size) % 63;
    size_t blocSortida = 4 + data[size - 1] % 61;
    uint8_t mig = data[size / 2];
    size_t limit = (mig & 1) ? gran.sortida.size() : mig * 7u % (gran.sortida.size() + 1);
    Resultat r = convertirMemoria(data, size, blocEntrada, blocSortida, limit);
    bool senseEspai = r.fallat && r.miss == "Error writing output file out.rdf\n" && r.sistema;
    if (limit == gran.sortida.size()) {
      // Room for the whole output: the same outcome as above.
      if (r.fallat != gran.fallat || r.miss != gran.miss || r.sortida != gran.sortida) std::abort();
    } else if (!senseEspai && !(gran.fallat && r.miss == gran.miss)) {
      // Short of room the run fails for that, unless the input's own failure
      // comes first (the last flush on the way out ignores a failed write).
      std::fprintf(stderr, "room for %zu of %zu bytes, yet %s [%s]\n", limit, gran.sortida.size(),
                   r.fallat ? "failed" : "ok", r.miss.c_str());
      std::abort();
    }
    if (gran.sortida.compare(0, r.sortida.size(), r.sortida) != 0) {
      std::fprintf(stderr, "room for %zu bytes: not a start of the output\n", limit);
      std::abort();
    }
  }
  return 0;
}
