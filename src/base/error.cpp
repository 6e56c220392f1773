#include "base/error.h"

#include <cstdio>

#include "base/platform.h"

const char kNotEnoughMemory[] = "Not enough memory\n";
const char* lastMemoryReport = kNotEnoughMemory;

void quitForWantOfMemory() { quitWith(lastMemoryReport); }

Failure makeFailure(const char* miss, int sistema) {
  // Taken first: building the text may itself change errno.
  const char* description = sistema ? systemErrorText() : nullptr;
  Failure f{miss};
  if (description) {
    f.miss += ": ";
    f.miss += description;
    f.miss += "\n";
  }
  return f;
}

void error(const char* miss, int sistema) { throw makeFailure(miss, sistema); }

void errorAt(const std::string& miss, std::uint64_t position) { throw Failure{miss, position}; }

namespace {

bool isControl(unsigned char b) { return b < 0x20 || b == 0x7F || (b >= 0x80 && b <= 0x9F); }

// The length of the well-formed UTF-8 character at `p`, of at most `n`
// bytes; 0 when none starts there.
std::size_t utf8Length(const unsigned char* p, std::size_t n) {
  unsigned char b = p[0];
  std::size_t k = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
  if (k == 0 || k > n) return 0;
  for (std::size_t i = 1; i < k; i++)
    if ((p[i] & 0xC0) != 0x80) return 0;
  // Overlong forms, surrogates and code points past U+10FFFF are no character.
  if ((b == 0xE0 && p[1] < 0xA0) || (b == 0xED && p[1] >= 0xA0) || (b == 0xF0 && p[1] < 0x90) ||
      (b == 0xF4 && p[1] >= 0x90))
    return 0;
  return k;
}

void appendEscaped(std::string& out, unsigned char b) {
  static const char kHex[] = "0123456789abcdef";
  char e[4] = {'\\', 'x', kHex[b >> 4], kHex[b & 15]};
  out.append(e, 4);
}

}  // namespace

void appendQuoted(std::string& out, const char* text, std::size_t n, bool utf8) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  std::size_t kept = n > kQuotedBytes ? kQuotedBytes : n;
  std::size_t i = 0;
  while (i < kept) {
    std::size_t k = utf8 && p[i] >= 0x80 ? utf8Length(p + i, n - i) : 0;
    if (k > 1) {
      if (i + k > kept) break;  // a character is never split by the cut
      // U+0080 to U+009F: C2 80 to C2 9F.
      if (p[i] == 0xC2 && p[i + 1] <= 0x9F) {
        appendEscaped(out, p[i]);
        appendEscaped(out, p[i + 1]);
      } else {
        out.append(text + i, k);
      }
      i += k;
      continue;
    }
    if (isControl(p[i])) appendEscaped(out, p[i]);
    else out.push_back(static_cast<char>(p[i]));
    i++;
  }
  if (i < n) out += "...";
}

void report(const Failure& f) {
  if (f.position == kOutOfMemory) std::fputs(kNotEnoughMemory, stderr);
  else std::fwrite(f.miss.data(), 1, f.miss.size(), stderr);
  std::fflush(stderr);
  waitForKey();
}
