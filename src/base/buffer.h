// The output's storage: the buffers the conversions write into and the
// writer writes out from, handed over without copying.
#pragma once

#include <cstddef>
#include <memory>
#include <utility>

// Storage for output bytes, never cleared: it is always written before it is
// read.
struct Buffer {
  std::unique_ptr<char[]> p;
  std::size_t capacity = 0;
  char* data() { return p.get(); }
  const char* data() const { return p.get(); }
  std::size_t size() const { return capacity; }
  void swap(Buffer& o) {
    std::swap(p, o.p);
    std::swap(capacity, o.capacity);
  }
};

inline Buffer makeBuffer(std::size_t size) { return Buffer{std::unique_ptr<char[]>(new char[size]), size}; }

// A part of the output: the first `n` bytes of `buf`.
struct OutputPart {
  Buffer buf;
  std::size_t n = 0;
};

// The bytes at the end of a conversion's output buffer that it keeps when it
// hands the buffer over, and hands over with the next one.
constexpr std::size_t kHeldBackBytes = 3;
