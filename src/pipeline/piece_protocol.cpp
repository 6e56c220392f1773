#include "pipeline/piece_protocol.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace {

// The confirmed conversion's output handed over and not yet taken by the
// writer: the writer is woken once there is a block's worth, and the
// conversion waits only when the writer is well behind.
constexpr std::size_t kWakeWriter = 256 * 1024;
constexpr std::size_t kMaxPending = 1024 * 1024;

// Output buffers are all kept for reuse once written or thrown away: a new
// one is made only when none is free, so the buffers alive are never more
// than were ever in use at once, which the bound on memory already counts.
// Freeing and making them again instead costs the allocator's page faults,
// for every buffer, at the rate the workers fill them.

// Pieces passed in a row, in a state that could not stop at them, before
// converting ahead is given up.
constexpr int kGiveUpAfter = 2;

}  // namespace

PieceProtocol::PieceProtocol(const Settings& cfg, const InputSource& source, bool direct,
                             std::uint64_t window, BlockStore* store, std::shared_ptr<Piece> first)
    : cfg_(cfg),
      source_(source),
      direct_(direct),
      window_(window),
      speculativeLimit_(saturatingMul(2, window)),
      maxOpen_(4 * std::max(1, cfg.workers) + 4),
      store_(store) {
  finder_.searchFrom = finder_.pieceSize = cfg.pieceSize;
  first->first = true;
  first->decision = Piece::Confirmed;
  first->state = Piece::Queued;
  lastBlock_ = first->block;
  pieces_.push_back(first);
  queue_.push_back(std::move(first));
}

// ---- Under the lock ----

std::shared_ptr<Piece> PieceProtocol::pieceAt(std::uint64_t id) const {
  if (id < firstId_ || id - firstId_ >= pieces_.size()) return nullptr;
  return pieces_[static_cast<std::size_t>(id - firstId_)];
}

void PieceProtocol::updateLimit(const PieceView& v, InputView& in) const {
  std::shared_ptr<Piece> next = pieceAt(v.current + 1);
  in.limit = next ? next->start : UINT64_MAX;
}

void PieceProtocol::checkAlive(const PieceView& v) const {
  if (stopped_ || v.own->decision == Piece::ThrownAway) throw Unwind{};
}

// Pre: a start at `offset`, after the last piece's. Post: a Registered piece
// there, the one before queued when it may be; nothing when enough are in
// flight, when the confirmed conversion has read past it already, or when
// speculation is given up and one start ahead is known.
void PieceProtocol::registerPiece(std::uint64_t offset, const std::shared_ptr<Block>& block) {
  if (open_ >= maxOpen_ || offset < confirmedPos_) return;
  if (!speculating_ && pieces_.size() >= 2) return;
  if (offset <= pieces_.back()->start) return;
  auto p = std::make_shared<Piece>();
  p->start = offset;
  p->id = firstId_ + pieces_.size();
  p->block = block;
  std::shared_ptr<Piece> before = pieces_.back();
  pieces_.push_back(std::move(p));
  open_++;
  queuePiece(before);
}

// Queue it: pre Registered, its end known or itself confirmed. Post Queued,
// at the head when confirmed.
void PieceProtocol::queuePiece(const std::shared_ptr<Piece>& p) {
  if (p->state != Piece::Registered || p->decision == Piece::ThrownAway) return;
  if (p->decision != Piece::Confirmed && !speculating_) return;
  p->state = Piece::Queued;
  if (p->decision == Piece::Confirmed) queue_.push_front(p);
  else queue_.push_back(p);
  workCv_.notify_one();
}

// Throw away: pre Open. Post ThrownAway, its output and block freed; its
// conversion, if any, unwinds at its next call.
void PieceProtocol::throwAway(Piece& p) {
  p.decision = Piece::ThrownAway;
  open_--;
  speculativeOutput_ -= p.outputBytes;
  p.outputBytes = 0;
  for (OutputPart& b : p.output) keepForReuse(b.buf);
  p.output.clear();
  releaseChain(p.block);
  if (decisionWaiters_) decisionCv_.notify_all();
  if (dataWaiters_) dataCv_.notify_all();
  wakeForRoom(p);
}

