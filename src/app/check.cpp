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
#include "app/export_report.h"
#include "app/position.h"
#include "pipeline/writer.h"

namespace {

bool discard(void*, const char* const*, const std::size_t*, std::size_t) { return true; }
bool closeNothing(void*) { return true; }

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
      return say(checkedLine(name, r.entities, r.statements)) ? 0 : 1;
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
      say(describeFailure(name, failure, in));
    } catch (const std::bad_alloc&) {
      say(noMemory);
    }
  }
  waitForKey();
  return 1;
}
