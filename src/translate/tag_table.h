// Known tags: what the translator needs to know of a tag, worked out once for
// each distinct tag a conversion meets and looked up after that. A document
// uses a few dozen distinct tags, each many times over.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/byte_string.h"
#include "base/small_key.h"
#include "formats/text_codec.h"

struct TagInfo {
  enum Kind : unsigned char { kRootEnd, kEntity, kClass, kEntityEnd, kProperty };
  Kind kind = kProperty;
  // For a property's tag:
  bool final = false;    // an end tag: its first byte is the '/'
  bool literal = false;  // a start tag whose name holds a literal property's word
  bool nameOk = false;   // its name, after the first '_' became '.', is an output name
  std::size_t underscore = 0;  // the index of its first '_'; the tag's length when it has none
};

// What `tag` is, worked out from its bytes alone.
TagInfo describeTag(const ByteString& tag, const TextCodec& codec);

// A cache of describeTag for tags of up to kMaxKey bytes, in a fixed room:
// a tag is looked for in the two slots of its pair; a new tag takes the
// first, and what that held moves to the second, in place of what the
// second held. The codec is fixed for a conversion, so it is not part of the
// key.
class TagTable {
 public:
  static constexpr std::size_t kMaxKey = small_key::kMaxLength;

  const TagInfo& classify(const ByteString& tag, const TextCodec& codec) {
    std::size_t n = tag.n;
    // An empty tag, which may have no storage, is looked at each time.
    if (n - 1 >= kMaxKey) [[unlikely]] return other(tag, codec);
    // Two tags a document uses all the time may meet: the slots go in
    // pairs, each tag having the two of its pair.
    std::size_t i = small_key::slotOf(tag.data(), n, kSlotBits) & ~std::size_t{1};
    Slot& s = slots_[i];
    if (s.n == n && small_key::same(s.key, tag.data(), n)) [[likely]] return s.info;
    Slot& second = slots_[i + 1];
    if (second.n == n && small_key::same(second.key, tag.data(), n)) return second.info;
    return fill(s, second, tag, codec);
  }

 private:
  static constexpr unsigned kSlotBits = 7;
  static constexpr std::size_t kSlots = std::size_t{1} << kSlotBits;
  struct Slot {
    char key[kMaxKey + kByteStringMargin] = {};  // the tag's bytes, zeros after them
    std::size_t n = kMaxKey + 1;            // the tag's length; more than kMaxKey: empty
    TagInfo info;
  };

  // Moves what `s` holds to `second` and fills `s`.
  const TagInfo& fill(Slot& s, Slot& second, const ByteString& tag, const TextCodec& codec);
  const TagInfo& other(const ByteString& tag, const TextCodec& codec);

  Slot slots_[kSlots];
  TagInfo other_;  // the last tag too long for a slot
};
