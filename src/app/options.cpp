/*
 * Turns the command line into a CommandLine value in two stages: a getopt_long loop stores the
 * options as given, then the option combination and the number of arguments left over pick one
 * action. A refused line keeps the initial Action::Usage and carries its reason in `problem`, so
 * the caller can branch on the action alone. One table of long options drives both the parse and
 * the wording of refusals. The parse works through getopt's global variables, so a refusal must be
 * worded before getopt_long is called again. Option values and file names are stored as pointers
 * into argv, not copied.
 */
#include "app/options.h"

#include <getopt.h>

#include <cstring>

// The extern declaration in the header gives this const array external linkage; without that
// include the definition would be local to this file.
const char kHelpText[] =
    "Usage: crmset2rdf [OPTIONS] IN OUT\n"
    "       crmset2rdf [OPTIONS] --output-dir DIR IN...\n"
    "       crmset2rdf [OPTIONS] --output OUT IN...\n"
    "       crmset2rdf --check IN...\n"
    "Converts IN, a CRMset document (instances of the CIDOC CRM in a small\n"
    "XML-like element language), into OUT, RDF in the vocabulary of the RDFS\n"
    "encoding of CIDOC CRM 3.3.2: RDF/XML, or the format --to names.\n"
    "\n"
    "Arguments:\n"
    "  IN             the CRMset document; - reads standard input\n"
    "  OUT            the output document, created or replaced; - writes standard\n"
    "                 output\n"
    "  IN...          documents, and folders standing for their .crm and .xml\n"
    "                 files, subfolders' too, in name order\n"
    "\n"
    "Options:\n"
    "      --check    convert IN without writing anything and report the first\n"
    "                 problem as IN:LINE:COLUMN: MESSAGE, or the entity blocks and\n"
    "                 statements of a good document\n"
    "  -d, --output-dir=DIR\n"
    "                 write each IN into DIR, named after it with the format's\n"
    "                 extension (.rdf, .nt, .ttl, .nq, .trig) for .crm or .xml\n"
    "  -o, --output=OUT\n"
    "                 write every IN into one dataset OUT (- is standard output):\n"
    "                 ntriples, nquads or trig\n"
    "      --files0-from=FILE\n"
    "                 read the inputs' names from FILE (- is standard input),\n"
    "                 each ended by a NUL byte; with -d, -o or --check\n"
    "  -q, --quiet    no progress line on a terminal\n"
    "  -t, --to=FORMAT\n"
    "                 the output's format: rdfxml (the default; ISO-8859-7),\n"
    "                 rdfxml-utf8, ntriples (nt), turtle (ttl), nquads (nq) or\n"
    "                 trig\n"
    "      --base=IRI the base of relative identifiers: N-Triples and N-Quads\n"
    "                 resolve them against it (default: IN's file: IRI); RDF/XML,\n"
    "                 Turtle and TriG state it (xml:base, @base)\n"
    "      --graph=IRI\n"
    "                 the graph of every statement of nquads and trig, an absolute\n"
    "                 IRI (default: IN's file: IRI); one input only\n"
    "      --graph-base=IRI\n"
    "                 each input's graph: IRI followed by its file name,\n"
    "                 percent-encoded\n"
    "      --from=ENCODING\n"
    "                 IN's encoding: iso-8859-7 (the default, unless IN's XML\n"
    "                 declaration names another), windows-1253 or utf-8\n"
    "      --lang=TAG the language of every literal, a BCP 47 tag (default: en),\n"
    "                 or none for literals without one\n"
    "      --blank-prefix=TEXT\n"
    "                 what the blank node labels of N-Triples, Turtle, N-Quads\n"
    "                 and TriG start with (letters, digits, _ and -, first a\n"
    "                 letter or _);\n"
    "                 default: a hash of IN's path, file number, size and time;\n"
    "                 with -o or -d, TEXT and the input's number (1, 2, ...)\n"
    "  -h, --help     show this help and exit\n"
    "  -V, --version  show the version and exit\n"
    "  --             end of the options: a later argument that starts with - is\n"
    "                 a file name\n"
    "\n"
    "Environment:\n"
    "  CRMSET2RDF_THREADS=N      conversion workers (default: the cores this\n"
    "                            process may use, at most 8)\n"
    "  CRMSET2RDF_PIECE=BYTES    the nominal size of the pieces the input is cut\n"
    "                            into for the workers (default 524288)\n"
    "  CRMSET2RDF_SIMD=FORM      how input blocks are classified: avx2, sse2 or\n"
    "                            scalar (default: the best the processor has)\n"
    "  CRMSET2RDF_FAST=0|1       1: the commonest RDF/XML elements take a fast\n"
    "                            path; 0: none does (default: 1 unless\n"
    "                            CRMSET2RDF_SIMD is scalar)\n"
    "\n"
    "Exit status: 0 after a complete run (every input converted), 1 after any\n"
    "failure.\n"
    "Manual page: man crmset2rdf\n";