// Wakes the conversions waiting for room when `decided`'s is one of them, or
// when the output converted ahead is down to half its limit.
void PieceProtocol::wakeForRoom(const Piece& decided) {
  if (roomWaiters_ && (decided.waitsForRoom || speculativeOutput_ <= speculativeLimit_ / 2)) roomCv_.notify_all();
}

// Pass through: pre the confirmed conversion `v` is at the start of the next
// piece, which is Open. Post that piece is thrown away and `v` reads in it;
// the piece left is dropped. `clean`: it was in the state a piece starts from
// (the next piece had no worker); otherwise a run of such passes gives up
// speculation.
void PieceProtocol::passThrough(PieceView& v, InputView& in, bool clean) {
  std::shared_ptr<Piece> next = pieceAt(v.current + 1);
  throwAway(*next);
  while (firstId_ <= v.current) {
    pieces_.pop_front();
    firstId_++;
  }
  v.current++;
  if (clean) {
    dirtyPasses_ = 0;
    if (!speculating_) speculating_ = true;  // the pieces registered from now on are queued again
  } else if (++dirtyPasses_ >= kGiveUpAfter && speculating_) {
    giveUpSpeculation();
  }
  updateLimit(v, in);
}

// Pre: speculating. Post: every piece after the front thrown away and
// dropped; nothing queued until a clean start.
void PieceProtocol::giveUpSpeculation() {
  speculating_ = false;
  while (pieces_.size() > 1) {
    if (pieces_.back()->decision == Piece::Open) throwAway(*pieces_.back());
    pieces_.pop_back();
  }
}

// A conversion now reads in the block from `blockStart` on: recorded for its
// piece, so that when the piece is confirmed the read-ahead window is measured
// from there and not from the piece's start, which it may have left far
// behind while it was speculative.
void PieceProtocol::moveReadPlace(PieceView& v, std::uint64_t blockStart) {
  v.own->readsFrom = blockStart;
  if (v.own->decision == Piece::Confirmed) advanceConfirmed(blockStart);
}

void PieceProtocol::advanceConfirmed(std::uint64_t position) {
  confirmedPos_ = position;
  if (readerWaits_ && readerWakeAt_ <= saturatingAdd(confirmedPos_, window_)) {
    readerWaits_ = false;
    readCv_.notify_all();
  }
}

// A buffer of the conversions' size is kept for reuse; when the list cannot
// grow it is freed instead: a transition that throws away a piece must not
// stop halfway for want of memory.
void PieceProtocol::keepForReuse(Buffer& b) noexcept {
  if (b.size() != cfg_.fragmentBuffer) return;
  try {
    freeBuffers_.push_back(std::move(b));
  } catch (const std::bad_alloc&) {
  }
}

Buffer PieceProtocol::freeBuffer() {
  Buffer b = std::move(freeBuffers_.back());
  freeBuffers_.pop_back();
  return b;
}

// ---- The reader ----

bool PieceProtocol::waitToRead(std::uint64_t end) {
  std::unique_lock<std::mutex> l(m_);
  while (!stopped_ && end >= saturatingAdd(confirmedPos_, window_)) {
    readerWaits_ = true;
    readerWakeAt_ = saturatingAdd(end, 2 * cfg_.inputBlock);  // room for a few blocks
    readCv_.wait(l);
  }
  return !stopped_;
}

void PieceProtocol::newStaging(char* data, std::uint64_t start) {
  std::lock_guard<std::mutex> l(m_);
  gather_ = Gathering{data, start, 0, 0};
}

void PieceProtocol::readPlace(char*& into, std::size_t& room) {
  std::lock_guard<std::mutex> l(m_);
  into = gather_.data + gather_.filled;
  room = store_->blockSize() - gather_.filled;
}

