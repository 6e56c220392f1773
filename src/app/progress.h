// The progress line of a run over many inputs: `exports done/total, MB read,
// MB/s`, kept up to date in place on standard error when that is a terminal.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

class Progress {
 public:
  // Shown only when standard error is a terminal and `enabled` (no --quiet);
  // with one export, only once the run has lasted a second.
  void start(std::size_t total, bool enabled);
  // An export was handed back, `bytes` of input read for it.
  void exportDone(std::uint64_t bytes);
  // Takes the line away, before a failure's line and at the end; the next
  // exportDone draws it again.
  void clear();

 private:
  void draw();
  bool on_ = false;
  std::size_t total_ = 0, done_ = 0;
  std::uint64_t bytes_ = 0;
  std::size_t shown_ = 0;  // characters of the line on the terminal
  std::chrono::steady_clock::time_point started_, drawn_;
};