namespace {

// The long options have values of their own, not their short letters', so
// that a refused option tells which of its spellings was given.
enum {
  // Starts above every character value, so that no long option collides with a short letter.
  // refusal() takes any `optopt` from kCheck up as a long option, so kCheck has to stay the
  // lowest.
  kCheck = 256, kBase, kFrom, kBlankPrefix, kLang, kGraph, kTo, kHelp, kVersion,
  kOutput, kOutputDir, kFiles0From, kGraphBase, kQuiet
};
// The null flag makes getopt_long return the fourth field, and the all-zero entry ends the table
// for getopt_long and for the loops below. An entry whose value has no case in parseCommandLine
// would end in its default branch and be refused.
const option kLong[] = {
    {"check", no_argument, nullptr, kCheck},
    {"to", required_argument, nullptr, kTo},
    {"base", required_argument, nullptr, kBase},
    {"from", required_argument, nullptr, kFrom},
    {"blank-prefix", required_argument, nullptr, kBlankPrefix},
    {"lang", required_argument, nullptr, kLang},
    {"graph", required_argument, nullptr, kGraph},
    {"output", required_argument, nullptr, kOutput},
    {"output-dir", required_argument, nullptr, kOutputDir},
    {"files0-from", required_argument, nullptr, kFiles0From},
    {"graph-base", required_argument, nullptr, kGraphBase},
    {"quiet", no_argument, nullptr, kQuiet},
    {"help", no_argument, nullptr, kHelp},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

const option* longOption(int val) {
  for (const option* o = kLong; o->name; o++)
    if (o->val == val) return o;
  return nullptr;
}

// What getopt_long refused, in the words of the GNU tools. `missing`: a
// short option's value was missing; otherwise it is unknown. A long option
// is told by its value: the BSD getopt_long of MinGW returns ':' for a value
// given to an option that takes none too. Long options always move `optind`
// past the argument they were in.
std::string refusal(char** argv, bool missing) {
  std::string out = "crmset2rdf: ";
  // With '--base' last on the line, `optopt` is kBase, whose entry takes a value: "requires an
  // argument". With '--quiet=1' it is kQuiet, whose entry takes none: "doesn't allow an argument".
  if (const option* o = optopt >= kCheck ? longOption(optopt) : nullptr) {
    out += std::string("option '--") + o->name +
           (o->has_arg == no_argument ? "' doesn't allow an argument" : "' requires an argument");
  } else if (optopt != 0) {
    // A final '-t' without its value gives "option requires an argument -- 't'", and '-x' gives
    // "invalid option -- 'x'".
    out += std::string(missing ? "option requires an argument -- '" : "invalid option -- '") +
           static_cast<char>(optopt) + "'";
  } else {
    // An unknown long option, or an abbreviation of more than one.
    std::string given = argv[optind - 1];
    // Cuts off the leading "--" and any "=value": in '--ba=x' the '=' is at index 4, so 4 - 2 = 2
    // characters are taken, "ba". Without a '=' the name runs to the end.
    std::string name = given.substr(2, given.find('=') == std::string::npos ? std::string::npos : given.find('=') - 2);
    std::string candidates;
    int matches = 0;
    for (const option* o = kLong; o->name; o++) {
      // Compares only as many characters as were typed: "b" matches both base and blank-prefix, so
      // '--b' is reported as ambiguous with these two as candidates.
      if (std::strncmp(o->name, name.c_str(), name.size()) == 0) {
        candidates += std::string(" '--") + o->name + "'";
        matches++;
      }
    }
    if (matches > 1) out += "option '--" + name + "' is ambiguous; possibilities:" + candidates;
    else out += "unrecognized option '" + given + "'";
  }
  return out + "\n";
}

}  // namespace

CommandLine parseCommandLine(int argc, char** argv) {
  CommandLine cl;
  // Only noted during the loop, so that an option refused later on the line still wins: '--help
  // --nosuch' is an error, not the help text.
  bool check = false, help = false, version = false;
  opterr = 0;
  for (;;) {
    // The leading ':' tells a missing value (':') from an unknown option ('?').
    int o = getopt_long(argc, argv, ":hVt:o:d:q", kLong, nullptr);
    // The options are used up; `optind` now indexes the first file argument.
    if (o == -1) break;
    switch (o) {
      case kCheck: check = true; break;
      case 'h': case kHelp: help = true; break;
      case 'V': case kVersion: version = true; break;
      // As with the other options that take a value, a repeated one overwrites the earlier, and
      // the text is not validated here.
      case 't': case kTo: cl.to = optarg; break;
      case kGraph: cl.graph = optarg; break;
      case kBase: cl.base = optarg; break;
      case kFrom: cl.from = optarg; break;
      case kBlankPrefix: cl.blankPrefix = optarg; break;
      case kLang: cl.lang = optarg; break;
      case 'o': case kOutput: cl.joined = optarg; break;
      case 'd': case kOutputDir: cl.outputDir = optarg; break;
      case kFiles0From: cl.files0From = optarg; break;
      case kGraphBase: cl.graphBase = optarg; break;
      case 'q': case kQuiet: cl.quiet = true; break;
      case ':':
        // Returns at the first refusal with the action still Usage; options already stored stay in
        // `cl`.
        cl.problem = refusal(argv, true);
        return cl;
      default:
        cl.problem = refusal(argv, false);
        return cl;
    }
  }
  // Help and version win over the files and --check, as with other tools;
  // an unknown option was refused as soon as it was met.
  if (help) {
    // Tested before the version, so '-V -h' shows the help.
    cl.action = Action::Help;
    return cl;
  }
  if (version) {
    cl.action = Action::Version;
    return cl;
  }
  int files = argc - optind;
  bool many = cl.joined || cl.outputDir || cl.files0From;
  // The conflicts come first, and the branches after them rely on it: past this test, `check`
  // means that neither --output nor --output-dir was given.
  if (check && (cl.joined || cl.outputDir)) {
    cl.problem = "crmset2rdf: --check takes input files only\n";
  } else if (cl.joined && cl.outputDir) {
    cl.problem = "crmset2rdf: --output and --output-dir cannot be combined\n";
  } else if (cl.files0From && files > 0) {
    // From here on a names file implies that there are no file arguments.
    cl.problem = "crmset2rdf: file operands cannot be combined with --files0-from\n";
  } else if (cl.files0From && !check && !cl.joined && !cl.outputDir) {
    cl.problem = "crmset2rdf: --files0-from needs --output, --output-dir or --check\n";
  } else if (cl.graph && cl.graphBase) {
    cl.problem = "crmset2rdf: --graph and --graph-base cannot be combined\n";
  } else if (check && files == 1 && !many) {
    // A single checked input has an action of its own; '--check a b', or --check with
    // --files0-from, goes on to Collect.
    cl.action = Action::Check;
    cl.input = argv[optind];
  } else if (check || many) {
    // No arguments is fine with --files0-from, as the names come from that file; `inputs` then
    // stays empty.
    if (files == 0 && !cl.files0From) {
      cl.problem = "crmset2rdf: missing input file\n";
    } else {
      cl.action = Action::Collect;
      cl.check = check;
      for (int i = optind; i < argc; i++) cl.inputs.push_back(argv[i]);
    }
  } else if (cl.graphBase) {
    // Reached only without --check, --output, --output-dir and --files0-from, so --graph-base has
    // no set of inputs to apply to.
    cl.problem = "crmset2rdf: --graph-base needs --output or --output-dir\n";
  } else if (files == 2) {
    cl.action = Action::Convert;
    cl.input = argv[optind];
    cl.output = argv[optind + 1];
  } else {
    // One argument is taken to be the input, so the output is what is missing; three or more are
    // too many. The action stays Usage.
    cl.problem = files == 0   ? "crmset2rdf: missing input file\n"
                 : files == 1 ? "crmset2rdf: missing output file\n"
                              : "crmset2rdf: too many arguments\n";
  }
  return cl;
}
