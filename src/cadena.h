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

#include "byte_groups.h"
#include "hot_path.h"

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

// Appended to inline; its storage always reaches kMargeCadena bytes past the
// length: the scanner stores whole 16-byte groups into it, and readers may
// load whole groups from it. No terminating zero.
struct Cadena {
  std::vector<char, UninitializedAllocator<char>> mem;  // its size is the capacity; grows, never shrinks
  std::size_t n = 0;      // the length
  bool linia = true;      // false only when it is known to hold no line end
  std::uint64_t inici = 0;  // the input offset of its first byte, for messages
  bool cut = false;         // a tag cut short at a zero byte in it
  char* data() { return mem.data(); }
  const char* data() const { return mem.data(); }
  std::size_t size() const { return n; }
};

constexpr std::size_t kMargeCadena = 16;

// Makes the storage reach at least `mida` bytes, keeping what it holds.
inline void creixer(Cadena& c, std::size_t mida) {
  c.mem.resize(mida < 2 * c.mem.size() ? 2 * c.mem.size() : (mida < 64 ? 64 : mida));
}

// Makes room for `k` more bytes after the length, with the margin after them.
inline void reservar(Cadena& c, std::size_t k) {
  if (c.mem.size() - c.n < k + kMargeCadena) creixer(c, c.n + k + kMargeCadena);
}

inline void afegir(Cadena& c, const char* p, std::size_t k) {
  reservar(c, k);
  if (k) std::memcpy(c.data() + c.n, p, k);
  c.n += k;
}

CRM_ALWAYS_INLINE void copiar(Cadena& dest, const Cadena& font) {
  dest.linia = font.linia;
  dest.inici = font.inici;
  // Names and identifiers are mostly short: two whole groups, which both
  // margins keep in reach, instead of a library call.
  if (font.n <= 32 && font.mem.size() >= 32 && dest.mem.size() >= 32 + kMargeCadena) {
    if (font.n) std::memcpy(dest.data(), font.data(), 32);
    dest.n = font.n;
    return;
  }
  dest.n = 0;
  afegir(dest, font.data(), font.n);
}

inline std::string comString(const Cadena& c) { return c.n ? std::string(c.data(), c.n) : std::string(); }

// Whether the first `n` bytes at `a` and `b` are the same, but for the one
// at index `except` (none when it is `n` or more); both have 16 readable
// bytes past them, as a Cadena's margin gives.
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
inline bool esTag(const Cadena& tag, const char (&nom)[N]) {
  return tag.n == N - 1 && std::memcmp(tag.data(), nom, N - 1) == 0;
}
