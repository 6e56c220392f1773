/*
 * Keeps one status line on standard error current from two threads. The thread handing back
 * exports counts and draws, while a ticker thread redraws between exports, with both holding `m_`
 * as they draw. `start` comes before the other calls, and `finish` stops the ticker before the
 * last erase.
 */
#include "app/progress.h"

#include <cstdio>
#include <new>

#include "app/export_report.h"

namespace {
// A line redrawn for every small export would cost more than the export.
constexpr auto kRedraw = std::chrono::milliseconds(100);
// A run of one export shows the line only once it has lasted this long.
constexpr auto kQuietStart = std::chrono::seconds(1);
constexpr auto kTick = std::chrono::milliseconds(250);
}  // namespace

void Progress::start(std::size_t total, bool enabled) {
  on_ = enabled && isTerminal(stderr);
  total_ = total;
  started_ = std::chrono::steady_clock::now();
  drawn_ = started_;
  // Started last, so the ticker sees the total and the times already set.
  if (on_) tickerStarted_ = startThread(ticker_, tick, this);
}

void Progress::tick(void* self) {
  Progress& p = *static_cast<Progress*>(self);
  try {
    std::unique_lock<std::mutex> l(p.m_);
    while (!p.stopCv_.wait_for(l, kTick, [&] { return p.stopping_; })) p.drawIfDue(false);
  } catch (const std::bad_alloc&) {
    // No line then: the run goes on without it.
  }
}

void Progress::exportDone() {
  std::lock_guard<std::mutex> l(m_);
  done_++;
  if (on_) drawIfDue(done_ == total_);
}

void Progress::drawIfDue(bool force) {
  auto now = std::chrono::steady_clock::now();
  // Tested before `force`, so a lone export finished in 0.4 s draws nothing.
  if (total_ < 2 && now - started_ < kQuietStart) return;
  if (!force && shown_ > 0 && now - drawn_ < kRedraw) return;
  drawn_ = now;
  double seconds = std::chrono::duration<double>(now - started_).count();
  double mb = static_cast<double>(read_.load(std::memory_order_relaxed)) / 1e6;
  char line[160];
  std::snprintf(line, sizeof line, "exports %zu/%zu, %.1f MB read, %.1f MB/s", done_, total_, mb,
                seconds > 0 ? mb / seconds : 0.0);
  std::string text = "\r" + std::string(line);
  std::size_t n = text.size() - 1;
  // A shorter line must cover the old one: 37 characters after 40 get three spaces.
  if (n < shown_) text += std::string(shown_ - n, ' ');
  shown_ = n;
  say(text);
}

void Progress::erase() {
  if (shown_ == 0) return;
  say("\r" + std::string(shown_, ' ') + "\r");
  shown_ = 0;
}

void Progress::sayLine(const std::string& line) {
  std::lock_guard<std::mutex> l(m_);
  erase();
  say(line);
}

void Progress::finish() {
  {
    // Released before the join: the ticker needs `m_` to leave its wait, so joining with it held
    // would deadlock.
    std::lock_guard<std::mutex> l(m_);
    stopping_ = true;
    stopCv_.notify_all();
  }
  if (tickerStarted_) joinThread(ticker_);
  tickerStarted_ = false;
  std::lock_guard<std::mutex> l(m_);
  erase();
}
