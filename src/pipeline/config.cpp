#include "pipeline/config.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/error.h"
#include "base/platform.h"

namespace {

enum class Parsed { Ok, NotPositive, TooLarge };

// A positive decimal integer, digits only, that fits in 64 bits.
Parsed positiveInteger(const char* s, std::uint64_t& value) {
  if (!*s) return Parsed::NotPositive;
  for (const char* p = s; *p; p++)
    if (*p < '0' || *p > '9') return Parsed::NotPositive;
  std::uint64_t v = 0;
  bool tooLarge = false;
  for (; *s; s++) {
    unsigned d = static_cast<unsigned>(*s - '0');
    if (v > (UINT64_MAX - d) / 10) tooLarge = true;
    else v = v * 10 + d;
  }
  if (tooLarge) return Parsed::TooLarge;
  if (v == 0) return Parsed::NotPositive;
  value = v;
  return Parsed::Ok;
}

bool readVariable(const char* name, std::uint64_t& value) {
  const char* s = std::getenv(name);
  if (!s) return false;
  switch (positiveInteger(s, value)) {
    case Parsed::Ok:
      return true;
    case Parsed::TooLarge:
      error(std::string(name) + " is too large: \"" + s + "\" does not fit in 64 bits\n", 0);
    case Parsed::NotPositive:
      break;
  }
  error(std::string(name) + " must be a positive integer, not \"" + s + "\"\n", 0);
}

}  // namespace

Settings readSettings() {
  Settings cfg;
  std::uint64_t v;
  if (readVariable("CRMSET2RDF_THREADS", v))
    cfg.workers = static_cast<int>(std::min<std::uint64_t>(v, kMaxWorkers));
  else
    cfg.workers = std::min(availableCores(), kDefaultMaxWorkers);
  // One worker has one reader thread: small blocks, which the kernel copies
  // into while they are still in the cache. Several workers read their own
  // pieces: larger blocks, fewer reads and fewer turns of the lock.
  cfg.inputBlock = cfg.workers >= 2 ? kDefaultInputBlock : kDefaultInputBlock / 4;
  if (readVariable("CRMSET2RDF_PIECE", v))
    cfg.pieceSize = static_cast<std::size_t>(std::min<std::uint64_t>(v, kMaxPieceSize));
  // A form the processor lacks gives way to the best one it has.
  if (const char* s = std::getenv("CRMSET2RDF_SIMD")) {
    SimdForm wanted;
    if (!simdFormNamed(s, wanted))
      error(std::string("CRMSET2RDF_SIMD must be avx2, sse2 or scalar, not \"") + s + "\"\n", 0);
    cfg.simd = runnableSimdForm(wanted);
  } else {
    cfg.simd = bestSimdForm();
  }
  // Unset, the fast path runs where the classification pays for itself: its
  // plain form costs more than the translator saves.
  cfg.fastPath = cfg.simd != SimdForm::Scalar;
  if (const char* s = std::getenv("CRMSET2RDF_FAST")) {
    if (std::strcmp(s, "0") != 0 && std::strcmp(s, "1") != 0)
      error(std::string("CRMSET2RDF_FAST must be 0 or 1, not \"") + s + "\"\n", 0);
    cfg.fastPath = s[0] == '1';
  }
  return cfg;
}
