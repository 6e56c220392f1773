// Short byte strings as keys of the translator's fixed-size tables: the
// tags and class texts a document repeats, up to two 16-byte groups long.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/byte_groups.h"

namespace small_key {

constexpr std::size_t kMaxLength = 32;

inline std::uint64_t word(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

// The slot, of 2^`bits`, for the `n` bytes at `p` (at least 16 of them
// readable): from the first and the last eight bytes and the length. Bytes
// past the key may be anything: only the first eight of a shorter key's are
// masked, and a longer one's last eight lie inside it.
inline std::size_t slotOf(const char* p, std::size_t n, unsigned bits) {
  std::uint64_t a = word(p);
  if (n < 8) {
    a &= (std::uint64_t{1} << (8 * n)) - 1;
  } else {
    std::uint64_t b = word(p + n - 8);
    a ^= b << 29 | b >> 35;
  }
  return static_cast<std::size_t>(((a ^ n) * 0x9E3779B97F4A7C15ull) >> (64 - bits));
}

// Whether the first `n` bytes (at most 32) of a stored key and of `p` match:
// each has 16 readable bytes past them, the key its room, `p` a margin. The
// two groups are compared without sameBytes' loop: this runs for every tag,
// and the loop measured 1.5% more instructions over a whole conversion.
inline bool same(const char* key, const char* p, std::size_t n) {
  unsigned differ = ~Group16::load(key).eq(Group16::load(p)).bits() & 0xFFFFu;
  if (n > 16) differ |= (~Group16::load(key + 16).eq(Group16::load(p + 16)).bits() & 0xFFFFu) << 16;
  std::uint32_t used = n >= 32 ? 0xFFFFFFFFu : (std::uint32_t{1} << n) - 1;
  return (differ & used) == 0;
}

}  // namespace small_key
