// A whole document converted on the calling thread, its input in memory and
// its output gathered in memory: for the many small exports of a
// collection, where starting the pipeline's threads for each would cost more
// than converting it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/buffer.h"
#include "pipeline/config.h"
#include "pipeline/pipeline.h"

// The output of a whole conversion, in order.
struct GatheredOutput {
  std::vector<OutputPart> parts;
  std::uint64_t bytes = 0;
  // Over this many bytes the conversion gives up (`RunResult::tooLarge`
  // below), so that what small exports hold waiting stays bounded.
  std::uint64_t limit = UINT64_MAX;
  bool keep = true;  // false: the output is counted and dropped (a check)
};

struct WholeResult {
  RunResult run;
  bool tooLarge = false;  // the output outgrew `GatheredOutput::limit`: convert it through the pipeline
};

// Converts the `size` bytes at `data`, followed by at least kWholeMargin
// readable bytes, with the format and encoding of `cfg.output`. What was
// gathered before a failure stays in `out`, for the caller to drop.
constexpr std::size_t kWholeMargin = 16;
WholeResult convertWhole(const Settings& cfg, const char* data, std::size_t size, const char* name,
                         GatheredOutput& out);
