#include "app/collection.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <vector>

#include "app/declaration.h"
#include "app/export_report.h"
#include "app/format_options.h"
#include "app/input_file.h"
#include "app/input_list.h"
#include "app/position.h"
#include "app/progress.h"
#include "base/error.h"
#include "base/platform.h"
#include "pipeline/config.h"
#include "pipeline/export_pool.h"
#include "pipeline/pipeline.h"
#include "pipeline/whole_conversion.h"
#include "pipeline/writer.h"

namespace {

enum class Mode { Check, Folder, Joined };

constexpr std::uint64_t kSmallestLimit = 64 * 1024;
constexpr std::uint64_t kLargestLimit = 128 * 1024;

struct Export {
  std::string name;    // the input, as listed
  std::string shown;   // its name in a line of standard error
  std::string outputShown;
  std::string output;  // -d: its output path
  std::string graph;   // its graph, empty for the format's default
  bool large = true;   // converted through the pipeline
  std::uint64_t size = 0;
};

// The joined output: written through a temporary file that can be cut back
// to an export's start, or, when it cannot be (standard output, a pipe),
// each export gathered or spooled whole before it is written.
struct JoinedOutput {
  const char* name = nullptr;
  OutputFile file;
  bool opened = false;
  bool seekable = false;
  std::uint64_t bytes = 0;   // written so far
  bool writeFailed = false;  // it could not be opened or written: the run ends
  // Small exports converted whole, written together once a block's worth
  // has gathered: fewer, larger writes.
  std::vector<OutputPart> gathered;
  std::uint64_t gatheredBytes = 0;
};

// What the joined output gathers before it writes.
constexpr std::uint64_t kJoinedBlock = 256 * 1024;

struct Collection {
  const CommandLine* cl = nullptr;
  Mode mode = Mode::Check;
  Settings cfg;
  OutputFormat format = OutputFormat::RdfXml;
  std::vector<Export> exports;
  std::uint64_t smallLimit = 0;   // inputs up to this size are converted whole on one thread
  std::uint64_t outputLimit = 0;  // and their output held up to this size
  JoinedOutput joined;
  Progress progress;
  std::uint64_t converted = 0, failed = 0;
};

OutputSettings settingsFor(const Collection& c, std::size_t i) {
  const CommandLine& cl = *c.cl;
  const Export& e = c.exports[i];
  std::string prefix;
  if (cl.blankPrefix) prefix = cl.blankPrefix + std::to_string(i + 1);
  return formatSettings(cl.to, cl.base, cl.from, e.name.c_str(), cl.blankPrefix ? prefix.c_str() : nullptr, cl.lang,
                        e.graph.empty() ? cl.graph : e.graph.c_str());
}

// Fails through `error` as openInput does, for one export of many: the
// record is the caller's.
void openExport(const Collection& c, const Export& e, InputFile& in) {
  const char* name = e.name.c_str();
  std::FILE* f = isStandardStream(name) ? stdin : std::fopen(name, "rb");
  if (!f) error("Error in opening input file " + e.shown + "\n", 1);
  in.f = f;
  in.name = name;
  if (f != stdin) std::setvbuf(f, nullptr, _IONBF, 0);
  if (int err = knownReadFailure(f)) {
    errno = err;
    error("Error reading input file " + e.shown + "\n", 1);
  }
  in.regular = isRegularFile(f);
  if (f == stdin && in.regular) in.base = currentOffset(f);
  // An output that is the input itself would be destroyed.
  if (c.mode == Mode::Folder && sameFile(f, e.output.c_str()))
    error("Input and output are the same file " + e.outputShown + "\n", 0);
  if (c.mode == Mode::Joined) {
    const char* out = c.joined.name;
    bool standard = isStandardStream(out) || namesStandardOutput(out);
    if (standard ? sameOpenFile(f, stdout) : sameFile(f, out))
      error("Input and output are the same file " + shownName(out) + "\n", 0);
  }
}

void closeExport(InputFile& in) {
  if (in.f && in.f != stdin) std::fclose(in.f);
  in.f = nullptr;
}

struct MemoryInput {
  const char* data;
  std::size_t size;
};

long readMemory(void* ctx, char* buf, std::size_t n, std::uint64_t offset) {
  const MemoryInput& m = *static_cast<const MemoryInput*>(ctx);
  std::size_t k = offset >= m.size ? 0 : std::min<std::size_t>(n, m.size - static_cast<std::size_t>(offset));
  if (k) std::memcpy(buf, m.data + offset, k);
  return static_cast<long>(k);
}

bool isLarge(void* ctx, std::size_t i) { return static_cast<Collection*>(ctx)->exports[i].large; }

// On a pool thread: the whole input read into memory and converted there.
void convertSmall(void* ctx, std::size_t i, FinishedExport& out) {
  const Collection& c = *static_cast<Collection*>(ctx);
  const Export& e = c.exports[i];
  InputFile in;
  std::unique_ptr<char[]> data;
  std::size_t size = 0;
  try {
    Settings cfg = c.cfg;
    cfg.output = settingsFor(c, i);
    openExport(c, e, in);
    labelBlankNodes(cfg.output, in);
    // One byte more than a small input may have tells one that grew.
    std::size_t room = static_cast<std::size_t>(c.smallLimit) + 1;
    data.reset(new char[room + kWholeMargin]);
    for (;;) {
      long k = readFrom(in.f, true, data.get() + size, room - size, size);
      if (k < 0) error("Error reading input file " + e.shown + "\n", 1);
      if (k == 0) break;
      size += static_cast<std::size_t>(k);
      if (size == room) {
        out.needsPipeline = true;
        closeExport(in);
        return;
      }
    }
    closeExport(in);
    std::memset(data.get() + size, 0, kWholeMargin);
    MemoryInput memory{data.get(), size};
    HeadedInput head;
    withDeclaredEncoding(InputSource{readMemory, &memory, e.shown, false}, c.cl->from != nullptr, cfg.output, head);
    out.output.limit = c.outputLimit;
    out.output.keep = c.mode != Mode::Check;
    WholeResult r = convertWhole(cfg, data.get(), size, e.shown.c_str(), out.output);
    if (r.tooLarge) {
      out.output = GatheredOutput();
      out.needsPipeline = true;
      return;
    }
    out.entities = r.run.entities;
    out.statements = r.run.statements;
    if (r.run.failed) {
      out.failed = true;
      out.output = GatheredOutput();
      out.report = r.run.position == kOutOfMemory
                       ? e.shown + ": " + kNotEnoughMemory
                       : describeFailure(e.shown, Failure{r.run.miss, r.run.position}, nullptr, data.get(), size);
    }
  } catch (const Failure& f) {
    closeExport(in);
    out.failed = true;
    out.output = GatheredOutput();
    out.report = describeFailure(e.shown, f, nullptr, data.get(), data ? size : 0);
  } catch (const std::bad_alloc&) {
    closeExport(in);
    out.failed = true;
    out.output = GatheredOutput();
    data.reset();
    out.report = e.shown + ": " + kNotEnoughMemory;
  }
}

// ---- Writing: where an export's bytes go ----

void openJoined(JoinedOutput& j) {
  if (j.opened) return;
  if (isStandardStream(j.name) || namesStandardOutput(j.name)) {
    j.file.f = stdout;
    std::setvbuf(stdout, nullptr, _IONBF, 0);
  } else {
    if (!openOutput(j.file, j.name)) {
      j.writeFailed = true;  // no export can be written: the run ends
      error(std::string("Error in opening output file ") + j.name + "\n", 1);
    }
    std::setvbuf(j.file.f, nullptr, _IONBF, 0);
    j.seekable = j.file.replaces;
  }
  j.opened = true;
}

void writeJoined(JoinedOutput& j, const char* const* p, const std::size_t* sizes, std::size_t n) {
  openJoined(j);
  if (!writeParts(j.file.f, p, sizes, n)) {
    j.writeFailed = true;
    error(std::string("Error writing output file ") + j.name + "\n", 1);
  }
  for (std::size_t i = 0; i < n; i++) j.bytes += sizes[i];
}

void flushJoined(JoinedOutput& j) {
  if (j.gathered.empty()) return;
  std::vector<const char*> p;
  std::vector<std::size_t> sizes;
  for (const OutputPart& part : j.gathered) {
    p.push_back(part.buf.data());
    sizes.push_back(part.n);
  }
  writeJoined(j, p.data(), sizes.data(), p.size());
  j.gathered.clear();
  j.gatheredBytes = 0;
}

void writeGathered(std::FILE* f, const GatheredOutput& g, bool& ok) {
  std::vector<const char*> p;
  std::vector<std::size_t> sizes;
  for (const OutputPart& part : g.parts) {
    p.push_back(part.buf.data());
    sizes.push_back(part.n);
  }
  ok = writeParts(f, p.data(), sizes.data(), p.size());
}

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

// Copies the spooled export to the joined output.
void copySpool(JoinedOutput& j, std::FILE* spool) {
  std::vector<char> buf(256 * 1024);
  std::uint64_t at = 0;
  for (;;) {
    long k = readFrom(spool, true, buf.data(), buf.size(), at);
    if (k < 0) error("Error reading a temporary file\n", 1);
    if (k == 0) return;
    const char* p = buf.data();
    std::size_t n = static_cast<std::size_t>(k);
    writeJoined(j, &p, &n, 1);
    at += n;
  }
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

// On the calling thread, through the pipeline and all its workers. True when
// converted; else `report` is the failure's line.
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

// Writes a small export's gathered output where the mode puts it; false
// with `report` set when its own output (-d) cannot be made.
bool writeSmall(Collection& c, const Export& e, FinishedExport& done, std::string& report) {
  switch (c.mode) {
    case Mode::Check: return true;
    case Mode::Joined:
      for (OutputPart& part : done.output.parts) {
        c.joined.gatheredBytes += part.n;
        c.joined.gathered.push_back(std::move(part));
      }
      if (c.joined.gatheredBytes >= kJoinedBlock) flushJoined(c.joined);
      return true;
    case Mode::Folder: {
      OutputFile file;
      const char* step = "Error in opening output file ";
      // Opened at once, as its bytes are all there: openOutput refuses what
      // checkOutput would.
      bool ok = openOutput(file, e.output.c_str());
      if (ok) {
        std::setvbuf(file.f, nullptr, _IONBF, 0);
        step = "Error writing output file ";
        writeGathered(file.f, done.output, ok);
        if (ok) {
          step = "Error closing output file ";
          ok = commitOutput(file);
        }
        if (!ok) {
          int err = errno;
          discardOutput(file);
          errno = err;
        }
      }
      if (!ok) report = describeFailure(e.shown, makeFailure((step + e.outputShown + "\n").c_str(), 1), nullptr);
      return ok;
    }
  }
  return true;
}

void deliver(void* ctx, std::size_t i, FinishedExport* done) {
  Collection& c = *static_cast<Collection*>(ctx);
  const Export& e = c.exports[i];
  std::string report;
  std::uint64_t entities = 0, statements = 0;
  bool ok;
  if (!done || done->needsPipeline) {
    ok = convertLarge(c, i, report, entities, statements);
  } else if (done->failed) {
    ok = false;
    report = done->report;
  } else {
    entities = done->entities;
    statements = done->statements;
    ok = writeSmall(c, e, *done, report);
  }
  // Its own output is in place or gone: an interrupt may end the run again.
  if (c.mode == Mode::Folder) resumeInterrupts();
  if (ok && c.mode == Mode::Check) report = checkedLine(e.shown, entities, statements);
  // A large export's bytes were counted as they were read.
  if (done && !done->needsPipeline) c.progress.addRead(e.size);
  if (!report.empty()) c.progress.sayLine(report);
  if (ok) c.converted++;
  else c.failed++;
  c.progress.exportDone();
}

// Two inputs that would end in one place, found before anything is written.
void refuseClashes(const std::vector<Export>& exports, std::string Export::*field, const char* what) {
  std::map<std::string, std::size_t> seen;
  for (std::size_t i = 0; i < exports.size(); i++) {
    const std::string& key = exports[i].*field;
    auto found = seen.emplace(key, i);
    if (!found.second)
      error("Inputs " + exports[found.first->second].shown + " and " + exports[i].shown + " would both " + what +
                " " + shownName(key) + "\n",
            0);
  }
}

}  // namespace

int runCollection(const CommandLine& cl, std::string& usage) {
  // Left to the exit: a reader waiting on a pipe may still use it.
  static Collection c;
  c.cl = &cl;
  c.mode = cl.check ? Mode::Check : cl.outputDir ? Mode::Folder : Mode::Joined;
  c.cfg = readSettings();
  // The options are checked before any input is looked at.
  OutputSettings first = formatSettings(cl.to, cl.base, cl.from, "-", cl.blankPrefix, cl.lang, cl.graph);
  c.format = first.format;
  if (cl.graphBase) {
    if (!hasGraphs(c.format)) error("Option --graph-base needs a format with graphs: nquads or trig\n", 0);
    formatSettings(cl.to, cl.base, cl.from, "-", cl.blankPrefix, cl.lang, cl.graphBase);
  }
  if (c.mode == Mode::Joined && c.format != OutputFormat::NTriples && !hasGraphs(c.format)) {
    usage = "crmset2rdf: --output joins only ntriples, nquads and trig documents: use --output-dir for one "
            "output per input, or --to nquads\n";
    return -1;
  }
  std::vector<std::string> names = listInputs(cl.inputs, cl.files0From);
  if (cl.graph && names.size() != 1) {
    usage = "crmset2rdf: --graph takes one input only: use --graph-base for many\n";
    return -1;
  }
  if (c.mode == Mode::Folder) {
    for (const std::string& n : names)
      if (isStandardStream(n.c_str())) {
        usage = "crmset2rdf: --output-dir takes named input files only, not -\n";
        return -1;
      }
    if (!isFolder(cl.outputDir)) error(std::string("Error in opening output folder ") + cl.outputDir + "\n", 1);
  }
  c.exports.resize(names.size());
  std::string folder = cl.outputDir ? cl.outputDir : "";
  if (!folder.empty() && folder.back() != '/'
#ifdef _WIN32
      && folder.back() != '\\'
#endif
  )
    folder += "/";
  for (std::size_t i = 0; i < names.size(); i++) {
    Export& e = c.exports[i];
    e.name = names[i];
    e.shown = shownName(e.name);
    if (c.mode == Mode::Folder) e.output = folder + outputFileName(e.name, c.format);
    e.outputShown = shownName(e.output);
    if (cl.graphBase) e.graph = cl.graphBase + percentEncoded(fileNameOf(e.name));
  }
  if (c.mode == Mode::Folder) refuseClashes(c.exports, &Export::output, "be written to");
  if (hasGraphs(c.format)) {
    // The default graphs too: the same input twice would be one graph.
    std::vector<Export> graphs = c.exports;
    for (std::size_t i = 0; i < graphs.size(); i++)
      if (graphs[i].graph.empty()) graphs[i].graph = cl.graph ? cl.graph : settingsFor(c, i).graph;
    refuseClashes(graphs, &Export::graph, "be in the graph");
  }
  if (c.mode == Mode::Joined) {
    c.joined.name = cl.joined;
    bool standard = isStandardStream(cl.joined) || namesStandardOutput(cl.joined);
    if (!standard && !checkOutput(cl.joined))
      error(std::string("Error in opening output file ") + cl.joined + "\n", 1);
    // The dataset replaces its path at the end: an input there would be
    // lost, whatever became of its own export.
    std::uint64_t out[2], in[2];
    if (!standard && pathIdentity(cl.joined, out))
      for (const Export& e : c.exports)
        if (!isStandardStream(e.name.c_str()) && pathIdentity(e.name.c_str(), in) && in[0] == out[0] &&
            in[1] == out[1])
          error(std::string("Input and output are the same file ") + cl.joined + "\n", 0);
  }

  // Small inputs are converted whole, each on one thread: up to a piece, and
  // 64 to 128 KiB, whose output is held up to 8 times that while it waits
  // its turn; a larger one, or one whose output outgrows that, goes through
  // the pipeline.
  c.smallLimit = std::min<std::uint64_t>(std::max<std::uint64_t>(c.cfg.pieceSize, kSmallestLimit), kLargestLimit);
  c.outputLimit = saturatingMul(8, c.smallLimit);
  std::uint64_t total = 0;
  for (Export& e : c.exports) {
    std::uint64_t size;
    if (!isStandardStream(e.name.c_str()) && regularFileSize(e.name.c_str(), size)) {
      e.size = size;
      e.large = size > c.smallLimit;
    }
    total += e.size;
  }
  (void)total;
  c.progress.start(c.exports.size(), !cl.quiet);

  ExportJob job;
  job.count = c.exports.size();
  job.workers = std::max(1, std::min(c.cfg.workers, kMaxWorkers));
  job.isLarge = isLarge;
  job.convertSmall = convertSmall;
  job.deliver = deliver;
  job.ctx = &c;
  try {
    runExports(job);
    if (c.mode == Mode::Joined) {
      openJoined(c.joined);
      flushJoined(c.joined);
      if (!commitOutput(c.joined.file)) error(std::string("Error closing output file ") + cl.joined + "\n", 1);
    }
  } catch (...) {
    c.progress.finish();
    if (c.mode == Mode::Joined && c.joined.opened) discardOutput(c.joined.file);
    throw;
  }
  c.progress.finish();
  say(summaryLine(c.converted, c.failed));
  return c.failed == 0 ? 0 : 1;
}
