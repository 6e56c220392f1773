// A growable byte string for tags, texts and the copies kept of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "base/byte_groups.h"
#include "base/hot_path.h"

// Storage whose growth leaves the new bytes as they are: a long text's
// buffer then costs the pages its bytes fill, not its whole capacity.
template <class T>
struct UninitializedAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UninitializedAllocator<U>;
  };
  UninitializedAllocator() = default;
  template <class U>
  UninitializedAllocator(const UninitializedAllocator<U>&) {}
  template <class U>
  void construct(U* p) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

// Appended to inline; its storage always reaches kByteStringMargin bytes past the
// length: the scanner stores whole 16-byte groups into it, and readers may
// load whole groups from it. No terminating zero.
struct ByteString {
  std::vector<char, UninitializedAllocator<char>> mem;  // its size is the capacity; grows, never shrinks
  std::size_t n = 0;      // the length
  bool mayHoldLineEnd = true;      // false only when it is known to hold no line end
  std::uint64_t inputOffset = 0;  // the input offset of its first byte, for messages
  bool cut = false;         // a tag cut short at a zero byte in it
  char* data() { return mem.data(); }
  const char* data() const { return mem.data(); }
  std::size_t size() const { return n; }
};

constexpr std::size_t kByteStringMargin = 16;

// Makes the storage reach at least `sizes` bytes, keeping what it holds.
inline void grow(ByteString& c, std::size_t sizes) {
  c.mem.resize(sizes < 2 * c.mem.size() ? 2 * c.mem.size() : (sizes < 64 ? 64 : sizes));
}

// Makes room for `k` more bytes after the length, with the margin after them.
inline void reserveRoom(ByteString& c, std::size_t k) {
  if (c.mem.size() - c.n < k + kByteStringMargin) grow(c, c.n + k + kByteStringMargin);
}

inline void append(ByteString& c, const char* p, std::size_t k) {
  reserveRoom(c, k);
  if (k) std::memcpy(c.data() + c.n, p, k);
  c.n += k;
}

CRM_ALWAYS_INLINE void assign(ByteString& dest, const ByteString& source) {
  dest.mayHoldLineEnd = source.mayHoldLineEnd;
  dest.inputOffset = source.inputOffset;
  // Names and identifiers are mostly short: two whole groups, which both
  // margins keep in reach, instead of a library call.
  if (source.n <= 32 && source.mem.size() >= 32 && dest.mem.size() >= 32 + kByteStringMargin) {
    if (source.n) std::memcpy(dest.data(), source.data(), 32);
    dest.n = source.n;
    return;
  }
  dest.n = 0;
  append(dest, source.data(), source.n);
}

inline std::string toStdString(const ByteString& c) { return c.n ? std::string(c.data(), c.n) : std::string(); }

// Whether the first `n` bytes at `a` and `b` are the same, but for the one
// at index `except` (none when it is `n` or more); both have 16 readable
// bytes past them, as a ByteString's margin gives.
inline bool sameBytesExcept(const char* a, const char* b, std::size_t n, std::size_t except) {
  for (std::size_t i = 0; i < n; i += 16) {
    unsigned differ = ~Group16::load(a + i).eq(Group16::load(b + i)).bits() & 0xFFFFu;
    if (n - i < 16) differ &= (1u << (n - i)) - 1;
    if (except >= i && except - i < 16) differ &= ~(1u << (except - i));
    if (differ) return false;
  }
  return true;
}

inline bool sameBytes(const char* a, const char* b, std::size_t n) { return sameBytesExcept(a, b, n, n); }

// Whether the tag text `tag` is exactly `nom`; the length is known at compile
// time, so there is no strlen, and the length test comes first.
template <std::size_t N>
inline bool isTag(const ByteString& tag, const char (&nom)[N]) {
  return tag.n == N - 1 && std::memcmp(tag.data(), nom, N - 1) == 0;
}
