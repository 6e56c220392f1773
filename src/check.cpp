#include "check.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <new>
#include <string>

#include "config.h"
#include "error.h"
#include "format_options.h"
#include "input_file.h"
#include "pipeline.h"
#include "platform.h"
#include "position.h"
#include "writer.h"

namespace {

bool discard(void*, const char* const*, const std::size_t*, std::size_t) { return true; }
bool closeNothing(void*) { return true; }

// How far the pipeline's reader may read ahead of the confirmed conversion:
// all the input storage it may hold, with two blocks to spare.
std::uint64_t readAhead(const Configuracio& cfg) {
  return saturatingAdd(memoryLimits(cfg, false).inputStore, saturatingMul(2, cfg.inputBlock));
}

// False when the report could not be written whole: the check then fails,
// as nobody learnt its result.
bool say(const std::string& line) {
  bool whole = std::fwrite(line.data(), 1, line.size(), stderr) == line.size();
  return std::fflush(stderr) == 0 && whole;
}

// The failure's report: its first line, with the place in the input or with
// the system's reason, which `fallada` put on the line after.
std::string describe(const std::string& name, const Fallada& f, InputFile* in) {
  std::size_t eol = f.miss.find('\n');
  std::string message = f.miss.substr(0, eol);
  LineColumn where;
  bool located = false;
  if (f.posicio != kSensePosicio && f.posicio != kOutOfMemory && in) {
    located = in->regular ? locateInFile(in->f, in->base, f.posicio, where)
                          : in->trail && in->trail->locate(f.posicio, where);
  }
  if (located)
    return name + ":" + std::to_string(where.line) + ":" + std::to_string(where.column) + ": " + message + "\n";
  std::string reason;
  if (eol != std::string::npos && f.miss.compare(eol + 1, 2, ": ") == 0) {
    std::size_t end = f.miss.find('\n', eol + 1);
    reason = f.miss.substr(eol + 1, end == std::string::npos ? std::string::npos : end - eol - 1);
  }
  return name + ": " + message + reason + "\n";
}

}  // namespace

int runCheck(const char* input, OutputSettings output, bool fromGiven) {
  // A setting that is not a number is no problem of the input: reported as
  // in a conversion.
  Configuracio cfg = llegirConfiguracio();
  cfg.output = output;
  std::string name = input;
  // Ready before it is needed: with no memory left it could not be made.
  static const std::string noMemory = name + ": " + kNotEnoughMemory;
  lastMemoryReport = noMemory.c_str();
  InputFile* in = nullptr;
  Fallada failure;
  try {
    in = &openInput(input);
    // Left to the exit, like the input: a reader waiting on a pipe may use it.
    if (!in->regular) in->trail = new InputTrail(readAhead(cfg));
    Escriptor w;
    obrirEscriptor(w, DestiSortida{discard, closeNothing, nullptr, "-"}, cfg.outputBlock);
    static HeadedInput head;  // left to the exit, like the input
    FontEntrada font = withDeclaredEncoding(inputSource(*in), fromGiven, cfg.output, head);
    Resultat r = executarConversio(cfg, font, w);
    if (in->trail) in->trail->freeze();
    if (!r.fallat) {
      tancarEscriptor(w);
      return say(name + ": " + std::to_string(r.entitats) + " entity blocks, " + std::to_string(r.enunciats) +
                 " statements, no problem\n")
                 ? 0
                 : 1;
    }
    failure = Fallada{r.miss, r.posicio};
  } catch (const Fallada& f) {
    failure = f;
  } catch (const std::bad_alloc&) {
    failure = outOfMemory();
  }
  if (failure.posicio == kOutOfMemory) {
    say(noMemory);
  } else {
    try {
      say(describe(name, failure, in));
    } catch (const std::bad_alloc&) {
      say(noMemory);
    }
  }
  esperarTecla();
  return 1;
}
