#include "pipeline/block_store.h"

#include <cstring>
#include <utility>

namespace {

// Releasing a block releases the one after it, and so on: the frame that
// releases the first block of a chain goes on with the rest, one block at a
// time, and an inner release only hands its next block to that frame.
thread_local std::shared_ptr<Block>* tlReleaseSlot = nullptr;

void dropNext(std::shared_ptr<Block> next) {
  if (!next) return;
  if (tlReleaseSlot) {
    *tlReleaseSlot = std::move(next);
    return;
  }
  std::shared_ptr<Block> slot;
  tlReleaseSlot = &slot;
  next.reset();
  while (slot) {
    std::shared_ptr<Block> b = std::move(slot);
    b.reset();
  }
  tlReleaseSlot = nullptr;
}

}  // namespace

std::shared_ptr<Block> emptyBlock(std::uint64_t start, std::size_t capacity) {
  std::shared_ptr<Block> b(new Block, [](Block* v) {
    dropNext(std::move(v->next));
    delete v;
  });
  b->storage.reset(new char[capacity + kBlockMargin]());
  b->data = b->storage.get();
  b->start = start;
  return b;
}

void releaseChain(std::shared_ptr<Block>& b) { dropNext(std::move(b)); }

BlockStore::BlockStore(std::size_t blockSize, std::uint64_t limit)
    : blockSize_(blockSize), limit_(limit), maxFree_(8) {
  // Reserved here, so that release, which runs in a block's deleter and must
  // not throw, never grows it.
  free_.reserve(maxFree_);
}

std::unique_ptr<char[]> BlockStore::takeStorage() {
  {
    std::lock_guard<std::mutex> l(m_);
    if (!free_.empty()) {
      std::unique_ptr<char[]> s = std::move(free_.back());
      free_.pop_back();
      return s;
    }
  }
  return std::unique_ptr<char[]>(new char[blockSize_ + kBlockMargin]);
}

bool BlockStore::waitForRoom() {
  const std::uint64_t full = blockSize_ + kBlockMargin + kBlockOverhead;
  std::unique_lock<std::mutex> l(m_);
  while (!stopped_ && inUse_ > 0 && inUse_ + full > limit_) {
    readerWaiting_ = true;
    room_.wait(l);
  }
  return !stopped_;
}

std::shared_ptr<Block> BlockStore::wrap(std::unique_ptr<char[]>& full, std::size_t offset, std::size_t n,
                                        std::uint64_t start) {
  std::unique_ptr<Block> b(new Block);
  b->storage = std::move(full);
  b->counted = blockSize_ + kBlockMargin + kBlockOverhead;
  b->data = b->storage.get() + offset;
  b->start = start;
  b->filled = n;
  std::memset(b->data + n, 0, kBlockMargin);
  return count(std::move(b));
}

std::shared_ptr<Block> BlockStore::copy(const char* p, std::size_t n, std::uint64_t start) {
  std::unique_ptr<Block> b(new Block);
  b->storage.reset(new char[n + kBlockMargin]);
  b->counted = n + kBlockMargin + kBlockOverhead;
  b->data = b->storage.get();
  if (n) std::memcpy(b->data, p, n);
  std::memset(b->data + n, 0, kBlockMargin);
  b->start = start;
  b->filled = n;
  return count(std::move(b));
}

std::shared_ptr<Block> BlockStore::count(std::unique_ptr<Block> b) {
  {
    std::lock_guard<std::mutex> l(m_);
    inUse_ += b->counted;
    if (inUse_ > peak_) peak_ = inUse_;
  }
  // Counted first: should the shared count fail, the release undoes it.
  return std::shared_ptr<Block>(b.release(), [this](Block* v) { release(v); });
}

// Allocates nothing: it runs in the shared pointer's deleter.
void BlockStore::release(Block* b) {
  dropNext(std::move(b->next));
  {
    std::lock_guard<std::mutex> l(m_);
    inUse_ -= b->counted;
    if (b->counted == blockSize_ + kBlockMargin + kBlockOverhead && free_.size() < maxFree_)
      free_.push_back(std::move(b->storage));
    if (readerWaiting_) {
      readerWaiting_ = false;
      room_.notify_all();
    }
  }
  delete b;
}

void BlockStore::stop() {
  std::lock_guard<std::mutex> l(m_);
  stopped_ = true;
  room_.notify_all();
}

std::uint64_t BlockStore::peak() {
  std::lock_guard<std::mutex> l(m_);
  return peak_;
}
