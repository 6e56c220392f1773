// The piece protocol: everything the reader thread, the workers and the
// writer share, behind one lock, changed only through the named transitions
// below.
//
// The input is cut into pieces, each starting at an entity block's start tag.
// A worker converts a piece speculatively from the state of the tag loop
// right after the root's start tag. The first piece is converted from the
// start of the input and is confirmed; a piece is confirmed when the
// conversion before it, in that very state and with nothing but blanks in
// between, arrives at its start. A conversion that arrives there in any other
// state passes through the piece, which is thrown away. Only confirmed output
// is written, and only a confirmed failure is reported, so the output, the
// message and the status are those of one conversion over the whole input.
//
// States of a piece (`Piece::state` / `Piece::decision`), and who moves them:
//
//   state       meaning                           moved to, by
//   Registered  its start is known, its end not   Queued: registerPiece (the next start,
//                                                  the reader), endOfInput, confirmNext
//   Queued      waiting for a worker              Converting: takePiece (a worker)
//   Converting  a worker converts it              Done: finishPiece (that worker)
//   Done        its conversion ended
//
//   decision    meaning                           moved to, by
//   Open        neither confirmed nor thrown away  Confirmed: confirmNext (the writer)
//                                                  ThrownAway: passThrough (the confirmed
//                                                  conversion), giving up speculation
//   Confirmed   its output is the document's       (final)
//   ThrownAway  its output is freed at once        (final)
//
// A Registered piece is queued only once its end is known and speculation is
// on, or when it is confirmed (the confirmed conversion's next piece goes to
// the head of the queue). A piece the confirmed conversion passes while its
// end is not known has no worker: the confirmed conversion takes it on
// itself. The pieces are kept in `pieces_` from the one the confirmed
// conversion reads in (the front) to the last registered; nothing chains
// them, and a piece left behind is dropped from the front at once.
//
// Giving up speculation: when the confirmed conversion passes kGiveUpAfter
// pieces in a row in a state that cannot stop at them, every piece after the
// one it reads in is thrown away, and until it reaches a piece start in the
// clean state no piece is queued and at most one start ahead is registered.
//
// The read-ahead window: the reader reads only up to A bytes past the start
// of the block the confirmed conversion reads in (`confirmedPos_`). Every
// conversion's place is kept with its piece (`readsFrom`, moveReadPlace), so
// that confirmNext measures the window from where the newly confirmed
// conversion already is: a speculative conversion may have read on to the
// window's end and wait there for bytes the reader holds back until the
// confirmed conversion moves on, and once confirmed it is the one to move.
//
// Bound on memory (bytes; n workers, P piece size, B input block, F fragment
// buffer, O output block; A = the read-ahead window, 4B with one worker and
// max(4B, (n + 1)P) with several, max(4B, 2(n + 1)P) for a file read by
// several workers; every sum and product saturates):
//   input blocks     A + (n + 4 + 12 if n > 1)(B + 272)   the store's limit:
//                    the window, a block per worker that has not yet seen its
//                    piece thrown away, the ends, the blocks the start search
//                    keeps; plus one block over it and the reader's own block.
//                    With a file and several workers instead n(B + 16), one
//                    block per worker, and a 64 KiB look-ahead buffer
//   speculative out  2A + 2nF        unconfirmed pieces' output, and each
//                                    worker's buffer and the one it takes next
//   confirmed out    kMaxPending + F waiting for the writer, 1 MiB
//   writer           O + 10F         the output block, and buffers kept for reuse
// plus, per worker, the longest tag or text and the open entities, as the
// input has them. Pieces in flight: at most 4n + 4.
//
// Waits and their signals (each condition is notified only while someone
// waits on it):
//   dataCv_        more input published (by the reader, or by a conversion
//                  that took the bytes the reader had gathered), the input
//                  ended, a piece thrown away
//                  (its conversion unwinds), stop
//   decisionCv_    a piece confirmed or thrown away, stop
//   roomCv_        output converted ahead down to half its limit, the
//                  piece of a conversion that waits for room confirmed or
//                  thrown away, stop
//   workCv_        a piece queued, stop
//   writerCv_      output handed over for the piece the writer waits on, that
//                  piece done
//   outputCv_      the writer took the confirmed output, stop
//   readCv_        the confirmed conversion moved on (room to read ahead),
//                  a piece confirmed whose conversion has read on past its
//                  start, stop
// Lock order: this lock, then the block store's; never the other way round.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "pipeline/block_store.h"
#include "pipeline/config.h"
#include "base/error.h"
#include "pipeline/reader.h"
#include "scan/scanner.h"
#include "translate/translator.h"
#include "pipeline/writer.h"

