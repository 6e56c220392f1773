// The share of the elements that the tag loop's fast path takes, for one
// document converted to RDF/XML in this process:
//
//   bench/fastshare IN
//
// Reads IN whole and converts it from views of 64 KiB, as one worker reads
// its input, into an output that is thrown away; prints the elements the
// fast path took and those the tag loop handed to the translator (counted as
// the tag loop counts its turns: an entity block's identifier and its class
// element are two, a reference and its end tag one). CRMSET2RDF_SIMD and
// CRMSET2RDF_FAST are read as the converter reads them.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "base/error.h"
#include "formats/format.h"
#include "formats/rdfxml_writer.h"
#include "pipeline/config.h"
#include "translate/fast_path.h"
#include "translate/format_output.h"
#include "translate/run.h"

namespace {

constexpr std::size_t kView = 64 * 1024;

struct Input {
  std::vector<char> data;
  std::size_t bytes = 0;
};

bool moreInput(void* ctx, InputView& in) {
  const Input& d = *static_cast<const Input*>(ctx);
  std::size_t next = static_cast<std::size_t>(in.base) + in.len;
  if (next >= d.bytes) return false;
  in.buf = d.data.data() + next;
  in.base = next;
  in.pos = 0;
  in.len = std::min(kView, d.bytes - next);
  return true;
}

bool neverStops(void*, InputView&) { return false; }

void throwAway(void*, OutputBuffer& o) {
  // The held-back bytes stay at the buffer's start.
  std::memmove(o.buf.data(), o.buf.data() + o.pos - kHeldBackBytes, kHeldBackBytes);
  o.pos = o.len = kHeldBackBytes;
}

}  // namespace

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
  Input d;
  char chunk[1 << 16];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) d.data.insert(d.data.end(), chunk, chunk + n);
  std::fclose(f);
  d.bytes = d.data.size();
  d.data.resize(d.bytes + 64, '\0');
  Settings cfg = readSettings();
  auto c = std::make_unique<Conversion>();
  c->fIn.buf = d.data.data();
  c->fIn.len = std::min(kView, d.bytes);
  c->fIn.more = moreInput;
  c->fIn.stopAtLimit = neverStops;
  c->fIn.ctx = &d;
  c->fOut.buf = makeBuffer(cfg.fragmentBuffer);
  c->fOut.handOver = throwAway;
  prepareOutput(*c, cfg.output);
  if (cfg.fastPath) useFastPath(*c, cfg.simd);
  RdfXmlWriter w(cfg.output, c->codec, c->fOut);
  try {
    convert(*c, w, true);
  } catch (const Failure& e) {
    std::fprintf(stderr, "%s", e.miss.c_str());
    return 1;
  }
  std::uint64_t fast = c->fast ? c->fast->elements : 0;
  std::uint64_t total = fast + c->loopTurns;
  std::printf("%s: %llu of %llu elements by the fast path (%.1f %%), %s\n", argv[1],
              static_cast<unsigned long long>(fast), static_cast<unsigned long long>(total),
              total ? 100.0 * static_cast<double>(fast) / static_cast<double>(total) : 0.0,
              simdFormName(c->fast ? c->fast->classifier.form() : cfg.simd));
  return 0;
}
