#include "app/progress.h"

#include <cstdio>
#include <string>

#include "app/export_report.h"
#include "base/platform.h"

void Progress::start(std::size_t total, bool enabled) {
  on_ = enabled && isTerminal(stderr);
  total_ = total;
  started_ = std::chrono::steady_clock::now();
  drawn_ = started_;
}

void Progress::exportDone(std::uint64_t bytes) {
  done_++;
  bytes_ += bytes;
  if (!on_) return;
  auto now = std::chrono::steady_clock::now();
  // A line redrawn for every small export would cost more than the export:
  // ten times a second at most, and the last one always.
  if (shown_ > 0 && done_ < total_ && now - drawn_ < std::chrono::milliseconds(100)) return;
  if (total_ < 2 && now - started_ < std::chrono::seconds(1)) return;
  drawn_ = now;
  draw();
}

void Progress::draw() {
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  double mb = static_cast<double>(bytes_) / 1e6;
  char line[160];
  std::snprintf(line, sizeof line, "exports %zu/%zu, %.1f MB read, %.1f MB/s", done_, total_, mb,
                seconds > 0 ? mb / seconds : 0.0);
  std::string text = "\r" + std::string(line);
  std::size_t n = text.size() - 1;
  if (n < shown_) text += std::string(shown_ - n, ' ');
  shown_ = n;
  say(text);
}

void Progress::clear() {
  if (!on_ || shown_ == 0) return;
  say("\r" + std::string(shown_, ' ') + "\r");
  shown_ = 0;
}
