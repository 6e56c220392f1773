// The input stage: the input read ahead in blocks by a reader thread (a pipe,
// a device, or one worker), or, with a file and several workers, only the
// pieces' starts found (each conversion reads its own bytes); either way the
// pieces are cut right before an entity block's start tag.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/input_source.h"
#include "pipeline/block_store.h"

class PieceProtocol;

// Entity blocks start with this tag: the pieces are cut right before one.
constexpr char kEntityStart[] = "<CRM_Entity>";
constexpr std::size_t kEntityStartSize = sizeof kEntityStart - 1;

// Finds the pieces' starts in the blocks as they are read: an entity block's
// start tag at or after the nominal cut, which is one piece size after the
// last start. A start tag may straddle blocks, so the last bytes seen are
// kept.
struct StartFinder {
  std::uint64_t searchFrom = 0;  // the nominal cut
  std::size_t pieceSize = 0;
  char tail[kEntityStartSize - 1] = {};  // the last bytes before the new block
  std::size_t tailSize = 0;
};

// Where a start tag was found, and the block holding it.
struct FoundStart {
  std::uint64_t offset;
  std::shared_ptr<Block> block;
};

// Appends to `found` the starts in `b` (with the block holding each, among
// `recents`, which end with `b`), and returns how many of its last bytes must
// stay unseen: they may begin a start tag that the next block completes, and
// a conversion must not read past a start before it is known as one.
std::size_t findStarts(StartFinder& t, const Block& b, const std::deque<std::shared_ptr<Block>>& recents,
                       std::vector<FoundStart>& found);

// What the reader thread uses. Shared by the thread and the pipeline: a
// reader left waiting in a read that nothing can interrupt (a pipe kept open
// after the document) is abandoned, and from then on holds only this and its
// own block, touching nothing of the pipeline, which is gone.
struct ReaderJob {
  std::mutex m;              // held whenever the thread uses the pipeline
  bool abandoned = false;    // under m: the pipeline is gone
  bool finished = false;     // under m: the thread's body returned

  // Set before the thread starts; the pipeline's only while not abandoned.
  PieceProtocol* protocol = nullptr;
  BlockStore* store = nullptr;
  InputSource source;
  bool direct = false;       // only find the starts
  std::size_t pieceSize = 0;
  std::uint64_t window = 0;

  // The thread's own: the block it reads into, whose bytes the pipeline
  // publishes in parts (piece_protocol.h, "Gathering").
  std::unique_ptr<char[]> staging;
};

// The reader thread's body: `arg` is a heap std::shared_ptr<ReaderJob>, which
// it deletes.
void runReader(void* arg);
