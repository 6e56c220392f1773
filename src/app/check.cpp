#include "app/check.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <new>
#include <string>

#include "pipeline/config.h"
#include "base/error.h"
#include "app/format_options.h"
#include "app/input_file.h"
#include "pipeline/pipeline.h"
#include "base/platform.h"
#include "app/position.h"
#include "pipeline/writer.h"

namespace {

bool discard(void*, const char* const*, const std::size_t*, std::size_t) { return true; }
bool closeNothing(void*) { return true; }

// How far the pipeline's reader may read ahead of the confirmed conversion:
// all the input storage it may hold, with two blocks to spare.
std::uint64_t readAhead(const Settings& cfg) {
  return saturatingAdd(memoryLimits(cfg, false).inputStore, saturatingMul(2, cfg.inputBlock));
}

// False when the report could not be written whole: the check then fails,
// as nobody learnt its result.
bool say(const std::string& line) {
  bool whole = std::fwrite(line.data(), 1, line.size(), stderr) == line.size();
  return std::fflush(stderr) == 0 && whole;
}

// The failure's report: its first line, with the place in the input or with
// the system's reason, which `makeFailure` put on the line after.
std::string describe(const std::string& name, const Failure& f, InputFile* in) {
  std::size_t eol = f.miss.find('\n');
  std::string message = f.miss.substr(0, eol);
  LineColumn where;
  bool located = false;
  if (f.position != kNoPosition && f.position != kOutOfMemory && in) {
    located = in->regular ? locateInFile(in->f, in->base, f.position, where)
                          : in->trail && in->trail->locate(f.position, where);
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
  Settings cfg = readSettings();
  cfg.output = output;
  std::string name = input;
  // Ready before it is needed: with no memory left it could not be made.
  static const std::string noMemory = name + ": " + kNotEnoughMemory;
  lastMemoryReport = noMemory.c_str();
  InputFile* in = nullptr;
  Failure failure;
  try {
    in = &openInput(input);
    // Left to the exit, like the input: a reader waiting on a pipe may use it.
    if (!in->regular) in->trail = new InputTrail(readAhead(cfg));
    Writer w;
    openWriter(w, OutputTarget{discard, closeNothing, nullptr, "-"}, cfg.outputBlock);
    static HeadedInput head;  // left to the exit, like the input
    InputSource source = withDeclaredEncoding(inputSource(*in), fromGiven, cfg.output, head);
    RunResult r = runConversion(cfg, source, w);
    if (in->trail) in->trail->freeze();
    if (!r.failed) {
      closeWriter(w);
      return say(name + ": " + std::to_string(r.entities) + " entity blocks, " + std::to_string(r.statements) +
                 " statements, no problem\n")
                 ? 0
                 : 1;
    }
    failure = Failure{r.miss, r.position};
  } catch (const Failure& f) {
    failure = f;
  } catch (const std::bad_alloc&) {
    failure = outOfMemory();
  }
  if (failure.position == kOutOfMemory) {
    say(noMemory);
  } else {
    try {
      say(describe(name, failure, in));
    } catch (const std::bad_alloc&) {
      say(noMemory);
    }
  }
  waitForKey();
  return 1;
}
