// The conversion pipeline: one reader thread, conversion workers, and the
// writer on the calling thread, sharing the piece protocol
// (piece_protocol.h).
#pragma once

#include <cstdint>
#include <string>

#include "pipeline/config.h"
#include "base/error.h"
#include "pipeline/reader.h"
#include "pipeline/writer.h"

struct RunResult {
  bool failed = false;
  std::string miss;  // the report when it failed
  std::uint64_t position = kNoPosition;  // where in the input, when it failed
  // False when it failed before the root's start tag was read: the output
  // then has nothing to show.
  bool rootFound = true;
  // What a complete run converted: entity blocks and the statements (triples)
  // the output states.
  std::uint64_t entities = 0;
  std::uint64_t statements = 0;
};

// The sizes a run with these settings works within (see piece_protocol.h for
// the whole bound on memory).
struct MemoryLimits {
  std::uint64_t window;       // how far the input is read ahead of the confirmed conversion
  std::uint64_t inputStore;   // the storage of input blocks the reader stops at
};
// `direct`: a file read at offsets by several workers, whose input is not
// held for the window, which is then twice as far.
MemoryLimits memoryLimits(const Settings& cfg, bool direct);

// Converts the whole input through the open writer `w`, which the caller
// closes after a complete run; after a failure what it holds has been written.
// Never exits: the caller reports a failure.
RunResult runConversion(const Settings& cfg, const InputSource& source, Writer& w);
