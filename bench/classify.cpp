// The input blocks' classification alone, for counting its instructions per
// byte under callgrind, form by form:
//
//   CRMSET2RDF_SIMD=avx2 valgrind --tool=callgrind bench/classify IN
//
// Reads IN whole, classifies each 64-byte block once (the last one padded
// with spaces) and prints the form that ran, the bytes and the number of
// identifier and text stops, which also keeps the work from being left out.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/block_classes.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s IN\n", argv[0]);
    return 2;
  }
  std::FILE* f = std::fopen(argv[1], "rb");
  if (!f) {
    std::perror(argv[1]);
    return 1;
  }
  std::vector<char> data;
  char chunk[1 << 16];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) data.insert(data.end(), chunk, chunk + n);
  std::fclose(f);
  std::size_t bytes = data.size();
  data.resize((bytes + 63) / 64 * 64 + 64, ' ');
  SimdForm form = bestSimdForm();
  if (const char* s = std::getenv("CRMSET2RDF_SIMD")) {
    if (!simdFormNamed(s, form)) {
      std::fprintf(stderr, "CRMSET2RDF_SIMD must be avx2, sse2 or scalar, not \"%s\"\n", s);
      return 1;
    }
  }
  BlockClassifier k(form, HighTextStops::Iso8859_7);
  std::uint64_t identifierStops = 0, textStops = 0;
  for (std::size_t at = 0; at < bytes; at += 64) {
    BlockClasses c = k.classify(data.data() + at);
    identifierStops += static_cast<std::uint64_t>(__builtin_popcountll(c.identifierStops));
    textStops += static_cast<std::uint64_t>(__builtin_popcountll(c.textStops));
  }
  std::printf("%s: %zu bytes, %llu identifier stops, %llu text stops\n", simdFormName(k.form()), bytes,
              static_cast<unsigned long long>(identifierStops), static_cast<unsigned long long>(textStops));
  return 0;
}
