/*
 * Converts one document already in memory on the calling thread and gathers the output as a list
 * of buffers. convertWhole points a Conversion at the input and a first buffer, picks the sink by
 * output format and runs it. During the run gather moves output into the caller's GatheredOutput,
 * reached through WholeContext. What the last buffer still holds is added only when nothing
 * failed.
 */
#include "pipeline/whole_conversion.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "formats/rdfxml_writer.h"
#include "formats/triple_sink.h"
#include "translate/format_output.h"
#include "translate/run.h"
#include "translate/translator.h"

namespace {

struct OutputTooLarge {};

struct WholeContext {
  GatheredOutput* out;
  std::size_t bufferSize;
};

// All of the input is in view from the start.
bool noMoreInput(void*, InputView&) { return false; }
bool neverStop(void*, InputView&) { return false; }

// As the pipeline's hand-over: all but the last kHeldBackBytes go, and the
// conversion goes on in a fresh buffer that starts with them.
void gather(void* ctx, OutputBuffer& o) {
  WholeContext& w = *static_cast<WholeContext*>(ctx);
  std::size_t k = o.pos - kHeldBackBytes;
  // Checked before anything is counted or moved: with limit 100, bytes 80 and k 30, 110 is over,
  // so it throws and bytes stays 80.
  if (w.out->bytes + k > w.out->limit) throw OutputTooLarge{};
  w.out->bytes += k;
  if (!w.out->keep) {
    std::memmove(o.buf.data(), o.buf.data() + k, kHeldBackBytes);
  } else {
    Buffer fresh = makeBuffer(w.bufferSize);
    std::memcpy(fresh.data(), o.buf.data() + k, kHeldBackBytes);
    o.buf.swap(fresh);
    // After the swap `fresh` is the old buffer. Only its first k bytes count: the held-back ones
    // now begin the new buffer and would otherwise come out twice.
    w.out->parts.push_back(OutputPart{std::move(fresh), k});
  }
  o.pos = o.len = kHeldBackBytes;
}

template <class Sink>
void convertAll(Conversion& c, Sink& sink) {
  resetState(c);
  sink.reset();
  convert(c, sink, true);
}

}  // namespace

WholeResult convertWhole(const Settings& cfg, const char* data, std::size_t size, const char* name,
                         GatheredOutput& out) {
  WholeResult r;
  // At least one byte more than is held back, so that a full buffer has something to hand over.
  WholeContext ctx{&out, std::max(cfg.fragmentBuffer, kHeldBackBytes + 1)};
  auto c = std::make_unique<Conversion>();
  c->fIn.buf = data;
  c->fIn.pos = 0;
  c->fIn.len = size;
  c->fIn.base = 0;
  c->fIn.more = noMoreInput;
  c->fIn.stopAtLimit = neverStop;
  c->fIn.ctx = nullptr;
  c->fIn.name = name;
  c->fOut.handOver = gather;
  c->fOut.ctx = &ctx;
  c->fOut.buf = makeBuffer(ctx.bufferSize);
  prepareOutput(*c, cfg.output);
  try {
    if (isTripleFormat(cfg.output.format)) {
      TripleSink sink(cfg.output, c->codec, c->fOut);
      convertAll(*c, sink);
    } else {
      RdfXmlWriter sink(cfg.output, c->codec, c->fOut);
      convertAll(*c, sink);
    }
  } catch (Failure& f) {
    r.run.failed = true;
    r.run.miss = std::move(f.miss);
    r.run.position = f.position;
  } catch (const OutputTooLarge&) {
    r.tooLarge = true;
    // Returns before the counts are copied: `failed` stays false and entities and statements stay
    // 0, so only tooLarge tells this from a complete run.
    return r;
  } catch (const std::bad_alloc&) {
    r.run.failed = true;
    r.run.position = kOutOfMemory;
  }
  r.run.rootFound = c->fIn.rootFound;
  r.run.entities = c->entities;
  r.run.statements = c->statements;
  if (!r.run.failed && c->fOut.len > 0) {
    // The end of the output, the held-back bytes too.
    std::size_t n = std::min(c->fOut.buf.size(), c->fOut.len);
    out.bytes += n;
    if (out.keep) out.parts.push_back(OutputPart{std::move(c->fOut.buf), n});
  }
  return r;
}
