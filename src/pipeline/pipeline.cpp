#include "pipeline/pipeline.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <vector>

#include "translate/format_output.h"
#include "formats/rdfxml_writer.h"
#include "formats/triple_sink.h"
#include "pipeline/piece_protocol.h"
#include "base/platform.h"
#include "translate/run.h"
#include "translate/translator.h"

MemoryLimits memoryLimits(const Settings& cfg, bool direct) {
  const std::uint64_t n = static_cast<std::uint64_t>(std::max(1, cfg.workers));
  const std::uint64_t block = cfg.inputBlock;
  MemoryLimits l;
  l.window = saturatingMul(4, block);
  // Read ahead by twice the pieces the workers convert at once, when that
  // costs no input storage: the workers then find pieces queued after each
  // confirmation instead of waiting for the start search.
  if (n > 1) l.window = std::max(l.window, saturatingMul((direct ? 2 : 1) * (n + 1), cfg.pieceSize));
  // Besides the window: a block for each worker that has not yet noticed its
  // piece thrown away, a few at the ends, and with several workers the last
  // blocks the start search keeps, one for each byte of a start tag at worst.
  std::uint64_t extra = n + 4 + (n > 1 ? kEntityStartSize : 0);
  l.inputStore = saturatingAdd(l.window, saturatingMul(extra, block + kBlockMargin + kBlockOverhead));
  return l;
}

namespace {

// One worker: its conversion and its place in the protocol. The scanner and
// the translator reach the protocol only through the callbacks below, with
// the worker as their context.
struct Worker {
  PieceProtocol* protocol = nullptr;
  Settings cfg;
  bool direct = false;
  Conversion conv;
  // The writer of the run's format, into conv.fOut: one of the two.
  std::unique_ptr<RdfXmlWriter> rdfxml;
  std::unique_ptr<TripleSink> triples;
  PieceView view;
};

bool moreInput(void* ctx, InputView& in) {
  Worker& w = *static_cast<Worker*>(ctx);
  return w.protocol->moreInput(w.view, in);
}

bool stopAtLimit(void* ctx, InputView& in) {
  Worker& w = *static_cast<Worker*>(ctx);
  return w.protocol->stopAtLimit(w.view, in);
}

void handOver(void* ctx, OutputBuffer& out) {
  Worker& w = *static_cast<Worker*>(ctx);
  w.protocol->handOver(w.view, out);
}

// The worker's pieces, through the writer `out`: every event of the
// translator is a direct call to it.
template <class Sink>
void convertPieces(Worker& w, Sink& out) {
  Conversion& conv = w.conv;
  for (;;) {
    std::shared_ptr<Piece> p = w.protocol->takePiece(w.view, conv.fIn);
    if (!p) return;
    conv.fOut.pos = conv.fOut.len = 0;
    bool unwound = false;
    Piece::End end = Piece::Failed;
    std::string miss;
    std::uint64_t position = kNoPosition;
    conv.fIn.rootFound = !p->first;  // until the conversion finds it
    try {
      if (conv.fOut.buf.size() != w.cfg.fragmentBuffer) conv.fOut.buf = w.protocol->outputBuffer();
      resetState(conv);
      out.reset();
      end = convert(conv, out, p->first) == ConversionEnd::DocumentEnd ? Piece::DocumentEnd : Piece::AtLimit;
    } catch (Failure& f) {
      miss = std::move(f.miss);
      position = f.position;
    } catch (const std::bad_alloc&) {
      position = kOutOfMemory;
    } catch (const Unwind&) {
      unwound = true;
    }
    // All that was written before the end or a failure.
    // A short end is copied into a buffer of its size: with small pieces the
    // writer holds many of them.
    OutputPart last;
    last.n = std::min(conv.fOut.buf.size(), conv.fOut.len);
    bool copied = false;
    if (last.n < w.cfg.fragmentBuffer / 4) {
      try {
        last.buf = makeBuffer(std::max<std::size_t>(last.n, 1));
        if (last.n) std::memcpy(last.buf.data(), conv.fOut.buf.data(), last.n);
        copied = true;
      } catch (const std::bad_alloc&) {
      }
    }
    if (!copied) last.buf.swap(conv.fOut.buf);
    conv.fOut.pos = conv.fOut.len = 0;
    w.protocol->finishPiece(w.view, unwound, end, std::move(miss), position, conv.fIn.rootFound, conv.entities,
                            conv.statements, std::move(last));
  }
}

// Memory that runs out outside a conversion leaves the protocol waiting for
// this worker: the run ends at once.
void runWorker(void* arg) {
  try {
    Worker& w = *static_cast<Worker*>(arg);
    if (w.triples) convertPieces(w, *w.triples);
    else convertPieces(w, *w.rdfxml);
  } catch (const std::bad_alloc&) {
    quitForWantOfMemory();
  }
}

// Writes the confirmed output in input order, following the confirmed
// conversion from piece to piece. A failed write ends it through `error`.
RunResult writeConfirmed(PieceProtocol& protocol, Writer& w, std::shared_ptr<Piece> p) {
  std::deque<OutputPart> parts;
  RunResult counts;  // of the confirmed pieces so far
  for (;;) {
    bool done = protocol.takeOutput(*p, parts);
    for (auto& b : parts) addOutput(w, std::move(b));
    parts.clear();
    if (!w.written.empty()) protocol.recycle(w.written);
    if (!done) continue;
    counts.entities += p->entities;
    counts.statements += p->statements;
    if (p->end == Piece::DocumentEnd) return counts;
    if (p->end == Piece::Failed) {
      RunResult failed{true, p->miss, p->position};
      failed.rootFound = p->rootFound;
      return failed;
    }
    p = protocol.confirmNext();
  }
}

}  // namespace

