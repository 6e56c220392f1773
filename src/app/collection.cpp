#include "app/collection.h"

#include <algorithm>
#include <map>
#include <vector>

#include "app/collection_state.h"
#include "app/export_report.h"
#include "app/input_list.h"
#include "app/large_export.h"
#include "app/small_export.h"
#include "base/error.h"
#include "base/platform.h"
#include "pipeline/export_pool.h"

namespace {

constexpr std::uint64_t kSmallestLimit = 64 * 1024;
constexpr std::uint64_t kLargestLimit = 128 * 1024;

bool isLarge(void* ctx, std::size_t i) { return static_cast<Collection*>(ctx)->exports[i].large; }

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
  for (Export& e : c.exports) {
    std::uint64_t size;
    if (!isStandardStream(e.name.c_str()) && regularFileSize(e.name.c_str(), size)) {
      e.size = size;
      e.large = size > c.smallLimit;
    }
  }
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