// Unwinds a conversion whose piece was thrown away, or any conversion once
// the pipeline stops.
struct Unwind {};

struct Piece {
  enum State { Registered, Queued, Converting, Done };
  enum Decision { Open, Confirmed, ThrownAway };
  enum End { AtLimit, DocumentEnd, Failed };

  std::uint64_t start = 0;
  std::uint64_t id = 0;           // registration order
  bool first = false;             // starts at byte 0: the whole document start

  // Under the protocol's lock.
  State state = Registered;
  Decision decision = Open;
  std::shared_ptr<Block> block;   // the block holding `start`, until a worker takes it
  std::deque<OutputPart> output;        // handed over, not yet written
  std::size_t outputBytes = 0;
  End end = Failed;
  std::string miss;            // the failure's report
  std::uint64_t position = kNoPosition;  // and where in the input
  bool rootFound = true;          // false when it failed before the root's start tag
  std::uint64_t entities = 0;     // what its conversion counted
  std::uint64_t statements = 0;
  bool waitsForRoom = false;      // its conversion waits on roomCv_
  std::uint64_t readsFrom = 0;    // the start of the block its conversion reads in, once taken
};

// A conversion's place in the protocol, owned by its worker.
struct PieceView {
  std::shared_ptr<Piece> own;     // the piece it was started for
  std::uint64_t current = 0;      // the id of the piece it reads in now
  std::shared_ptr<Block> block;   // the block it reads (its own block with a file)
};

class PieceProtocol {
 public:
  // `direct`: each conversion reads its own bytes at offsets, and the reader
  // thread only finds the pieces' starts.
  PieceProtocol(const Settings& cfg, const InputSource& source, bool direct, std::uint64_t window,
                BlockStore* store, std::shared_ptr<Piece> first);
  PieceProtocol(const PieceProtocol&) = delete;
  PieceProtocol& operator=(const PieceProtocol&) = delete;

  // ---- The reader ----

  // Waits until `end`, where the next read starts, is inside the read-ahead
  // window of the confirmed conversion; false once stopped.
  bool waitToRead(std::uint64_t end);
  // Gathering: the reader reads into a block of its own, `data` for the
  // input from `start` on, which it has just taken.
  void newStaging(char* data, std::uint64_t start);
  // Where the next read goes in it, and how much room is left.
  void readPlace(char*& into, std::size_t& room);
  // `n` more bytes were read (and the input ended, with the read failure
  // `error` or for want of memory): they are published at once when a
  // conversion waits for them, the block is full or the input ended;
  // otherwise they wait for more, or for a conversion that comes to take
  // them. `staging` is the reader's block, taken when it is published full.
  // False once stopped.
  bool gathered(std::size_t n, int error, bool noMemory, bool end, std::unique_ptr<char[]>& staging);
  // With a file and several workers: one start found at `offset`.
  void registerStart(std::uint64_t offset);
  // The input ended (with the read failure `error`, or for want of memory):
  // the last piece now has its end, and is queued.
  void endOfInput(int error, bool noMemory);

  // ---- The workers ----

  // Take one: waits for a queued piece and moves it to Converting; the view
  // is set to read from its start. Null once stopped.
  std::shared_ptr<Piece> takePiece(PieceView& v, InputView& in);
  // An output buffer for a conversion to start with: a free one, else a new
  // one (which may throw std::bad_alloc).
  Buffer outputBuffer();
  // Its conversion ended: `last` is the rest of its output; nothing is kept
  // when it was thrown away. `rootFound`: false when the conversion ended
  // before the root's start tag.
  void finishPiece(PieceView& v, bool unwound, Piece::End end, std::string miss, std::uint64_t position,
                   bool rootFound, std::uint64_t entities, std::uint64_t statements, OutputPart last);

