// A whole conversion with its input and output in memory, for the unit test
// and the fuzz target: the input is read at offsets, as a regular file, and
// the output may be given a limit, like a disk that fills up.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "base/error.h"
#include "pipeline/pipeline.h"
#include "pipeline/reader.h"
#include "pipeline/writer.h"

namespace in_memory {

struct MemorySource {
  const char* data;
  std::size_t size;
};

// Read at offsets, maybe by several threads at once.
inline long readMemory(void* ctx, char* buf, std::size_t n, std::uint64_t offset) {
  const MemorySource& f = *static_cast<const MemorySource*>(ctx);
  std::size_t k = offset >= f.size ? 0 : std::min<std::size_t>(n, f.size - static_cast<std::size_t>(offset));
  if (k) std::memcpy(buf, f.data + offset, k);
  return static_cast<long>(k);
}

struct MemoryTarget {
  std::string bytes;
  std::size_t limit = SIZE_MAX;
  int closes = 0;
  bool writtenAfterClose = false;  // written after it was closed
  bool closeFails = false;         // the close fails, as a disk's deferred write error would
};

// A write takes what still fits, and fails when that is not all of it.
inline bool writeMemory(void* ctx, const char* const* p, const std::size_t* sizes, std::size_t n) {
  MemoryTarget* d = static_cast<MemoryTarget*>(ctx);
  if (d->closes) d->writtenAfterClose = true;
  for (std::size_t i = 0; i < n; i++) {
    std::size_t k = std::min(sizes[i], d->limit - d->bytes.size());
    d->bytes.append(p[i], k);
    if (k < sizes[i]) {
      errno = ENOSPC;
      return false;
    }
  }
  return true;
}

inline bool closeMemory(void* ctx) {
  MemoryTarget* d = static_cast<MemoryTarget*>(ctx);
  d->closes++;
  if (!d->closeFails) return true;
  errno = EIO;
  return false;
}

struct MemoryRun {
  std::string bytes;  // what reached the output
  bool failed = false;
  std::string miss;   // the report when it failed
  int closes = 0;
  bool writtenAfterClose = false;
};

// As the program runs it: the output is closed after a complete run.
inline MemoryRun convert(const char* data, std::size_t size, const Settings& cfg,
                          std::size_t limit = SIZE_MAX, bool closeFails = false) {
  MemorySource source{data, size};
  MemoryTarget memoryTarget;
  memoryTarget.limit = limit;
  memoryTarget.closeFails = closeFails;
  Writer w;
  openWriter(w, OutputTarget{writeMemory, closeMemory, &memoryTarget, "out.rdf"}, cfg.outputBlock);
  ::RunResult r = runConversion(cfg, InputSource{readMemory, &source, "in.crm", false}, w);
  MemoryRun s;
  s.failed = r.failed;
  s.miss = r.miss;
  if (!r.failed) {
    try {
      closeWriter(w);
    } catch (const Failure& f) {
      s.failed = true;
      s.miss = f.miss;
    }
  }
  s.bytes.swap(memoryTarget.bytes);
  s.closes = memoryTarget.closes;
  s.writtenAfterClose = memoryTarget.writtenAfterClose;
  return s;
}

}  // namespace in_memory
