#include "pipeline/reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include "base/error.h"
#include "pipeline/piece_protocol.h"
#include "base/platform.h"

namespace {

bool isEntityStart(const char* p) { return std::memcmp(p, kEntityStart, kEntityStartSize) == 0; }

}  // namespace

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

namespace {

// Reads one block at `offset`: a file that can be read at offsets, to the
// block's end or the input's; anything else, what one read gives. `err` is
// set when a failure ended it, after the bytes counted or with none.
long readBlock(const InputSource& in, char* buf, std::size_t cap, std::uint64_t offset, bool whole, int& err) {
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

// Reads until the input ends or the pipeline stops, into its own block, which
// the pipeline publishes when it is full; the bytes read before are published
// at once when a conversion waits for them, or taken by a conversion that
// comes to wait for them: a pipe that gives a byte at a time is gathered into
// blocks, and the conversion still proceeds as the bytes arrive.
void readInput(ReaderJob& job) {
  // Read at offsets, each block is filled whole: one that is not is the last.
  const bool whole = !job.source.mayBlock;
  std::uint64_t offset = 0;
  for (;;) {
    char* into;
    std::size_t room;
    bool noMemory = false;
    {
      std::lock_guard<std::mutex> l(job.m);
      if (job.abandoned) return;
      if (!job.protocol->waitToRead(offset) || !job.store->waitForRoom()) return;
      try {
        if (!job.staging) {
          job.staging = job.store->takeStorage();
          job.protocol->newStaging(job.staging.get(), offset);
        }
      } catch (const std::bad_alloc&) {
        noMemory = true;
      }
      if (noMemory) {
        job.protocol->gathered(0, 0, true, true, job.staging);
        return;
      }
      job.protocol->readPlace(into, room);
    }
    int err = 0;
    long n = readBlock(job.source, into, room, offset, whole, err);
    std::lock_guard<std::mutex> l(job.m);
    if (job.abandoned) return;
    std::size_t got = n > 0 ? static_cast<std::size_t>(n) : 0;
    offset += got;
    bool end = n <= 0 || err || (whole && got < room);
    if (!job.protocol->gathered(got, err, false, end, job.staging) || end) return;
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
  // Memory that runs out here leaves the pipeline waiting for input that
  // never comes: the run ends at once.
  try {
    if (job->direct) findStartsDirect(*job);
    else readInput(*job);
  } catch (const std::bad_alloc&) {
    quitForWantOfMemory();
  }
  std::lock_guard<std::mutex> l(job->m);
  job->finished = true;
}
