#include "reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include "piece_protocol.h"

namespace {

bool isEntityStart(const char* p) { return std::memcmp(p, kEntityStart, kEntityStartSize) == 0; }

// Appends to `found` the starts in `b` (with the block holding each, among
// `recents`), and returns how many of its last bytes must stay unseen: they
// may begin a start tag that the next block completes, and a conversion must
// not read past a start before it is known as one.
std::size_t findStarts(StartFinder& t, const Block& b, const std::deque<std::shared_ptr<Block>>& recents,
                       std::vector<FoundStart>& found) {
  const char* d = b.data;
  std::size_t n = b.filled;
  std::uint64_t base = b.start;
  constexpr std::size_t K = kEntityStartSize;
  auto add = [&](std::uint64_t at) {
    for (const auto& r : recents)
      if (at >= r->start && at < r->start + r->filled) found.push_back(FoundStart{at, r});
    t.searchFrom = saturatingAdd(at, t.pieceSize);
  };

  // Straddling: the kept bytes and the first bytes of the block.
  char bridge[2 * (K - 1)];
  std::size_t head = std::min(n, K - 1);
  std::memcpy(bridge, t.tail, t.tailSize);
  std::memcpy(bridge + t.tailSize, d, head);
  for (std::size_t i = 0; i < t.tailSize && i + K <= t.tailSize + head; i++) {
    std::uint64_t at = base - t.tailSize + i;
    if (at >= t.searchFrom && isEntityStart(bridge + i)) add(at);
  }
  // Inside the block, from the nominal cut on.
  while (t.searchFrom < base + n) {
    std::size_t from = t.searchFrom > base ? static_cast<std::size_t>(t.searchFrom - base) : 0;
    if (n - from < K) break;
    const char* p = static_cast<const char*>(std::memchr(d + from, '<', n - from - K + 1));
    if (!p) break;
    std::uint64_t at = base + static_cast<std::uint64_t>(p - d);
    if (isEntityStart(p)) add(at);
    else t.searchFrom = at + 1;
  }
  // The last bytes of the input so far, for the next block.
  char last[2 * (K - 1)];
  std::size_t nl;
  if (n >= K - 1) {
    std::memcpy(last, d + n - (K - 1), K - 1);
    nl = K - 1;
  } else {
    std::memcpy(last, t.tail, t.tailSize);
    std::memcpy(last + t.tailSize, d, n);
    nl = t.tailSize + n;
    if (nl > K - 1) {
      std::memmove(last, last + (nl - (K - 1)), K - 1);
      nl = K - 1;
    }
  }
  std::memcpy(t.tail, last, nl);
  t.tailSize = nl;
  // Held back: the longest end that begins a start tag at or after the cut.
  std::uint64_t end = base + n;
  for (std::size_t h = nl; h > 0; h--)
    if (end - h >= t.searchFrom && std::memcmp(last + nl - h, kEntityStart, h) == 0) return h;
  return 0;
}

// Reads one block at `offset`: a file that can be read at offsets, to the
// block's end or the input's; anything else, what one read gives. `err` is
// set when a failure ended it, after the bytes counted or with none.
long readBlock(const FontEntrada& in, char* buf, std::size_t cap, std::uint64_t offset, bool whole, int& err) {
  std::size_t total = 0;
  for (;;) {
    long r = in.read(in.ctx, buf + total, cap - total, offset + total);
    if (r < 0) {
      err = errno ? errno : EIO;
      return total ? static_cast<long>(total) : -1;
    }
    total += static_cast<std::size_t>(r);
    if (r == 0 || !whole || total == cap) return static_cast<long>(total);
  }
}

// Reads blocks until the input ends or the pipeline stops, publishing each
// with the pieces' starts found in it. Each read's bytes are published at
// once, so the conversion proceeds as they arrive; a read that gives a few
// bytes makes a block of a few bytes, and the store's limit bounds the storage
// whatever the reads give.
void readInput(ReaderJob& job) {
  const std::size_t cap = job.store->blockSize();
  // Read at offsets, each block is filled whole: one that is not is the last.
  const bool whole = !job.source.mayBlock;
  std::vector<FoundStart> found;
  std::uint64_t offset = 0;
  for (;;) {
    {
      std::lock_guard<std::mutex> l(job.m);
      if (job.abandoned) return;
      if (!job.protocol->waitToRead(offset) || !job.store->waitForRoom()) return;
    }
    int err = 0;
    bool noMemory = false;
    long n;
    try {
      if (!job.staging) job.staging = job.store->takeStorage();
      n = readBlock(job.source, job.staging.get(), cap, offset, whole, err);
    } catch (const std::bad_alloc&) {
      n = -1;
      noMemory = true;
    }
    std::lock_guard<std::mutex> l(job.m);
    if (job.abandoned) return;
    if (n > 0) {
      try {
        std::shared_ptr<Block> b = job.store->makeBlock(job.staging, static_cast<std::size_t>(n), offset);
        std::size_t held = 0;
        found.clear();
        if (job.cutting) {
          job.recents.push_back(b);
          job.recentBytes += b->filled;
          while (job.recentBytes - job.recents.front()->filled >= kEntityStartSize) {
            job.recentBytes -= job.recents.front()->filled;
            job.recents.pop_front();
          }
          held = findStarts(job.finder, *b, job.recents, found);
        }
        offset += static_cast<std::uint64_t>(n);
        if (!job.protocol->publish(b, found, offset - held)) return;
      } catch (const std::bad_alloc&) {
        err = 0;
        noMemory = true;
      }
    }
    bool end = n <= 0 || err || noMemory || (whole && static_cast<std::size_t>(n) < cap);
    if (end) {
      job.protocol->endOfInput(err, noMemory);
      return;
    }
  }
}

// With a file read at offsets and several workers: the pieces' own
// conversions read their bytes themselves; this only looks, right after each
// nominal cut, for the start tag that begins the next piece.
void findStartsDirect(ReaderJob& job) {
  constexpr std::size_t K = kEntityStartSize;
  // An entity block is usually short: a small first look finds most starts.
  constexpr std::size_t kFirstLook = 4 * 1024;
  constexpr std::size_t kLook = 64 * 1024;
  std::unique_ptr<char[]> buf(new char[kLook]);
  std::uint64_t search = job.pieceSize;
  for (;;) {
    std::uint64_t off = search;
    bool found = false;
    std::uint64_t at = 0;
    std::size_t look = kFirstLook;
    for (;;) {
      {
        std::lock_guard<std::mutex> l(job.m);
        if (!job.protocol->waitToRead(off)) return;
      }
      long n = job.source.read(job.source.ctx, buf.get(), look, off);
      if (n < static_cast<long>(K)) break;  // the end, or a failure the conversion reading there meets itself
      const char* d = buf.get();
      std::size_t m = static_cast<std::size_t>(n);
      for (std::size_t i = 0; i + K <= m;) {
        const char* p = static_cast<const char*>(std::memchr(d + i, '<', m - K + 1 - i));
        if (!p) break;
        if (isEntityStart(p)) {
          at = off + static_cast<std::uint64_t>(p - d);
          found = true;
          break;
        }
        i = static_cast<std::size_t>(p - d) + 1;
      }
      if (found) break;
      off += m - (K - 1);  // a start tag may straddle two reads
      look = kLook;
    }
    std::lock_guard<std::mutex> l(job.m);
    if (!found) {
      job.protocol->endOfInput(0, false);
      return;
    }
    job.protocol->registerStart(at);
    search = saturatingAdd(at, job.pieceSize);
  }
}

}  // namespace

void runReader(void* arg) {
  std::shared_ptr<ReaderJob>* held = static_cast<std::shared_ptr<ReaderJob>*>(arg);
  std::shared_ptr<ReaderJob> job = std::move(*held);
  delete held;
  if (job->direct) findStartsDirect(*job);
  else readInput(*job);
  std::lock_guard<std::mutex> l(job->m);
  job->finished = true;
}
