// libFuzzer target for the whole conversion: the input bytes are the document.
//
// Every input is converted, input and output living in memory:
//   1. by one worker with the default blocks, so that the whole input is one
//      read and there are no pieces;
//   2. by three workers, with pieces, input blocks, fragment buffers and
//      writer blocks of a few bytes, all derived from the input, so that the
//      input is cut at nearly every entity block and every read and every
//      hand-over crosses a boundary;
//   3. with an output that fails after a number of bytes derived from the
//      input, once by one worker and once by three with tiny pieces, both with
//      the same writer block.
// Runs 1 and 2 must give the same output bytes and the same outcome (success,
// or the same message). The two runs of 3 must give the same bytes and
// outcome too, and that outcome must be run 1's when the output has room for
// all of it, or the write failure unless the input's own failure comes first.
// Any difference aborts.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "memory_conversion.h"

namespace {

using Sortida = memoria::Resultat;

const size_t kSenseLimit = SIZE_MAX;

Sortida convertirMemoria(const uint8_t* data, size_t size, const Configuracio& cfg, size_t limit) {
  Sortida s = memoria::convertir(reinterpret_cast<const char*>(data), size, cfg, limit);
  if (s.tancaments > 1 || s.escritTancat) std::abort();  // closed twice, or written after the close
  return s;
}

void comparar(const char* que, const Sortida& a, const Sortida& b) {
  if (a.fallat == b.fallat && a.miss == b.miss && a.bytes == b.bytes) return;
  size_t d = 0;
  while (d < a.bytes.size() && d < b.bytes.size() && a.bytes[d] == b.bytes[d]) d++;
  std::fprintf(stderr,
               "%s:\n  one: %s [%s] %zu bytes\n  other: %s [%s] %zu bytes\n  first difference at byte %zu\n",
               que, a.fallat ? "failed" : "ok", a.miss.c_str(), a.bytes.size(), b.fallat ? "failed" : "ok",
               b.miss.c_str(), b.bytes.size(), d);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Configuracio u;  // one worker, default blocks
  Sortida gran = convertirMemoria(data, size, u, kSenseLimit);
  if (gran.fallat && gran.miss.empty()) std::abort();  // a failure always says why

  // Any successful output is framed by the document start and end.
  if (!gran.fallat) {
    static const char kInici[] = "<?xml version=\"1.0\" encoding=\"ISO-8859-7\"?>\r\n<rdf:RDF ";
    static const char kFi[] = "</rdf:RDF>";
    const std::string& s = gran.bytes;
    if (s.compare(0, sizeof kInici - 1, kInici) != 0 || s.size() < sizeof kFi - 1 ||
        s.compare(s.size() - (sizeof kFi - 1), std::string::npos, kFi) != 0)
      std::abort();
  }
  if (size == 0) return 0;

  // Sizes from the input's first, middle and last bytes.
  const uint8_t a = data[0], m = data[size / 2], z = data[size - 1];
  Configuracio petit;
  petit.workers = 3;
  petit.pieceSize = 1 + (static_cast<size_t>(a) * 31 + z + size) % 300;
  petit.inputBlock = 1 + (a ^ z ^ size) % 9;
  petit.fragmentBuffer = 4 + m % 29;
  petit.outputBlock = 4 + z % 61;
  comparar("three workers with tiny pieces and blocks differ from one", gran,
           convertirMemoria(data, size, petit, kSenseLimit));

  size_t limit = (m & 1) ? gran.bytes.size() : m * 7u % (gran.bytes.size() + 1);
  Configuracio u2 = u;
  u2.inputBlock = petit.inputBlock;
  u2.outputBlock = petit.outputBlock;
  Sortida r = convertirMemoria(data, size, u2, limit);
  comparar("a failing output: three workers differ from one", r, convertirMemoria(data, size, petit, limit));
  bool senseEspai = r.fallat && r.miss.compare(0, 36, "Error writing output file out.rdf\n: ") == 0;
  if (limit == gran.bytes.size()) {
    // Room for the whole output: the same outcome as above.
    comparar("room for the whole output", gran, r);
  } else if (!senseEspai && !(gran.fallat && r.miss == gran.miss)) {
    // Short of room the run fails for that, unless the input's own failure
    // comes first (the last flush on the way out ignores a failed write).
    std::fprintf(stderr, "room for %zu of %zu bytes, yet %s [%s]\n", limit, gran.bytes.size(),
                 r.fallat ? "failed" : "ok", r.miss.c_str());
    std::abort();
  }
  if (r.bytes.size() > limit || gran.bytes.compare(0, r.bytes.size(), r.bytes) != 0) {
    std::fprintf(stderr, "room for %zu bytes: not a start of the output\n", limit);
    std::abort();
  }
  return 0;
}