// Pre: bytes read and not published in the reader's block. Post: they are a
// block of the chain, the pieces' starts in them registered. With `staging`
// (the reader, done with its block) the reader's block itself becomes the
// block, when they are not too few; otherwise they are copied, and the reader
// reads on past them.
void PieceProtocol::publishGathered(std::unique_ptr<char[]>* staging) {
  Gathering& g = gather_;
  const std::size_t cap = store_->blockSize();
  std::size_t n = g.filled - g.taken;
  if (n == 0) return;
  std::shared_ptr<Block> b;
  if (staging && n >= cap / 8) {
    b = store_->wrap(*staging, g.taken, n, g.start + g.taken);
    g = Gathering{};
  } else {
    b = store_->copy(g.data + g.taken, n, g.start + g.taken);
    g.taken = g.filled;
    if (staging && g.filled == cap) g = Gathering{g.data, g.start + cap, 0, 0};
  }
  lastBlock_->next = b;
  lastBlock_ = b;
  readEnd_ = b->start + b->filled;
  std::size_t held = 0;
  if (cfg_.workers > 1) {
    recents_.push_back(b);
    std::size_t bytes = 0;
    for (const auto& r : recents_) bytes += r->filled;
    while (bytes - recents_.front()->filled >= kEntityStartSize) {
      bytes -= recents_.front()->filled;
      recents_.pop_front();
    }
    found_.clear();
    held = findStarts(finder_, *b, recents_, found_);
    for (const FoundStart& f : found_) registerPiece(f.offset, f.block);
  }
  visible_ = std::max(visible_, readEnd_ - held);
  if (dataWaiters_) dataCv_.notify_all();
}

bool PieceProtocol::gathered(std::size_t n, int error, bool noMemory, bool end, std::unique_ptr<char[]>& staging) {
  std::lock_guard<std::mutex> l(m_);
  if (stopped_) return false;
  gather_.filled += n;
  const std::size_t cap = store_->blockSize();
  if (end || dataWaiters_ || gather_.filled == cap) {
    try {
      // A part of a block is copied, as the reader reads on into the rest.
      publishGathered(end || gather_.filled == cap ? &staging : nullptr);
    } catch (const std::bad_alloc&) {
      noMemory = end = true;
      error = 0;
    }
  }
  if (end) inputEnds(error, noMemory);
  return true;
}

void PieceProtocol::registerStart(std::uint64_t offset) {
  std::lock_guard<std::mutex> l(m_);
  if (!stopped_) registerPiece(offset, nullptr);
}

void PieceProtocol::endOfInput(int error, bool noMemory) {
  std::lock_guard<std::mutex> l(m_);
  inputEnds(error, noMemory);
}

// The input ends: the last piece now has its end.
void PieceProtocol::inputEnds(int error, bool noMemory) {
  inputEnded_ = true;
  readError_ = error;
  noMemory_ = noMemory;
  visible_ = readEnd_;
  queuePiece(pieces_.back());
  if (dataWaiters_) dataCv_.notify_all();
}

// ---- The workers ----

std::shared_ptr<Piece> PieceProtocol::takePiece(PieceView& v, InputView& in) {
  std::unique_lock<std::mutex> l(m_);
  for (;;) {
    workCv_.wait(l, [&] { return stopped_ || !queue_.empty(); });
    if (stopped_) return nullptr;
    std::shared_ptr<Piece> p = std::move(queue_.front());
    queue_.pop_front();
    if (p->decision == Piece::ThrownAway) continue;
    p->state = Piece::Converting;
    v.own = p;
    v.current = p->id;
    p->readsFrom = p->start;
    if (direct_) {
      v.block->start = p->start;
      v.block->filled = 0;
    } else {
      v.block = std::move(p->block);  // the piece no longer holds the input from there on
    }
    updateLimit(v, in);
    in.buf = v.block->data;
    in.base = v.block->start;
    in.pos = in.len = static_cast<std::size_t>(p->start - v.block->start);
    return p;
  }
}

void PieceProtocol::finishPiece(PieceView& v, bool unwound, Piece::End end, std::string miss,
                                std::uint64_t position, bool rootFound, std::uint64_t entities,
                                std::uint64_t statements,
                                OutputPart last) {
  std::shared_ptr<Block> block;  // released after the lock
  if (!direct_) block = std::move(v.block);
  std::lock_guard<std::mutex> l(m_);
  Piece& p = *v.own;
  if (!unwound && p.decision != Piece::ThrownAway && !stopped_) {
    p.end = end;
    p.miss = std::move(miss);
    p.position = position;
    p.rootFound = rootFound;
    p.entities = entities;
    p.statements = statements;
    p.outputBytes += last.n;
    if (p.decision != Piece::Confirmed) speculativeOutput_ += last.n;
    p.output.push_back(std::move(last));
  }
  p.state = Piece::Done;
  if (writerWaitsFor_ == &p) writerCv_.notify_one();
  v.own.reset();
}

