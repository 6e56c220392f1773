// The one dataset of a collection run (-o): written through a temporary file
// that can be cut back to an export's start, or, when it cannot be (standard
// output, a pipe), each export gathered or spooled whole before it is
// written.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "base/platform.h"
#include "pipeline/whole_conversion.h"

struct JoinedOutput {
  const char* name = nullptr;
  OutputFile file;
  bool opened = false;
  bool seekable = false;
  std::uint64_t bytes = 0;   // written so far
  bool writeFailed = false;  // it could not be opened or written: the run ends
  // Small exports converted whole, written together once a block's worth
  // has gathered: fewer, larger writes.
  std::vector<OutputPart> gathered;
  std::uint64_t gatheredBytes = 0;
};

// What the joined output gathers before it writes.
constexpr std::uint64_t kJoinedBlock = 256 * 1024;

// Opens it on the first call (standard output or the named file); a failure
// ends the run through `error`, as do those below.
void openJoined(JoinedOutput& j);
void writeJoined(JoinedOutput& j, const char* const* p, const std::size_t* sizes, std::size_t n);
// Writes what has gathered.
void flushJoined(JoinedOutput& j);
// Copies a spooled export to it.
void copySpool(JoinedOutput& j, std::FILE* spool);
// Writes a small export's output to `f`; `ok` false when it could not.
void writeGathered(std::FILE* f, const GatheredOutput& g, bool& ok);
