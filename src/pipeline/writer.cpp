#include "pipeline/writer.h"

#include <algorithm>
#include <cstring>

#include "base/error.h"

void openWriter(Writer& w, const OutputTarget& sink, std::size_t blockSize) {
  w.sink = sink;
  w.blockSize = std::max<std::size_t>(blockSize, 1);
  w.held.clear();
  w.firstWritten = w.heldBytes = 0;
  w.open = true;
  w.wroteAny = false;
}

// Drops the first `k` bytes held, which were written.
static void dropWritten(Writer& w, std::size_t k) {
  w.heldBytes -= k;
  while (k > 0) {
    OutputPart& f = w.held.front();
    std::size_t m = std::min(f.n - w.firstWritten, k);
    w.firstWritten += m;
    k -= m;
    if (w.firstWritten == f.n) {
      w.written.push_back(std::move(f));
      w.held.pop_front();
      w.firstWritten = 0;
    }
  }
}

// Writes the first `k` bytes held, in one call whatever the parts they lie
// in, so that what a failing output takes does not depend on how the output
// was cut. False on a failure.
static bool writeHeld(Writer& w, std::size_t k) {
  if (k == 0) return true;
  constexpr std::size_t kMaxParts = 64;
  const char* p[kMaxParts];
  std::size_t size[kMaxParts];
  std::size_t n = 0, total = 0, from = w.firstWritten;
  for (auto it = w.held.begin(); it != w.held.end() && total < k && n < kMaxParts; ++it, from = 0) {
    std::size_t m = std::min(it->n - from, k - total);
    p[n] = it->buf.data() + from;
    size[n++] = m;
    total += m;
  }
  if (total < k) {
    // Too many small parts: joined first.
    w.joined.resize(k);
    std::size_t done = 0;
    from = w.firstWritten;
    for (auto it = w.held.begin(); done < k; ++it, from = 0) {
      std::size_t m = std::min(it->n - from, k - done);
      std::memcpy(w.joined.data() + done, it->buf.data() + from, m);
      done += m;
    }
    p[0] = w.joined.data();
    size[0] = k;
    n = 1;
  }
  if (!w.sink.write(w.sink.ctx, p, size, n)) return false;
  dropWritten(w, k);
  return true;
}

static void writeOrFail(Writer& w, std::size_t k) {
  if (!writeHeld(w, k)) {
    // The report is made before the close, which may change errno.
    Failure f = makeFailure(("Error writing output file " + w.sink.name + "\n").c_str(), 1);
    w.open = false;  // nothing more is to be written on the way out
    w.sink.close(w.sink.ctx);
    throw f;
  }
}

void addOutput(Writer& w, OutputPart&& p) {
  if (p.n == 0) {
    w.written.push_back(std::move(p));
    return;
  }
  if (!w.wroteAny) {
    // A call of no parts when the first byte comes: an output opened on
    // first use is opened then, not when a block is full. Its open failure
    // ends the run through `error`.
    w.wroteAny = true;
    if (!w.sink.write(w.sink.ctx, nullptr, nullptr, 0)) {
      w.open = false;
      error("Error writing output file " + w.sink.name + "\n", 1);
    }
  }
  w.heldBytes += p.n;
  w.held.push_back(std::move(p));
  while (w.heldBytes >= w.blockSize) writeOrFail(w, w.blockSize);
}

void closeWriter(Writer& w) {
  writeOrFail(w, w.heldBytes);
  w.open = false;
  if (!w.sink.close(w.sink.ctx)) error("Error closing output file " + w.sink.name + "\n", 1);
}

void flushHeld(Writer& w) {
  if (!w.open) return;
  writeHeld(w, w.heldBytes);
}
