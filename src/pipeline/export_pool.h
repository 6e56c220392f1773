// Many exports side by side: the small ones converted each whole on one of
// a few long-lived threads (no thread started per export), the large ones
// one at a time on the calling thread, which may give them all the
// pipeline's workers. Every export is handed back on the calling thread in
// input order, so what is written from them is the same at every worker
// count.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "pipeline/whole_conversion.h"

// A small export converted, waiting for its turn.
struct FinishedExport {
  GatheredOutput output;
  bool failed = false;
  bool needsPipeline = false;  // it turned out large: to be converted on the calling thread
  std::string report;          // the failure's line for standard error
  std::uint64_t entities = 0;
  std::uint64_t statements = 0;
};

struct ExportJob {
  std::size_t count = 0;
  int workers = 1;  // threads converting small exports; 1: all on the calling thread
  // Whether export `i` is converted on the calling thread (`deliver` with
  // no finished export); asked on the calling thread only.
  bool (*isLarge)(void* ctx, std::size_t i);
  // Converts the small export `i` into `out`; called on any thread, never
  // throws.
  void (*convertSmall)(void* ctx, std::size_t i, FinishedExport& out);
  // Export `i`, in input order, on the calling thread: `done` is the small
  // export's result, null for a large one, which the callback converts
  // itself. May throw: the run then stops, its threads joined.
  void (*deliver)(void* ctx, std::size_t i, FinishedExport* done);
  void* ctx = nullptr;
};

// Runs every export of `job`. At most `2 * workers + 2` small exports are
// converted ahead of the one being handed back, so that what waits is
// bounded by that many exports' input and output limits.
void runExports(const ExportJob& job);

// The exports the pool threads take and the calling thread hands back,
// behind one lock.
//
//   index range                   state                         moved by
//   [0, delivered_)               handed back                    release, passLarge (caller)
//   [delivered_, taken_)          being converted or finished    finish (a pool thread) sets done_
//   [taken_, barrier_)            waiting for a pool thread      take (a pool thread)
//   [barrier_, ...)               behind the next large export   passLarge (caller) moves barrier_
//
// A pool thread takes the next export only while it lies before barrier_
// (a large export is converted alone) and within the window past
// delivered_; it waits on roomCv_ otherwise. The caller waits on doneCv_
// for the export it hands back next. stop() ends the waits of the pool
// threads for good. The condition variables are signalled only while
// someone waits on them (awaited_, waitingThreads_). Slots are indexed by export modulo the window: a slot is
// reused only after its export was handed back.
class ExportQueue {
 public:
  ExportQueue(std::size_t count, std::size_t window, std::size_t firstBarrier);
  // A pool thread: the next export to convert, false once stopped.
  bool take(std::size_t& i);
  void finish(std::size_t i, std::unique_ptr<FinishedExport> done);
  // The caller: waits for export `i`'s result.
  std::unique_ptr<FinishedExport> await(std::size_t i);
  // The caller: export `i` was handed back.
  void release(std::size_t i);
  // The caller: the large export `i` was converted; the next large one is
  // `nextBarrier`.
  void passLarge(std::size_t i, std::size_t nextBarrier);
  void stop();

 private:
  std::mutex m_;
  std::condition_variable roomCv_, doneCv_;
  const std::size_t count_, window_;
  std::size_t delivered_ = 0, taken_ = 0, barrier_;
  bool stopped_ = false;
  // The export the caller waits for (SIZE_MAX: none), and the pool threads
  // waiting for room: a wake-up only for someone waiting, as most exports
  // finish before their turn.
  std::size_t awaited_ = SIZE_MAX;
  int waitingThreads_ = 0;
  std::vector<std::unique_ptr<FinishedExport>> slots_;
  std::vector<char> done_;
};
