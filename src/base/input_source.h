// Where the input comes from: a function that reads it and its context, so
// that the input stage reads a file, a pipe or memory alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct InputSource {
  // Reads up to `n` bytes into `buf`, at `offset` when the input can be read
  // at offsets; the count, 0 at the end, -1 with errno set on a failure.
  long (*read)(void* ctx, char* buf, std::size_t n, std::uint64_t offset);
  void* ctx;
  std::string name;    // the path, for messages
  bool mayBlock;      // a read may wait for ever (a pipe): the reader is then not waited for at the end
};