  // A conversion's input and output, as the scanner and the translator ask
  // for them. Each throws Unwind when its piece is thrown away or the
  // pipeline stops.
  bool moreInput(PieceView& v, InputView& in);
  bool stopAtLimit(PieceView& v, InputView& in);
  void handOver(PieceView& v, OutputBuffer& out);

  // ---- The writer ----

  // Waits for output of the confirmed piece `p`, or its end, and moves what
  // there is into `out`; true once `p` is done and `out` holds the last of it.
  bool takeOutput(Piece& p, std::deque<OutputPart>& out);
  // Written buffers, kept for the conversions to reuse.
  void recycle(std::vector<OutputPart>& written);
  // Confirm the next: the confirmed piece's conversion stopped at the next
  // piece's start, which is confirmed now (and queued first when it has no
  // worker yet).
  std::shared_ptr<Piece> confirmNext();

  // Stop: every wait ends and every conversion unwinds.
  void stop();

 private:
  // All under m_.
  std::shared_ptr<Piece> pieceAt(std::uint64_t id) const;
  void updateLimit(const PieceView& v, InputView& in) const;
  void checkAlive(const PieceView& v) const;
  void registerPiece(std::uint64_t offset, const std::shared_ptr<Block>& block);
  void queuePiece(const std::shared_ptr<Piece>& p);
  void throwAway(Piece& p);
  void passThrough(PieceView& v, InputView& in, bool clean);
  void passThroughOrWait(PieceView& v, InputView& in, bool confirmed, std::unique_lock<std::mutex>& l);
  void giveUpSpeculation();
  void wakeForRoom(const Piece& decided);
  void moveReadPlace(PieceView& v, std::uint64_t blockStart);
  void advanceConfirmed(std::uint64_t position);
  bool moreDirect(PieceView& v, InputView& in);
  Buffer freeBuffer();
  void keepForReuse(Buffer& b) noexcept;
  void publishGathered(std::unique_ptr<char[]>* staging);
  void inputEnds(int error, bool noMemory);

  const Settings cfg_;
  const InputSource source_;
  const bool direct_;
  const std::uint64_t window_;           // how far the reader may read ahead of the confirmed conversion
  const std::uint64_t speculativeLimit_; // output held by unconfirmed pieces before their conversions wait
  const int maxOpen_;

  mutable std::mutex m_;
  std::condition_variable dataCv_, decisionCv_, roomCv_, workCv_, writerCv_, outputCv_, readCv_;
  int dataWaiters_ = 0;
  int decisionWaiters_ = 0;
  int roomWaiters_ = 0;
  bool outputWaiter_ = false;
  const Piece* writerWaitsFor_ = nullptr;
  bool readerWaits_ = false;
  std::uint64_t readerWakeAt_ = 0;       // once confirmedPos_ + window_ reaches this

  // Input.
  BlockStore* const store_;
  // The reader's block: `filled` bytes read into it, of which the first
  // `taken` are published. The reader writes past `filled` while the lock is
  // not held, so only the bytes below it are ever looked at by anyone else.
  struct Gathering {
    char* data = nullptr;
    std::uint64_t start = 0;  // the input offset of data[0]
    std::size_t filled = 0;
    std::size_t taken = 0;
  } gather_;
  StartFinder finder_;                   // with several workers, the pieces' starts
  std::deque<std::shared_ptr<Block>> recents_;  // the last blocks, enough to hold a start tag
  std::vector<FoundStart> found_;
  std::shared_ptr<Block> lastBlock_;     // the chain's end, where the next block goes
  std::uint64_t readEnd_ = 0;
  std::uint64_t visible_ = 0;
  bool inputEnded_ = false;
  int readError_ = 0;
  bool noMemory_ = false;
  std::uint64_t confirmedPos_ = 0;       // where the confirmed conversion reads

  // Pieces.
  std::deque<std::shared_ptr<Piece>> pieces_;
  std::uint64_t firstId_ = 0;            // the id of pieces_.front()
  std::deque<std::shared_ptr<Piece>> queue_;
  int open_ = 0;                         // registered, neither confirmed nor thrown away
  bool speculating_ = true;
  int dirtyPasses_ = 0;                  // pieces passed in a row in a state that could not stop
  std::uint64_t speculativeOutput_ = 0;
  bool stopped_ = false;

  std::vector<Buffer> freeBuffers_;
};