Buffer PieceProtocol::outputBuffer() {
  {
    std::lock_guard<std::mutex> l(m_);
    if (!freeBuffers_.empty()) return freeBuffer();
  }
  return makeBuffer(cfg_.fragmentBuffer);
}

bool PieceProtocol::moreInput(PieceView& v, InputView& in) {
  if (direct_) return moreDirect(v, in);
  std::unique_lock<std::mutex> l(m_);
  for (;;) {
    checkAlive(v);
    updateLimit(v, in);
    const Block& b = *v.block;
    std::uint64_t viewEnd = b.start + in.len;
    std::uint64_t until = std::min({b.start + b.filled, visible_, in.limit});
    if (until > viewEnd) {
      in.len = static_cast<std::size_t>(until - b.start);
      return true;
    }
    bool confirmed = v.own->decision == Piece::Confirmed;
    if (viewEnd == in.limit) {
      passThroughOrWait(v, in, confirmed, l);
      continue;
    }
    if (in.len == b.filled && b.next) {
      v.block = b.next;
      in.buf = v.block->data;
      in.base = v.block->start;
      in.pos = in.len = 0;
      moveReadPlace(v, v.block->start);
      continue;
    }
    if (inputEnded_ && in.len == b.filled && !b.next) {
      if (noMemory_) {
        l.unlock();
        throw std::bad_alloc();
      }
      if (readError_) {
        int err = readError_;
        l.unlock();
        errno = err;
        error("Error reading input file " + source_.name + "\n", 1);
      }
      return false;
    }
    if (gather_.filled > gather_.taken) {
      // The reader has bytes it keeps for more: taken now, as this
      // conversion needs them.
      publishGathered(nullptr);
      continue;
    }
    dataWaiters_++;
    dataCv_.wait(l);
    dataWaiters_--;
  }
}

// At the next piece's start in a state that does not stop there: the
// confirmed conversion passes through that piece; a speculative one waits to
// learn whether it is confirmed or thrown away. Called with the lock held.
void PieceProtocol::passThroughOrWait(PieceView& v, InputView& in, bool confirmed, std::unique_lock<std::mutex>& l) {
  if (confirmed) {
    passThrough(v, in, false);
    return;
  }
  decisionWaiters_++;
  decisionCv_.wait(l);
  decisionWaiters_--;
}

// Reads the next bytes itself, at their offset, into the conversion's own
// block; never past the next piece's start unless the conversion is the
// confirmed one.
bool PieceProtocol::moreDirect(PieceView& v, InputView& in) {
  Block& b = *v.block;
  std::uint64_t end = b.start + in.len;
  {
    std::unique_lock<std::mutex> l(m_);
    for (;;) {
      checkAlive(v);
      updateLimit(v, in);
      bool confirmed = v.own->decision == Piece::Confirmed;
      moveReadPlace(v, end);
      if (end < in.limit) break;
      passThroughOrWait(v, in, confirmed, l);
    }
  }
  std::size_t cap = cfg_.inputBlock;
  std::size_t want = in.limit - end < cap ? static_cast<std::size_t>(in.limit - end) : cap;
  long n = source_.read(source_.ctx, b.data, want, end);
  if (n < 0) error("Error reading input file " + source_.name + "\n", 1);
  // A view that ends in a CR leaves the conversion unsure whether it is half
  // of a line end: blanks before a piece's start are then not followed into
  // the next view. Before the limit, the CR is left to the next read.
  if (n > 1 && static_cast<std::size_t>(n) == want && end + want < in.limit && b.data[n - 1] == '\r') n--;
  b.start = end;
  b.filled = static_cast<std::size_t>(n);
  std::memset(b.data + n, 0, kBlockMargin);
  in.buf = b.data;
  in.base = b.start;
  in.pos = 0;
  in.len = b.filled;
  return n > 0;
}

bool PieceProtocol::stopAtLimit(PieceView& v, InputView& in) {
  std::lock_guard<std::mutex> l(m_);
  checkAlive(v);
  // A piece whose end is not known yet has no worker: the confirmed
  // conversion takes it on itself.
  std::shared_ptr<Piece> next = pieceAt(v.current + 1);
  if (!next) {
    updateLimit(v, in);  // the limit went with the pieces after it
    return false;
  }
  if (v.own->decision == Piece::Confirmed && next->state == Piece::Registered) {
    passThrough(v, in, true);
    return false;
  }
  return true;
}

