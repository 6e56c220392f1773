// Known tags: what the translator needs to know of a tag, worked out once for
// each distinct tag a conversion meets and looked up after that. A document
// uses a few dozen distinct tags, each many times over.
#pragma once

#include <cstddef>
#include <cstdint>

#include <cstring>

#include "byte_groups.h"
#include "cadena.h"
#include "text_codec.h"

struct TagInfo {
  enum Kind : unsigned char { kRootEnd, kEntity, kClass, kEntityEnd, kProperty };
  Kind kind = kProperty;
  // For a property's tag:
  bool final = false;    // an end tag: its first byte is the '/'
  bool literal = false;  // a start tag whose name holds a literal property's word
  bool nameOk = false;   // its name, after the first '_' became '.', is an output name
  std::size_t ratlla = 0;  // the index of its first '_'; the tag's length when it has none
};

// What `tag` is, worked out from its bytes alone.
TagInfo describeTag(const Cadena& tag, const TextCodec& codec);

// A direct-mapped cache of describeTag for tags of up to kMaxKey bytes, in a
// fixed room: a tag that meets another in its slot replaces it. The codec is
// fixed for a conversion, so it is not part of the key.
class TagTable {
 public:
  static constexpr std::size_t kMaxKey = 32;

  const TagInfo& classify(const Cadena& tag, const TextCodec& codec) {
    std::size_t n = tag.n;
    if (n > kMaxKey) [[unlikely]] return other(tag, codec);
    Slot& s = slots_[slotOf(tag.data(), n)];
    if (s.n == n && sameKey(s.key, tag.data(), n)) [[likely]] return s.info;
    return fill(s, tag, codec);
  }

 private:
  static constexpr std::size_t kSlots = 128;
  struct Slot {
    char key[kMaxKey + kMargeCadena] = {};  // the tag's bytes, zeros after them
    std::size_t n = kMaxKey + 1;            // the tag's length; more than kMaxKey: empty
    TagInfo info;
  };

  static std::uint64_t word(const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
  }
  // The first and the last eight bytes (or the first eight, of which those
  // past the tag are masked) and the length: tags differ in those.
  // Bytes past the tag may be anything: only the first eight of a shorter
  // tag's are masked, and a longer one's last eight lie inside it.
  static std::size_t slotOf(const char* p, std::size_t n) {
    std::uint64_t a = word(p);
    if (n < 8) a &= (std::uint64_t{1} << (8 * n)) - 1;
    else a ^= (word(p + n - 8) << 29 | word(p + n - 8) >> 35);
    return static_cast<std::size_t>(((a ^ n) * 0x9E3779B97F4A7C15ull) >> 57);
  }
  // Whether the first `n` bytes (1 to 32) of a key and of a tag match: each
  // has 16 readable bytes past them, its room or the tag's margin.
  static bool sameKey(const char* key, const char* p, std::size_t n) {
    unsigned differ = ~Group16::load(key).eq(Group16::load(p)).bits() & 0xFFFFu;
    if (n > 16) differ |= (~Group16::load(key + 16).eq(Group16::load(p + 16)).bits() & 0xFFFFu) << 16;
    std::uint32_t used = n >= 32 ? 0xFFFFFFFFu : (std::uint32_t{1} << n) - 1;
    return (differ & used) == 0;
  }

  const TagInfo& fill(Slot& s, const Cadena& tag, const TextCodec& codec);
  const TagInfo& other(const Cadena& tag, const TextCodec& codec);

  Slot slots_[kSlots];
  TagInfo other_;  // the last tag too long for a slot
};
