// The output stage: the confirmed output, in input order, written to the
// output file in blocks.
//
// Each block is written as soon as it is full, at an offset that is a
// multiple of the block size, the same whatever the number of workers: so a
// write that fails is met at the same point of the output, before or after
// the same input failure. Whole blocks at block offsets are what the file
// system takes fastest: a write that starts inside a page costs it a quarter
// more. The bytes are written from the conversions' own buffers,
// gathered, never copied.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <utility>
#include <string>
#include <vector>

#include "base/buffer.h"
#include "pipeline/config.h"

struct OutputTarget {
  // Writes all the `n` parts `p[i]` of `size[i]` bytes, in order, in one
  // call where the system allows; false with errno set on a failure.
  // Called with no parts (`n` 0) when the first byte is added: an output
  // opened on first use opens then.
  bool (*write)(void* ctx, const char* const* p, const std::size_t* size, std::size_t n);
  // Closes the output; false with errno set on a failure.
  bool (*close)(void* ctx);
  void* ctx;
  std::string name;  // the path, for messages
};

// The writer.
struct Writer {
  OutputTarget sink;
  std::size_t blockSize = kDefaultOutputBlock;
  std::deque<OutputPart> held;       // not yet written
  std::size_t firstWritten = 0;      // bytes of the first part held already written
  std::size_t heldBytes = 0;
  std::vector<OutputPart> written;   // written parts, for the caller to reuse
  std::vector<char> joined;          // a block of too many parts, joined for one call
  bool open = false;
  bool wroteAny = false;             // some output was added
};

void openWriter(Writer& w, const OutputTarget& sink, std::size_t blockSize = kDefaultOutputBlock);
// Adds a part of the output. A failed write ends the run through `error`, and
// nothing more is written.
void addOutput(Writer& w, OutputPart&& p);
// Writes the rest and closes; a failed write ends the run through `error`,
// a failed close too.
void closeWriter(Writer& w);
// On the way out after a failure: writes what is held, as it stands.
void flushHeld(Writer& w);
