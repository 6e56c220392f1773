// The progress line of a run over many inputs: `exports done/total, MB read,
// MB/s`, kept up to date in place on standard error when that is a terminal.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "base/platform.h"

// The line is drawn by the run's thread as exports are handed back, and by a
// ticker thread of its own while one export takes long: both under `m_`,
// which also keeps a failure's line (`sayLine`) from being cut by a redraw.
// Readers of a large export add what they read without the lock.
class Progress {
 public:
  // Shown only when standard error is a terminal and `enabled` (no --quiet);
  // with one export, only once the run has lasted a second.
  void start(std::size_t total, bool enabled);
  // `n` more bytes of input read (any thread).
  void addRead(std::uint64_t n) { read_.fetch_add(n, std::memory_order_relaxed); }
  // An export was handed back.
  void exportDone();
  // Writes `line` to standard error, the progress line taken away first; the
  // next redraw draws it again.
  void sayLine(const std::string& line);
  // Takes the line away for good and stops the ticker.
  void finish();

 private:
  static void tick(void* self);
  void drawIfDue(bool force);
  void erase();
  bool on_ = false;
  std::mutex m_;
  std::condition_variable stopCv_;
  bool stopping_ = false;
  Thread ticker_;
  bool tickerStarted_ = false;
  std::size_t total_ = 0, done_ = 0;
  std::atomic<std::uint64_t> read_{0};
  std::size_t shown_ = 0;  // characters of the line on the terminal
  std::chrono::steady_clock::time_point started_, drawn_;
};
