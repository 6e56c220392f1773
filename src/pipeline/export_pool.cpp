/*
 * Converts small exports on pool threads ahead of their turn and delivers every export in index
 * order on the calling thread. For a small export runExports calls await, deliver and release; for
 * a large one, deliver and then passLarge, which lets the pool go on behind it. The pool threads
 * repeat take, convertSmall and finish until stop. Without pool threads, runInTurn does both jobs.
 */
#include "pipeline/export_pool.h"

#include <algorithm>
#include <cstdint>
#include <new>

#include "base/error.h"
#include "base/platform.h"

ExportQueue::ExportQueue(std::size_t count, std::size_t window, std::size_t firstBarrier)
    : count_(count), window_(window), barrier_(firstBarrier), slots_(window), done_(window, 0) {}

// Running out of exports does not return false: the thread waits here until stop. With a window of
// 10 and 3 exports handed back, exports up to index 12 can be taken.
bool ExportQueue::take(std::size_t& i) {
  std::unique_lock<std::mutex> l(m_);
  auto ready = [&] { return stopped_ || (taken_ < barrier_ && taken_ < count_ && taken_ < delivered_ + window_); };
  if (!ready()) {
    waitingThreads_++;
    roomCv_.wait(l, ready);
    waitingThreads_--;
  }
  if (stopped_) return false;
  i = taken_++;
  return true;
}

void ExportQueue::finish(std::size_t i, std::unique_ptr<FinishedExport> done) {
  std::lock_guard<std::mutex> l(m_);
  // The slot is free: take keeps i below delivered_ + window_, so the export that used it before
  // was handed back.
  slots_[i % window_] = std::move(done);
  done_[i % window_] = 1;
  if (awaited_ == i) doneCv_.notify_one();
}

std::unique_ptr<FinishedExport> ExportQueue::await(std::size_t i) {
  std::unique_lock<std::mutex> l(m_);
  awaited_ = i;
  doneCv_.wait(l, [&] { return done_[i % window_] != 0; });
  awaited_ = SIZE_MAX;
  // Cleared, or export i + window_, which shares this slot, would look finished before it was
  // converted.
  done_[i % window_] = 0;
  return std::move(slots_[i % window_]);
}

void ExportQueue::release(std::size_t i) {
  std::lock_guard<std::mutex> l(m_);
  delivered_ = i + 1;
  // One slot was freed: one pool thread can take an export.
  if (waitingThreads_ > 0) roomCv_.notify_one();
}

void ExportQueue::passLarge(std::size_t i, std::size_t nextBarrier) {
  std::lock_guard<std::mutex> l(m_);
  delivered_ = i + 1;
  taken_ = std::max(taken_, i + 1);
  barrier_ = nextBarrier;
  roomCv_.notify_all();
}

void ExportQueue::stop() {
  std::lock_guard<std::mutex> l(m_);
  stopped_ = true;
  roomCv_.notify_all();
}

namespace {

struct PoolThread {
  const ExportJob* job;
  ExportQueue* queue;
};

// Memory that runs out outside an export's own conversion leaves the caller
// waiting for this export: the run ends at once.
void runPoolThread(void* arg) {
  PoolThread& t = *static_cast<PoolThread*>(arg);
  try {
    std::size_t i;
    while (t.queue->take(i)) {
      auto done = std::make_unique<FinishedExport>();
      t.job->convertSmall(t.job->ctx, i, *done);
      t.queue->finish(i, std::move(done));
    }
  } catch (const std::bad_alloc&) {
    quitForWantOfMemory();
  }
}

// Returns job.count when no large export is left, a barrier the caller's loop never reaches.
std::size_t nextLarge(const ExportJob& job, std::size_t from) {
  while (from < job.count && !job.isLarge(job.ctx, from)) from++;
  return from;
}

// With no thread of its own: each export converted when its turn comes.
void runInTurn(const ExportJob& job) {
  for (std::size_t i = 0; i < job.count; i++) {
    if (job.isLarge(job.ctx, i)) {
      job.deliver(job.ctx, i, nullptr);
      continue;
    }
    FinishedExport done;
    job.convertSmall(job.ctx, i, done);
    job.deliver(job.ctx, i, &done);
  }
}

}  // namespace

void runExports(const ExportJob& job) {
  const std::size_t n = static_cast<std::size_t>(std::max(1, job.workers));
  if (n == 1 || job.count < 2) return runInTurn(job);
  const std::size_t window = 2 * n + 2;
  std::size_t barrier = nextLarge(job, 0);
  ExportQueue queue(job.count, window, barrier);
  PoolThread arg{&job, &queue};
  std::vector<Thread> threads;
  // Reserved first, so that push_back cannot throw with a thread started but not yet listed for
  // joining.
  threads.reserve(n);
  for (std::size_t k = 0; k < n; k++) {
    Thread t;
    if (!startThread(t, runPoolThread, &arg)) break;
    threads.push_back(t);
  }
  if (threads.empty()) return runInTurn(job);
  try {
    for (std::size_t i = 0; i < job.count; i++) {
      if (i == barrier) {
        job.deliver(job.ctx, i, nullptr);
        barrier = nextLarge(job, i + 1);
        queue.passLarge(i, barrier);
        continue;
      }
      std::unique_ptr<FinishedExport> done = queue.await(i);
      job.deliver(job.ctx, i, done.get());
      // Freed before release lets a pool thread start another export, to keep the results in
      // memory within the window.
      done.reset();
      queue.release(i);
    }
  } catch (...) {
    // The threads use queue and arg, so they are joined before this frame unwinds; each first
    // finishes the export it is converting.
    queue.stop();
    for (Thread& t : threads) joinThread(t);
    throw;
  }
  queue.stop();
  for (Thread& t : threads) joinThread(t);
}
