// crmset2rdf [OPTIONS] IN OUT: converts a CRMset document into RDF/XML.
// crmset2rdf --check IN: tells where the first problem of IN is.
// crmset2rdf --output-dir DIR IN..., --output OUT IN..., --check IN...: many
// inputs in one run (collection.h).

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "app/check.h"
#include "app/collection.h"
#include "pipeline/config.h"
#include "base/error.h"
#include "app/format_options.h"
#include "app/input_file.h"
#include "app/options.h"
#include "pipeline/pipeline.h"
#include "base/platform.h"
#include "pipeline/writer.h"

#ifndef CRMSET2RDF_VERSION
#error "the build defines CRMSET2RDF_VERSION, the project's version"
#endif

namespace {

// The output, opened when its first byte is to be written: after the root's
// start tag, so that an input without one leaves the output path as it was
// and an output that would block in its open (a pipe no one reads) is never
// waited for.
struct LateOutput {
  OutputFile file;
  const char* name = nullptr;
  bool opened = false;
};

// False with errno set when it cannot be opened.
bool openLate(LateOutput& out) {
  if (out.opened) return true;
  if (!openOutput(out.file, out.name)) return false;
  std::setvbuf(out.file.f, nullptr, _IONBF, 0);  // the writer writes whole blocks itself
  out.opened = true;
  return true;
}

void openOrFail(LateOutput& out) {
  if (!openLate(out)) error(std::string("Error in opening output file ") + out.name + "\n", 1);
}

bool writeFile(void* ctx, const char* const* p, const std::size_t* sizes, std::size_t n) {
  LateOutput& out = *static_cast<LateOutput*>(ctx);
  openOrFail(out);
  return writeParts(out.file.f, p, sizes, n);
}

bool closeFile(void* ctx) {
  LateOutput& out = *static_cast<LateOutput*>(ctx);
  openOrFail(out);  // an output of no bytes is made too
  return closeOutput(out.file);
}

// After a failure: what was written stays, in place of the old output, once
// the root was found; before, the output stays as it was.
void settleOutput(LateOutput& out, bool rootFound) {
  if (rootFound && (out.opened || openLate(out))) commitOutput(out.file);
  else discardOutput(out.file);
}

int convert(const CommandLine& cl) {
  const char* inName = cl.input;
  const char* outName = cl.output;
  Settings cfg = readSettings();
  cfg.output = formatSettings(cl.to, cl.base, cl.from, inName, cl.blankPrefix, cl.lang, cl.graph);
  InputFile& in = openInput(inName);
  labelBlankNodes(cfg.output, in);

  // What needs no input is checked before any is read, so that a bad output
  // fails before a long input. An output that is the input itself would be
  // destroyed: refused.
  static LateOutput out;  // left to the exit, like the input
  out.name = outName;
  if (isStandardStream(outName) || namesStandardOutput(outName)) {
    // Standard output, also by a name of its own (/dev/stdout): written
    // through it, so that what is there before and after stays.
    if (sameOpenFile(in.f, stdout) || (!isStandardStream(outName) && sameFile(in.f, outName)))
      error(std::string("Input and output are the same file ") + outName + "\n", 0);
    out.file.f = stdout;
    std::setvbuf(stdout, nullptr, _IONBF, 0);  // the writer writes whole blocks itself
    out.opened = true;
  } else {
    if (sameFile(in.f, outName)) error(std::string("Input and output are the same file ") + outName + "\n", 0);
    // A file is written to a temporary file put in its place at the end:
    // the old output stays until then.
    if (!checkOutput(outName)) error(std::string("Error in opening output file ") + outName + "\n", 1);
  }

  // Left to the exit, like the input: a reader waiting on a pipe may use it.
  // Read before the output is opened: a declaration the run cannot follow
  // leaves the output as it was.
  static HeadedInput head;
  InputSource source = withDeclaredEncoding(inputSource(in), cl.from != nullptr, cfg.output, head);

  bool rootFound = false;
  try {
    Writer w;
    openWriter(w, OutputTarget{writeFile, closeFile, &out, outName}, cfg.outputBlock);
    RunResult r = runConversion(cfg, source, w);
    rootFound = r.rootFound;
    if (r.failed) throw Failure{r.miss, r.position};

    // A reader still waiting on a pipe keeps its end open until the exit.
    if (!source.mayBlock) std::fclose(in.f);
    closeWriter(w);
  } catch (...) {
    settleOutput(out, rootFound);
    throw;
  }
  if (!commitOutput(out.file)) error(std::string("Error closing output file ") + outName + "\n", 1);
  return 0;
}

// Help and version go to standard output; a failed write fails the run.
int show(const std::string& text) {
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
    error("Error writing output file -\n", 1);
  return 0;
}

int run(int argc, char** argv) {
  static CommandLine cl;  // left to the exit, like the input: a collection's reader may use its names
  cl = parseCommandLine(argc, argv);
  switch (cl.action) {
    case Action::Help:
      return show(kHelpText);
    case Action::Version:
      return show("crmset2rdf " CRMSET2RDF_VERSION "\n");
    case Action::Check:
      // A folder stands for the documents in it, as among many inputs.
      if (!isStandardStream(cl.input) && isFolder(cl.input)) {
        cl.action = Action::Collect;
        cl.check = true;
        cl.inputs.push_back(cl.input);
        int status = runCollection(cl, cl.problem);
        if (status >= 0) return status;
        break;
      }
      return runCheck(cl.input, formatSettings(cl.to, cl.base, cl.from, cl.input, cl.blankPrefix, cl.lang, cl.graph),
                      cl.from != nullptr);
    case Action::Convert:
      return convert(cl);
    case Action::Collect: {
      int status = runCollection(cl, cl.problem);
      if (status >= 0) return status;
      break;
    }
    case Action::Usage:
      break;
  }
  error(cl.problem + "Utilitzacio: " + (argc > 0 ? argv[0] : "") + " fileIn fileOut\n" +
            "Try 'crmset2rdf --help'.\n",
        0);
}

}  // namespace

int main(int argc, char** argv) {
  prepareConsole();
  try {
    int status = run(argc, argv);
    std::fflush(stdout);
    std::exit(status);
  } catch (const Failure& f) {
    report(f);
  } catch (const std::bad_alloc&) {
    report(outOfMemory());
  }
  std::exit(1);
}
