// The encoding an input names in its XML declaration, which is the default
// for --from: read from the input's first bytes before the conversion
// starts, since every piece needs it from its first byte on.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "formats/charset.h"
#include "base/input_source.h"

// The most bytes read to find the declaration's end.
constexpr std::size_t kDeclarationHead = 1024;

// The encoding `head`, the input's first bytes, declares: a UTF-8 byte order
// mark (whatever follows it), or `<?xml ... encoding="NAME" ...?>` (after
// blanks) with a NAME encodingFromName knows. False when there is none of
// these, or the name is another encoding's, which is then put in
// `*unsupported` when it is given.
bool declaredEncoding(std::string_view head, Encoding& e, std::string* unsupported = nullptr);

// An input whose first bytes were read ahead: a reader that cannot read at
// offsets (a pipe) gets them back first.
struct HeadedInput {
  InputSource inner;
  std::string head;
  std::size_t served = 0;
};

// Reads the first bytes of `in`, up to the declaration's end or
// kDeclarationHead bytes, into `h.head`, and returns the input to convert
// from: `in` itself when it is read at offsets, else one that serves the head
// first. A failed read leaves the head short; the conversion meets the
// failure again.
InputSource readHead(const InputSource& in, HeadedInput& h);