RunResult runConversion(const Settings& settings, const InputSource& source, Writer& w) {
  Settings cfg = settings;
  cfg.workers = std::max(1, std::min(cfg.workers, kMaxWorkers));
  cfg.pieceSize = std::max<std::size_t>(1, std::min(cfg.pieceSize, kMaxPieceSize));
  cfg.inputBlock = std::max<std::size_t>(1, cfg.inputBlock);
  cfg.fragmentBuffer = std::max(cfg.fragmentBuffer, kHeldBackBytes + 1);
  const int n = cfg.workers;
  // A file read at offsets by several workers is read by the workers
  // themselves, and the reader thread only finds the pieces' starts;
  // otherwise it reads ahead of the conversions.
  const bool direct = !source.mayBlock && n > 1;
  const MemoryLimits limits = memoryLimits(cfg, direct);

  // Released last: every block goes back to it.
  auto store = std::make_unique<BlockStore>(cfg.inputBlock, limits.inputStore);
  auto first = std::make_shared<Piece>();
  first->block = emptyBlock(0);
  auto protocol = std::make_unique<PieceProtocol>(cfg, source, direct, limits.window, store.get(), first);

  auto job = std::make_shared<ReaderJob>();
  job->protocol = protocol.get();
  job->store = store.get();
  job->source = source;
  job->direct = direct;
  job->pieceSize = cfg.pieceSize;

  RunResult r;
  std::vector<std::unique_ptr<Worker>> workers;
  std::vector<Thread> threads;
  Thread reader;
  bool readerStarted = false;
  try {
    auto* arg = new std::shared_ptr<ReaderJob>(job);
    readerStarted = startThread(reader, runReader, arg);
    if (!readerStarted) delete arg;
    workers.reserve(static_cast<std::size_t>(n));
    threads.reserve(static_cast<std::size_t>(n));
    for (int i = 0; readerStarted && i < n; i++) {
      auto wk = std::make_unique<Worker>();
      wk->protocol = protocol.get();
      wk->cfg = cfg;
      wk->direct = direct;
      wk->conv.fIn.more = moreInput;
      wk->conv.fIn.stopAtLimit = stopAtLimit;
      wk->conv.fIn.ctx = wk.get();
      wk->conv.fIn.name = source.name.c_str();
      wk->conv.fOut.handOver = handOver;
      wk->conv.fOut.ctx = wk.get();
      prepareOutput(wk->conv, cfg.output);
      if (cfg.fastPath && !isTripleFormat(cfg.output.format)) useFastPath(wk->conv, cfg.simd);
      if (isTripleFormat(cfg.output.format)) wk->triples = std::make_unique<TripleSink>(wk->cfg.output, wk->conv.codec, wk->conv.fOut);
      else wk->rdfxml = std::make_unique<RdfXmlWriter>(wk->cfg.output, wk->conv.codec, wk->conv.fOut);
      if (direct) wk->view.block = emptyBlock(0, cfg.inputBlock);
      Thread t;
      if (!startThread(t, runWorker, wk.get())) break;
      workers.push_back(std::move(wk));
      threads.push_back(t);
    }
  } catch (const std::bad_alloc&) {
  }
  if (!readerStarted || threads.empty()) {
    r = RunResult{true, std::string(), kOutOfMemory};
    r.rootFound = false;
  } else {
    try {
      r = writeConfirmed(*protocol, w, first);
      if (r.failed) flushHeld(w);
    } catch (const Failure& f) {
      r = RunResult{true, f.miss, f.position};  // a failed write: the output is closed
    } catch (const std::bad_alloc&) {
      // The held bytes' write may run out of memory or fail again: nothing
      // may leave here before the threads below are stopped and joined.
      try {
        flushHeld(w);
      } catch (const Failure&) {
      } catch (const std::bad_alloc&) {
      }
      r = RunResult{true, std::string(), kOutOfMemory};
      // Output is only made once the root is found.
      r.rootFound = w.wroteAny;
    }
  }
  first.reset();
  protocol->stop();
  store->stop();
  for (Thread& t : threads) joinThread(t);
  bool finished;
  {
    std::lock_guard<std::mutex> l(job->m);
    job->abandoned = true;
    finished = job->finished;
  }
  if (readerStarted) {
    // A reader still waiting in a read of a pipe is left to end with the
    // process: it holds its own block and nothing else.
    if (finished || !source.mayBlock) joinThread(reader);
    else detachThread(reader);
  }
  workers.clear();
  protocol.reset();
  return r;
}
