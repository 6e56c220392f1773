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
//   4. by one worker with every element left to the translator
//      (Settings::fastPath off), and by one worker with input blocks of a few
//      dozen bytes, so that the fast path's views end inside elements.
// Runs 1, 2 and 4 must give the same output bytes and the same outcome (success,
// or the same message). The two runs of 3 must give the same bytes and
// outcome too, and that outcome must be run 1's when the output has room for
// all of it, or the write failure unless the input's own failure comes first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "memory_conversion.h"

namespace fuzzcheck {

using MemoryRun = in_memory::MemoryRun;

const std::size_t kNoLimit = SIZE_MAX;

// Empty when the conversion behaved; otherwise what went wrong.
inline std::string convertInMemory(const std::uint8_t* data, std::size_t size, const Settings& cfg,
                                    std::size_t limit, MemoryRun& s) {
  s = in_memory::convert(reinterpret_cast<const char*>(data), size, cfg, limit);
  if (s.closes > 1 || s.writtenAfterClose) return "the output was closed twice, or written after the close";
  return "";
}

inline std::string compareRuns(const char* label, const MemoryRun& a, const MemoryRun& b) {
  if (a.failed == b.failed && a.miss == b.miss && a.bytes == b.bytes) return "";
  std::size_t d = 0;
  while (d < a.bytes.size() && d < b.bytes.size() && a.bytes[d] == b.bytes[d]) d++;
  return std::string(label) + ":\n  one: " + (a.failed ? "failed" : "ok") + " [" + a.miss + "] " +
         std::to_string(a.bytes.size()) + " bytes\n  other: " + (b.failed ? "failed" : "ok") + " [" + b.miss +
         "] " + std::to_string(b.bytes.size()) + " bytes\n  first difference at byte " + std::to_string(d) + "\n";
}

inline std::string checkDocument(const std::uint8_t* data, std::size_t size) {
  std::string e;
  Settings u;  // one worker, default blocks
  MemoryRun wholeRun;
  if (!(e = convertInMemory(data, size, u, kNoLimit, wholeRun)).empty()) return e;
  if (wholeRun.failed && wholeRun.miss.empty()) return "a failure that does not say why";

  // Any successful output is framed by the document start and end.
  if (!wholeRun.failed) {
    static const char kStart[] = "<?xml version=\"1.0\" encoding=\"ISO-8859-7\"?>\r\n<rdf:RDF ";
    static const char kEnd[] = "</rdf:RDF>";
    const std::string& s = wholeRun.bytes;
    if (s.compare(0, sizeof kStart - 1, kStart) != 0 || s.size() < sizeof kEnd - 1 ||
        s.compare(s.size() - (sizeof kEnd - 1), std::string::npos, kEnd) != 0)
      return "a successful output without the document start or end";
  }
  if (size == 0) return "";

  // Sizes from the input's first, middle and last bytes.
  const std::uint8_t a = data[0], m = data[size / 2], z = data[size - 1];

  // Every element left to the translator: the tag loop's fast path must
  // change nothing. And the fast path over input blocks of 64 to 319 bytes,
  // so that the views it walks end inside its elements.
  Settings general = u;
  general.fastPath = false;
  MemoryRun g;
  if (!(e = convertInMemory(data, size, general, kNoLimit, g)).empty()) return e;
  if (!(e = compareRuns("the translator alone differs from the fast path", wholeRun, g)).empty()) return e;
  Settings cut = u;
  cut.inputBlock = 64 + (a * 7u + z + size) % 256;
  MemoryRun k;
  if (!(e = convertInMemory(data, size, cut, kNoLimit, k)).empty()) return e;
  if (!(e = compareRuns("the fast path over short input blocks differs", wholeRun, k)).empty()) return e;
  Settings tinyPieces;
  tinyPieces.workers = 3;
  tinyPieces.pieceSize = 1 + (static_cast<std::size_t>(a) * 31 + z + size) % 300;
  tinyPieces.inputBlock = 1 + (a ^ z ^ size) % 9;
  tinyPieces.fragmentBuffer = 4 + m % 29;
  tinyPieces.outputBlock = 4 + z % 61;
  MemoryRun s;
  if (!(e = convertInMemory(data, size, tinyPieces, kNoLimit, s)).empty()) return e;
  if (!(e = compareRuns("three workers with tiny pieces and blocks differ from one", wholeRun, s)).empty()) return e;

  std::size_t limit = (m & 1) ? wholeRun.bytes.size() : m * 7u % (wholeRun.bytes.size() + 1);
  Settings u2 = u;
  u2.inputBlock = tinyPieces.inputBlock;
  u2.outputBlock = tinyPieces.outputBlock;
  MemoryRun r, r3;
  if (!(e = convertInMemory(data, size, u2, limit, r)).empty()) return e;
  if (!(e = convertInMemory(data, size, tinyPieces, limit, r3)).empty()) return e;
  if (!(e = compareRuns("a failing output: three workers differ from one", r, r3)).empty()) return e;
  bool withoutSpace = r.failed && r.miss.compare(0, 36, "Error writing output file out.rdf\n: ") == 0;
  if (limit == wholeRun.bytes.size()) {
    // Room for the whole output: the same outcome as above.
    if (!(e = compareRuns("room for the whole output", wholeRun, r)).empty()) return e;
  } else if (!withoutSpace && !(wholeRun.failed && r.miss == wholeRun.miss)) {
    // Short of room the run fails for that, unless the input's own failure
    // comes first (the last flush on the way out ignores a failed write).
    return "room for " + std::to_string(limit) + " of " + std::to_string(wholeRun.bytes.size()) + " bytes, yet " +
           (r.failed ? "failed" : "ok") + " [" + r.miss + "]";
  }
  if (r.bytes.size() > limit || wholeRun.bytes.compare(0, r.bytes.size(), r.bytes) != 0)
    return "room for " + std::to_string(limit) + " bytes: not a start of the output";
  return "";
}

}  // namespace fuzzcheck
