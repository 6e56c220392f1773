// The command line: options the Unix way (getopt_long), then the file
// arguments.
#pragma once

#include <string>
#include <vector>

enum class Action {
  Convert,  // IN OUT
  Check,    // --check IN
  Collect,  // --output OUT IN..., --output-dir DIR IN..., --check IN... (many)
  Help,     // -h, --help
  Version,  // -V, --version
  Usage,    // an unknown option or a wrong number of arguments
};

struct CommandLine {
  Action action = Action::Usage;
  const char* input = nullptr;   // "-" is standard input
  const char* output = nullptr;  // "-" is standard output
  const char* to = nullptr;      // --to, -t: the output format, as given
  const char* base = nullptr;    // --base: the base IRI
  const char* from = nullptr;    // --from: the input's encoding
  const char* blankPrefix = nullptr;  // --blank-prefix: the blank node labels' first part
  const char* lang = nullptr;         // --lang: the literals' language, or "none"
  const char* graph = nullptr;        // --graph: the graph of N-Quads and TriG
  // Collect: the inputs as given (folders not yet looked into), and where
  // the outputs go.
  std::vector<const char*> inputs;
  const char* files0From = nullptr;  // --files0-from: a list of NUL-separated names
  const char* joined = nullptr;      // --output, -o: one dataset of every input
  const char* outputDir = nullptr;   // --output-dir, -d: one output per input
  bool check = false;                // --check: nothing written
  const char* graphBase = nullptr;   // --graph-base: each input's graph is it + its file name
  bool quiet = false;                // --quiet, -q: no progress line
  // Usage: what was wrong, a line for standard error before the usage line.
  std::string problem;
};

// Reads the options and the arguments; getopt_long writes no message of its
// own: a refused command line's `problem` says in this program's words, the
// same on every system, what was wrong.
CommandLine parseCommandLine(int argc, char** argv);

// The text of --help, for standard output.
extern const char kHelpText[];
