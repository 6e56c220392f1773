// Input blocks and the storage they live in.
//
// A block is filled before it is published, so its bytes never change while
// a conversion looks at them; the 16 bytes after its last byte are zero and
// never written, for the scanner's 16-byte loads. Published blocks are
// chained in input order; a chain is released iteratively, however long it
// is.
//
// The store counts the storage of every block alive, and the reader takes a
// new block only while that count is below the store's limit: whatever the
// input's reads deliver (a byte at a time, or whole blocks), the input held
// in memory never passes the limit by more than one block.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

constexpr std::size_t kBlockMargin = 16;
// What a block costs besides its bytes (the block, its shared count, the
// allocator's headers), as the store counts it.
constexpr std::size_t kBlockOverhead = 256;

struct Block {
  char* data = nullptr;           // `filled` bytes, then kBlockMargin zero bytes
  std::uint64_t start = 0;        // the offset of its first byte in the input
  std::size_t filled = 0;
  std::shared_ptr<Block> next;    // the block after, once read; under the pipeline's lock
  std::unique_ptr<char[]> storage;
  std::size_t counted = 0;        // what the store counts for it
};

// An empty block at `start` with room for `capacity` bytes, not counted by
// any store: the head of a chain, or a worker's own block.
std::shared_ptr<Block> emptyBlock(std::uint64_t start, std::size_t capacity = 0);

// Drops the reference `b`; a chain that nothing else holds goes block by
// block, never by recursion.
void releaseChain(std::shared_ptr<Block>& b);

class BlockStore {
 public:
  // Blocks of `blockSize` bytes; the reader waits for room once `limit`
  // bytes of storage are in use.
  BlockStore(std::size_t blockSize, std::uint64_t limit);
  BlockStore(const BlockStore&) = delete;
  BlockStore& operator=(const BlockStore&) = delete;

  std::size_t blockSize() const { return blockSize_; }

  // Storage for one full block (blockSize + margin), reused when one is free.
  std::unique_ptr<char[]> takeStorage();

  // Waits until a block of `blockSize` fits under the limit; false once
  // stopped.
  bool waitForRoom();

  // A block at `start` of the `n` bytes at `offset` in `full` (blockSize +
  // margin bytes from takeStorage), which becomes its storage and is left
  // empty. Throws std::bad_alloc.
  std::shared_ptr<Block> wrap(std::unique_ptr<char[]>& full, std::size_t offset, std::size_t n, std::uint64_t start);
  // A block at `start` of its own size holding a copy of the `n` bytes at
  // `p`: a read of a few bytes holds a few bytes. Throws std::bad_alloc.
  std::shared_ptr<Block> copy(const char* p, std::size_t n, std::uint64_t start);

  // Wakes a waiting reader for good.
  void stop();

  // The most storage ever counted (for tests).
  std::uint64_t peak();

 private:
  std::shared_ptr<Block> count(std::unique_ptr<Block> b);
  void release(Block* b);

  std::mutex m_;  // taken with or without the pipeline's lock, never the other way round
  std::condition_variable room_;
  bool readerWaiting_ = false;
  bool stopped_ = false;
  const std::size_t blockSize_;
  const std::uint64_t limit_;
  std::uint64_t inUse_ = 0;
  std::uint64_t peak_ = 0;
  std::vector<std::unique_ptr<char[]>> free_;  // most recently released last: likeliest still in the cache
  std::size_t maxFree_;
};