void PieceProtocol::handOver(PieceView& v, OutputBuffer& out) {
  Piece& p = *v.own;
  std::unique_lock<std::mutex> l(m_);
  checkAlive(v);
  // The buffer to go on with, had before this one is handed over: a failed
  // allocation leaves the conversion's output as it was.
  Buffer fresh;
  if (!freeBuffers_.empty()) {
    fresh = freeBuffer();
  } else {
    l.unlock();
    fresh = makeBuffer(cfg_.fragmentBuffer);
    l.lock();
    checkAlive(v);
  }
  std::size_t k = out.pos - kHeldBackBytes;
  std::memcpy(fresh.data(), out.buf.data() + k, kHeldBackBytes);
  out.buf.swap(fresh);
  out.pos = out.len = kHeldBackBytes;
  p.outputBytes += k;
  if (p.decision != Piece::Confirmed) speculativeOutput_ += k;
  p.output.push_back(OutputPart{std::move(fresh), k});
  // The writer is woken for a block's worth, not for every buffer.
  if (writerWaitsFor_ == &p && p.outputBytes >= kWakeWriter) writerCv_.notify_one();
  for (;;) {
    if (p.decision == Piece::Confirmed) {
      // The confirmed conversion keeps only so much output waiting to be written.
      if (p.outputBytes <= kMaxPending) return;
      outputWaiter_ = true;
      outputCv_.wait(l);
    } else {
      // Converting ahead holds only so much output in all. Once over it, a
      // conversion waits until half of it is confirmed or thrown away, or
      // its own piece is decided: the writer then wakes the conversions
      // waiting for room once for many pieces, not all of them for each.
      if (speculativeOutput_ <= speculativeLimit_) return;
      p.waitsForRoom = true;
      roomWaiters_++;
      roomCv_.wait(l, [&] {
        return stopped_ || p.decision != Piece::Open || speculativeOutput_ <= speculativeLimit_ / 2;
      });
      roomWaiters_--;
      p.waitsForRoom = false;
    }
    checkAlive(v);
  }
}

// ---- The writer ----

bool PieceProtocol::takeOutput(Piece& p, std::deque<OutputPart>& out) {
  std::unique_lock<std::mutex> l(m_);
  while (p.output.empty() && p.state != Piece::Done) {
    writerWaitsFor_ = &p;
    writerCv_.wait(l);
    writerWaitsFor_ = nullptr;
  }
  out.swap(p.output);
  p.outputBytes = 0;
  if (outputWaiter_) {
    outputWaiter_ = false;
    outputCv_.notify_all();
  }
  return p.state == Piece::Done;
}

void PieceProtocol::recycle(std::vector<OutputPart>& written) {
  std::lock_guard<std::mutex> l(m_);
  for (OutputPart& b : written) keepForReuse(b.buf);
  written.clear();
}

std::shared_ptr<Piece> PieceProtocol::confirmNext() {
  std::lock_guard<std::mutex> l(m_);
  // The front is the piece the confirmed conversion stopped in.
  pieces_.pop_front();
  firstId_++;
  std::shared_ptr<Piece> s = pieces_.front();
  s->decision = Piece::Confirmed;
  open_--;
  speculativeOutput_ -= s->outputBytes;
  dirtyPasses_ = 0;
  speculating_ = true;  // it stopped at a piece start in the clean state
  queuePiece(s);
  // Its conversion may have read on past its start while it was speculative,
  // up to the window's end, and wait there for the reader: the reader, which
  // waits for the confirmed conversion to move on, must see that it did.
  advanceConfirmed(std::max(s->start, s->readsFrom));
  if (decisionWaiters_) decisionCv_.notify_all();
  wakeForRoom(*s);
  return s;
}

void PieceProtocol::stop() {
  std::lock_guard<std::mutex> l(m_);
  stopped_ = true;
  dataCv_.notify_all();
  decisionCv_.notify_all();
  roomCv_.notify_all();
  workCv_.notify_all();
  writerCv_.notify_all();
  outputCv_.notify_all();
  readCv_.notify_all();
}
