// The checks the fuzz target makes on one input, shared with the unit test,
// which replays the fuzz seeds and saved reproducers in the normal suite.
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
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "memory_conversion.h"

namespace fuzzcheck {

using Sortida = memoria::Resultat;

const std::size_t kSenseLimit = SIZE_MAX;

// Empty when the conversion behaved; otherwise what went wrong.
inline std::string convertirMemoria(const std::uint8_t* data, std::size_t size, const Configuracio& cfg,
                                    std::size_t limit, Sortida& s) {
  s = memoria::convertir(reinterpret_cast<const char*>(data), size, cfg, limit);
  if (s.tancaments > 1 || s.escritTancat) return "the output was closed twice, or written after the close";
  return "";
}

inline std::string comparar(const char* que, const Sortida& a, const Sortida& b) {
  if (a.fallat == b.fallat && a.miss == b.miss && a.bytes == b.bytes) return "";
  std::size_t d = 0;
  while (d < a.bytes.size() && d < b.bytes.size() && a.bytes[d] == b.bytes[d]) d++;
  return std::string(que) + ":\n  one: " + (a.fallat ? "failed" : "ok") + " [" + a.miss + "] " +
         std::to_string(a.bytes.size()) + " bytes\n  other: " + (b.fallat ? "failed" : "ok") + " [" + b.miss +
         "] " + std::to_string(b.bytes.size()) + " bytes\n  first difference at byte " + std::to_string(d) + "\n";
}

inline std::string comprovar(const std::uint8_t* data, std::size_t size) {
  std::string e;
  Configuracio u;  // one worker, default blocks
  Sortida gran;
  if (!(e = convertirMemoria(data, size, u, kSenseLimit, gran)).empty()) return e;
  if (gran.fallat && gran.miss.empty()) return "a failure that does not say why";

  // Any successful output is framed by the document start and end.
  if (!gran.fallat) {
    static const char kInici[] = "<?xml version=\"1.0\" encoding=\"ISO-8859-7\"?>\r\n<rdf:RDF ";
    static const char kFi[] = "</rdf:RDF>";
    const std::string& s = gran.bytes;
    if (s.compare(0, sizeof kInici - 1, kInici) != 0 || s.size() < sizeof kFi - 1 ||
        s.compare(s.size() - (sizeof kFi - 1), std::string::npos, kFi) != 0)
      return "a successful output without the document start or end";
  }
  if (size == 0) return "";

  // Sizes from the input's first, middle and last bytes.
  const std::uint8_t a = data[0], m = data[size / 2], z = data[size - 1];
  Configuracio petit;
  petit.workers = 3;
  petit.pieceSize = 1 + (static_cast<std::size_t>(a) * 31 + z + size) % 300;
  petit.inputBlock = 1 + (a ^ z ^ size) % 9;
  petit.fragmentBuffer = 4 + m % 29;
  petit.outputBlock = 4 + z % 61;
  Sortida s;
  if (!(e = convertirMemoria(data, size, petit, kSenseLimit, s)).empty()) return e;
  if (!(e = comparar("three workers with tiny pieces and blocks differ from one", gran, s)).empty()) return e;

  std::size_t limit = (m & 1) ? gran.bytes.size() : m * 7u % (gran.bytes.size() + 1);
  Configuracio u2 = u;
  u2.inputBlock = petit.inputBlock;
  u2.outputBlock = petit.outputBlock;
  Sortida r, r3;
  if (!(e = convertirMemoria(data, size, u2, limit, r)).empty()) return e;
  if (!(e = convertirMemoria(data, size, petit, limit, r3)).empty()) return e;
  if (!(e = comparar("a failing output: three workers differ from one", r, r3)).empty()) return e;
  bool senseEspai = r.fallat && r.miss.compare(0, 36, "Error writing output file out.rdf\n: ") == 0;
  if (limit == gran.bytes.size()) {
    // Room for the whole output: the same outcome as above.
    if (!(e = comparar("room for the whole output", gran, r)).empty()) return e;
  } else if (!senseEspai && !(gran.fallat && r.miss == gran.miss)) {
    // Short of room the run fails for that, unless the input's own failure
    // comes first (the last flush on the way out ignores a failed write).
    return "room for " + std::to_string(limit) + " of " + std::to_string(gran.bytes.size()) + " bytes, yet " +
           (r.fallat ? "failed" : "ok") + " [" + r.miss + "]";
  }
  if (r.bytes.size() > limit || gran.bytes.compare(0, r.bytes.size(), r.bytes) != 0)
    return "room for " + std::to_string(limit) + " bytes: not a start of the output";
  return "";
}

}  // namespace fuzzcheck
