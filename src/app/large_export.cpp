#include "app/large_export.h"

#include <cstdio>
#include <memory>
#include <new>

#include "app/declaration.h"
#include "app/export_report.h"
#include "app/position.h"
#include "base/error.h"
#include "base/platform.h"
#include "pipeline/pipeline.h"
#include "pipeline/writer.h"

namespace {

// A pipeline conversion's output: written as it comes to the target of the
// mode, or spooled.
struct LargeTarget {
  Collection* c = nullptr;
  const Export* e = nullptr;
  OutputFile file;       // -d: the export's own output
  bool opened = false;
  std::FILE* spool = nullptr;  // -o without seeking: the export whole before it is written
};

bool writeLarge(void* ctx, const char* const* p, const std::size_t* sizes, std::size_t n) {
  LargeTarget& t = *static_cast<LargeTarget*>(ctx);
  switch (t.c->mode) {
    case Mode::Check: return true;
    case Mode::Folder:
      if (!t.opened) {
        if (!openOutput(t.file, t.e->output.c_str()))
          error("Error in opening output file " + t.e->outputShown + "\n", 1);
        std::setvbuf(t.file.f, nullptr, _IONBF, 0);
        t.opened = true;
      }
      return writeParts(t.file.f, p, sizes, n);
    case Mode::Joined:
      if (t.spool) return writeParts(t.spool, p, sizes, n);
      writeJoined(t.c->joined, p, sizes, n);
      return true;
  }
  return true;
}

bool closeLarge(void*) { return true; }

// A large export's input, its bytes counted for the progress line as they
// are read.
struct CountedInput {
  InputSource inner;
  Progress* progress;
};

long readCounted(void* ctx, char* buf, std::size_t n, std::uint64_t offset) {
  CountedInput& c = *static_cast<CountedInput*>(ctx);
  long k = c.inner.read(c.inner.ctx, buf, n, offset);
  if (k > 0) c.progress->addRead(static_cast<std::uint64_t>(k));
  return k;
}

// A large export's input and what reads it. An input that may block (a
// pipe) is kept to the exit once converted, reachable from the list below:
// the pipeline may have left its reader waiting in a read of it.
struct ReadersInput {
  InputFile in;
  HeadedInput head;
  CountedInput counted;
  ReadersInput* next = nullptr;
};
ReadersInput* inputsLeftToReaders = nullptr;

}  // namespace

bool convertLarge(Collection& c, std::size_t i, std::string& report, std::uint64_t& entities,
                  std::uint64_t& statements) {
  const Export& e = c.exports[i];
  // Left to the exit when a reader may still wait on a pipe: it uses them.
  auto kept = std::make_unique<ReadersInput>();
  InputFile* in = &kept->in;
  HeadedInput* head = &kept->head;
  CountedInput* counted = &kept->counted;
  LargeTarget t;
  t.c = &c;
  t.e = &e;
  bool ok = false;
  std::uint64_t joinedStart = c.joined.bytes;
  bool mayBlock = false;
  try {
    Settings cfg = c.cfg;
    cfg.output = settingsFor(c, i);
    openExport(c, e, *in);
    labelBlankNodes(cfg.output, *in);
    mayBlock = !in->regular;
    if (!in->regular) in->trail = new InputTrail(readAhead(cfg));
    if (c.mode == Mode::Folder && !checkOutput(e.output.c_str()))
      error("Error in opening output file " + e.outputShown + "\n", 1);
    if (c.mode == Mode::Joined) {
      openJoined(c.joined);
      flushJoined(c.joined);
      joinedStart = c.joined.bytes;
      if (!c.joined.seekable) {
        t.spool = std::tmpfile();
        if (!t.spool) error("Error in opening a temporary file\n", 1);
      }
    }
    counted->inner = inputSource(*in);
    counted->progress = &c.progress;
    InputSource source = withDeclaredEncoding(InputSource{readCounted, counted, e.shown, !in->regular},
                                              c.cl->from != nullptr, cfg.output, *head);
    Writer w;
    openWriter(w, OutputTarget{writeLarge, closeLarge, &t, c.mode == Mode::Folder ? e.outputShown : e.shown},
               cfg.outputBlock);
    RunResult r = runConversion(cfg, source, w);
    if (c.joined.writeFailed) error(std::string("Error writing output file ") + c.joined.name + "\n", 1);
    if (in->trail) in->trail->freeze();
    if (r.failed) throw Failure{r.miss, r.position};
    closeWriter(w);
    if (c.mode == Mode::Folder) {
      if (!t.opened) writeLarge(&t, nullptr, nullptr, 0);
      if (!commitOutput(t.file)) error("Error closing output file " + e.outputShown + "\n", 1);
    }
    if (t.spool) {
      // Its last bytes may still be in the stream's buffer (where the system
      // has no gathered write): the copy reads the file beneath it.
      if (std::fflush(t.spool) != 0) error("Error writing a temporary file\n", 1);
      copySpool(c.joined, t.spool);
      std::fclose(t.spool);
      t.spool = nullptr;
    }
    entities = r.entities;
    statements = r.statements;
    ok = true;
  } catch (const Failure& f) {
    if (c.joined.writeFailed) throw;
    report = f.position == kOutOfMemory ? e.shown + ": " + kNotEnoughMemory : describeFailure(e.shown, f, in);
  } catch (const std::bad_alloc&) {
    if (c.joined.writeFailed) throw;
    report = e.shown + ": " + kNotEnoughMemory;
  }
  if (!ok) {
    if (t.opened) discardOutput(t.file);
    if (t.spool) std::fclose(t.spool);
    // Nothing of a failed export stays in the joined output.
    if (c.mode == Mode::Joined && c.joined.bytes != joinedStart) {
      if (!truncateFile(c.joined.file.f, joinedStart)) {
        c.joined.writeFailed = true;
        error(std::string("Error writing output file ") + c.joined.name + "\n", 1);
      }
      c.joined.bytes = joinedStart;
    }
  }
  if (!mayBlock) {
    closeExport(*in);
  } else {
    kept->next = inputsLeftToReaders;
    inputsLeftToReaders = kept.release();
  }
  return ok;
}
