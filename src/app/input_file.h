// The input file of a run: opened by path, or standard input for "-", and
// read through the callback the pipeline is handed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "base/input_source.h"

class InputTrail;

struct InputFile {
  std::FILE* f = nullptr;
  const char* name = nullptr;  // as given: "-" is standard input
  bool regular = false;        // read at offsets
  std::uint64_t base = 0;      // where standard input stood when the run began
  InputTrail* trail = nullptr; // given every block read, for --check
};

// True for the name "-", standard input or output.
bool isStandardStream(const char* name);

// Opens the run's one input. A failure to open it, or one that the system
// tells before reading (a folder), ends the run through `error` before any
// output is opened. The record lives as long as the process: a reader thread
// left waiting on a pipe at the end still uses it.
InputFile& openInput(const char* name);

// The pipeline's view of it.
InputSource inputSource(InputFile& in);
