// Known class texts: the class name each class text becomes (trobarPunt),
// and whether that is a name the output can carry, worked out once for each
// distinct class text a conversion meets. A document names a few dozen
// classes, each many times over.
#pragma once

#include <cstddef>

#include "base/byte_string.h"
#include "base/small_key.h"
#include "formats/text_codec.h"

class ClassTable {
 public:
  // Turns the class text `text` into its class name, in place, and true; or
  // false when it is not a class text or its name cannot be written, with
  // the text as read in `asRead`, for the message.
  bool normalise(ByteString& text, const TextCodec& codec, ByteString& asRead) {
    std::size_t n = text.n;
    // An empty text may have no storage at all: it goes the long way too.
    if (n - 1 >= kMaxKey) [[unlikely]] return normaliseLong(text, codec, asRead);
    Slot& s = slots_[small_key::slotOf(text.data(), n, kSlotBits)];
    if (!(s.n == n && small_key::same(s.key, text.data(), n))) [[unlikely]] fill(s, text, codec);
    if (!s.ok) {
      assign(asRead, text);
      return false;
    }
    // The name is at most one byte longer than the text: two whole groups,
    // in reach of both margins.
    reserveRoom(text, kMaxName - text.n);
    std::memcpy(text.data(), s.name, kMaxName);
    text.n = s.nameLength;
    text.mayHoldLineEnd = s.mayHoldLineEnd;
    return true;
  }

 private:
  static constexpr std::size_t kMaxKey = small_key::kMaxLength - 1;
  static constexpr std::size_t kMaxName = small_key::kMaxLength;
  static constexpr unsigned kSlotBits = 6;
  static constexpr std::size_t kSlots = std::size_t{1} << kSlotBits;
  struct Slot {
    char key[kMaxKey + 1 + kByteStringMargin] = {};  // the class text, zeros after it
    std::size_t n = kMaxKey + 1;                // its length; more than kMaxKey: empty
    char name[kMaxName] = {};                   // the class name
    std::size_t nameLength = 0;
    bool mayHoldLineEnd = false;
    bool ok = false;  // a class text whose name can be written
  };

  void fill(Slot& s, const ByteString& text, const TextCodec& codec);
  bool normaliseLong(ByteString& text, const TextCodec& codec, ByteString& asRead);

  Slot slots_[kSlots];
  ByteString scratch_;
};
