// An export's input and its output settings, for both ways of converting it.
#include <cerrno>
#include <cstdio>

#include "app/collection_state.h"
#include "app/export_report.h"
#include "base/error.h"
#include "base/platform.h"

OutputSettings settingsFor(const Collection& c, std::size_t i) {
  const CommandLine& cl = *c.cl;
  const Export& e = c.exports[i];
  std::string prefix;
  if (cl.blankPrefix) prefix = cl.blankPrefix + std::to_string(i + 1);
  return formatSettings(cl.to, cl.base, cl.from, e.name.c_str(), cl.blankPrefix ? prefix.c_str() : nullptr, cl.lang,
                        e.graph.empty() ? cl.graph : e.graph.c_str());
}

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
